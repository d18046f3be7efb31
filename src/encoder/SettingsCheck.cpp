/*
 * Checks the settings of one source, and the files they name, before any encoding starts. The
 * checks run in a fixed order and the first failure throws, so the user hears of one problem at a
 * time. All refusals made here go through one helper that puts the source's display name in front,
 * which tells the sources of a batch apart. A setting that the other settings make irrelevant is
 * passed over rather than refused.
 */
#include "encoder/SettingsCheck.h"

#include "core/FileChecks.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "encoder/Encoder.h"
#include "encoder/SubtitleFile.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

// The longest file name (one path component, in bytes) the file systems take.
constexpr std::size_t kMaxNameBytes = 255;

[[noreturn]] void refuse(const Source& source, const std::string& message)
{
    throw RuvixError(source.displayName() + " - " + message);
}

// Both limits are allowed values: with 1 and 256, a width of 256 passes and 257 is refused.
void checkRange(const Source& source, const char* setting, int value, int low, int high)
{
    if (value >= low && value <= high)
        return;
    refuse(source, fillNamed(tr("The setting %(setting)s is %(value)s, but it must be between %(low)s and "
                                "%(high)s"),
                             {{"%(setting)s", setting},
                              {"%(value)s", std::to_string(value)},
                              {"%(low)s", std::to_string(low)},
                              {"%(high)s", std::to_string(high)}}));
}

void checkReadable(const Source& source, const char* setting, const std::string& file)
{
    if (FileChecks::isReadableRegularFile(file))
        return;
    refuse(source, fillNamed(tr("The setting %(setting)s names the file \"%(file)s\", which cannot be read"),
                             {{"%(setting)s", setting}, {"%(file)s", file}}));
}

}  // namespace

void checkSettings(const Source& source, const Settings& s)
{
    checkRange(source, "dpg_version", s.dpg_version, 0, 4);
    if (s.audio_codec != AudioCodec::Mp2 && s.audio_codec != AudioCodec::Vorbis && s.audio_codec != AudioCodec::Libgsm)
        refuse(source, fillNamed(tr("The setting %(setting)s is \"%(value)s\", but it must be one of "
                                    "%(allowed)s"),
                                 {{"%(setting)s", "audio_codec"},
                                  {"%(value)s", s.audio_codec.text()},
                                  {"%(allowed)s", "mp2, vorbis, libgsm"}}));
    checkRange(source, "video_pixel", s.video_pixel, 0, 3);
    checkRange(source, "video_width", s.video_width, 1, 256);
    // With the automatic rate the stored video_fps is not looked at, so an odd value left there
    // does no harm.
    if (!s.video_autofps) {
        checkRange(source, "video_fps", s.video_fps, 1, 24);
        // Two passes need 24 frames per second (mencoder's first pass can
        // fail on lower rates); the automatic rate is 24 for them.
        if (s.dpg_quality == Quality::DoublePass && s.video_fps < 24)
            refuse(source, fillNamed(tr("The setting %(setting)s is %(value)s, but with extra high quality "
                                        "(%(quality)s) it must be 24"),
                                     {{"%(setting)s", "video_fps"},
                                      {"%(value)s", std::to_string(s.video_fps)},
                                      {"%(quality)s", "doublepass"}}));
    }
    // Zero passes here, and with another codec the MP2 rate is not checked at all.
    if (s.audio_codec == AudioCodec::Mp2 && s.audio_bitrate_mp2 < 0)
        refuse(source, fillNamed(tr("The setting %(setting)s is %(value)s, but a bit rate cannot be negative"),
                                 {{"%(setting)s", "audio_bitrate_mp2"},
                                  {"%(value)s", std::to_string(s.audio_bitrate_mp2)}}));
    // Below version 4 a thumbnail setting is ignored, even if its file is gone.
    if (s.dpg_version >= 4 && !s.other_thumbnail.empty())
        checkReadable(source, "other_thumbnail", s.other_thumbnail);
    // A subtitle file too large to be one is refused before any work starts.
    if (s.subtitles_source == SubtitleSource::File) {
        checkReadable(source, "subtitles_file", s.subtitles_file);
        // Comes after the check for reading, so that a missing file is reported by its setting's
        // name.
        checkSubtitleSize(s.subtitles_file);
    } else if (s.subtitles_source == SubtitleSource::Auto && !source.isDisc()) {
        sameNameSubtitle(source.text());
    }

    // The name the output would get now, "~N" included.
    std::string name =
        fs::path(freeName((fs::path(outputFolder(source, s)) / outputBaseName(source)).string())).filename().string();
    // Measured after freeName, because an added "~N" can push a name over the limit. The size
    // counts bytes, not letters: in UTF-8 an accented letter takes two or more. A name of 255
    // bytes passes, and the folder's length does not count.
    if (name.size() > kMaxNameBytes)
        refuse(source, fillNamed(tr("The output name \"%(file)s\" is longer than %(bytes)s bytes"),
                                 {{"%(file)s", name}, {"%(bytes)s", std::to_string(kMaxNameBytes)}}));
}

}  // namespace Encoder
