/*
 * Makes media files for tests with ffmpeg and the encoder, and supplies settings that keep
 * temporary files in the test home. The clip functions and dpg reuse a file that already exists
 * under the requested path, so repeated calls cost one encoding. dpg builds on the others: it
 * makes a source clip, encodes it under its own configuration and then resets the stored
 * configuration.
 */
#include "common/MediaFixtures.h"

#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"
#include "encoder/Encoder.h"
#include "encoder/ProgressReporter.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixtures {

namespace {

class SilentReporter : public ProgressReporter {
public:
    using ProgressReporter::ProgressReporter;

protected:
    bool show(const std::string&) override { return false; }
};

}  // namespace

std::string clip(const std::string& folder, const std::string& name, int seconds)
{
    const std::string path = folder + "/" + name;
    // The path alone decides: a second call with the same name but another length returns the
    // first clip, so different lengths need different names.
    if (fs::exists(path))
        return path;
    const std::string length = std::to_string(seconds);
    // 25 frames per second at 320x240, with stereo sound: a 440 Hz tone in the first channel and
    // 660 Hz in the second.
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + length + ":rate=25:size=320x240", "-f", "lavfi",
                     "-i", "aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):sample_rate=44100:duration=" + length,
                     "-c:v", "mpeg4", "-c:a", "mp2", path});
    return path;
}

std::string twoLanguageClip(const std::string& folder)
{
    const std::string path = folder + "/two languages.mkv";
    if (fs::exists(path))
        return path;
    const std::string subtitles = folder + "/spanish.srt";
    testenv::writeFile(subtitles, "1\n00:00:00,500 --> 00:00:02,000\nHola\n");
    // The four inputs are mapped in order: video, English stereo MP2 at 48000 Hz, French mono
    // Vorbis at 44100 Hz titled "Commentary", and Spanish subtitles. The audio tracks differ in
    // codec, channels, rate and pitch, so a test can tell which one was picked.
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3",
                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
                     "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=3",
                     "-i", subtitles, "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                     "-c:v", "mpeg4", "-c:a:0", "mp2", "-ac:a:0", "2", "-c:a:1", "libvorbis", "-ac:a:1", "1",
                     "-c:s", "srt", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre",
                     "-metadata:s:a:1", "title=Commentary", "-metadata:s:s:0", "language=spa", path});
    return path;
}

Settings testSettings()
{
    Settings settings;
    settings.other_temporary = testenv::home();
    return settings;
}

Settings resetSettings()
{
    ConfigurationManager::resetAllConfiguration();
    ConfigurationManager::initialize();
    return testSettings();
}

std::string dpg(const std::string& folder, const std::string& name, int version, const std::string& codec,
                int seconds)
{
    const std::string target = folder + "/" + name;
    // A reused file leaves the stored configuration alone; making a new one resets it, on success
    // and on failure.
    if (fs::exists(target))
        return target;
    testenv::TempDir work;
    const std::string source = clip(work.path(), fs::path(name).stem().string() + ".mkv", seconds);
    Settings settings = resetSettings();
    settings.dpg_version = version;
    settings.audio_codec = Choice<AudioCodec>(codec);
    settings.other_output = work.path();
    ConfigurationManager::saveConfiguration(settings);
    try {
        SilentReporter reporter(1, Encoder::total_progress(settings));
        Encoder::encode_files({Source::parse(source)}, settings, &reporter);
    } catch (...) {
        // Resets before passing the error on, so a failed encoding does not leave its settings
        // stored for the next test.
        resetSettings();
        throw;
    }
    resetSettings();
    // The encoding happens in the work folder and is copied when complete. A failed run thus
    // leaves no partial target that a later call would take as finished. For "a.dpg" the source is
    // "a.mkv" and the result "a.dpg" in that folder.
    fs::copy_file(work.file(fs::path(name).stem().string() + ".dpg"), target);
    return target;
}

}  // namespace fixtures
