// The batch driver: for each media source its own settings, the sound in a
// worker thread beside the video, the GOP scan, the thumbnail, the header, and
// the pieces joined into a DPG file under a name that replaces nothing.
#include "encoder/Encoder.h"

#include "core/AtomicFile.h"
#include "core/ChildProcess.h"
#include "core/ConfigurationManager.h"
#include "core/FileChecks.h"
#include "core/FileOperations.h"
#include "core/Log.h"
#include "core/Tools.h"
#include "core/TrackNumbers.h"
#include "core/Interrupts.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgHeader.h"
#include "encoder/AudioEncoder.h"
#include "encoder/DiscRange.h"
#include "encoder/ProgressReporter.h"
#include "encoder/SettingsCheck.h"
#include "encoder/TextProgress.h"
#include "encoder/VideoEncoder.h"
#include "encoder/WorkFiles.h"

#include <algorithm>
#include <thread>
#include <chrono>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace Encoder {

namespace {

bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// path itself for n = 0, else the name with "~n" before its last four characters.
std::string candidateName(const std::string& path, int n)
{
    if (n == 0)
        return path;
    std::size_t cut = path.size() >= 4 ? path.size() - 4 : path.size();
    return path.substr(0, cut) + "~" + std::to_string(n) + path.substr(cut);
}

std::int64_t fileSize(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw osError(errno, path);
    return st.st_size;
}

// A source cut short (truncated while it was encoded, or damaged) gives a
// shorter file than its probe promised: the file is kept, the log says so.
// A disc source may be a chapter range of a longer title, so only files count.
void warnWhenShort(const Source& source, std::int64_t frames, int fps, std::optional<double> probedLength)
{
    if (source.isDisc() || !probedLength || fps <= 0)
        return;
    const double encoded = static_cast<double>(frames) / fps;
    const double missing = *probedLength - encoded;
    if (missing <= std::max(1.0, 0.05 * *probedLength))
        return;
    char encodedText[32], probedText[32];
    std::snprintf(encodedText, sizeof encodedText, "%.1f", encoded);
    std::snprintf(probedText, sizeof probedText, "%.1f", *probedLength);
    Log::debug(formatN(tr("WARNING: only %s of the %s seconds of %s were encoded; the source may be "
                              "truncated or damaged"),
                           {encodedText, probedText, source.text()}));
}

// A sound track chosen by number that the source does not have: say which it has.
void checkSoundTrack(const SourceInfo& info, const Settings& s)
{
    if (s.audio_autotrack || info.audio.empty() || info.audioTrack(s.audio_track))
        return;
    std::string tracks;
    for (const AudioTrack& track : info.audio)
        tracks += (tracks.empty() ? "" : ", ") + std::to_string(TrackNumbers::shown(track.id));
    throw RuvixError(formatN(tr("%s has no sound track %s: its sound tracks are %s."),
                             {info.source.text(), std::to_string(TrackNumbers::shown(s.audio_track)), tracks}));
}

// Stops and joins the audio worker of the current source whatever happens.
struct AudioWorker {
    std::unique_ptr<EncodeAudioThread> thread;
    ~AudioWorker() { stop(); }
    void stop()
    {
        if (thread) {
            thread->stopThread();
            thread->join();
            thread.reset();
        }
    }
};

// The source is looked at once; the picture and the sound read what was found.
// A DVD chapter range is copied off the disc first, and encoded from the copy.
SourceInfo lookAtSource(const WorkFiles& work, const Source& source, const Settings& s, ProgressReporter& reporter,
                        ChapterCopy& chapters)
{
    SourceInfo info = probeSource(source);
    checkDiscSource(info);
    requirePicture(info);
    checkSoundTrack(info, s);
    if (std::optional<SourceInfo> copy = chapters.read(work, info, source.displayName(), &reporter))
        return std::move(*copy);
    return info;
}

// The sound of a file on its time line is written by the picture's decoder
// (the file is read and decoded once); any other sound is encoded by a worker
// thread of its own, started here.
std::optional<SharedSound> startSound(const WorkFiles& work, const Source& source, const SourceInfo& info,
                                      const std::string& filename, const Settings& s, bool preview,
                                      AudioWorker& audio)
{
    std::optional<SharedSound> shared = sharedSound(work, info, s, preview);
    if (shared) {
        warnOfMp2Rate(source, s, shared->mp2Bitrate);
        return shared;
    }
    audio.thread = std::make_unique<EncodeAudioThread>(work, source, filename, s, preview);
    audio.thread->info = info;
    audio.thread->start();
    return std::nullopt;
}

// Waits for the sound's worker, if one runs, and throws its error.
void finishSound(AudioWorker& audio)
{
    if (!audio.thread)
        return;
    audio.thread->join();
    std::optional<std::string> audioError = audio.thread->getErrorMessage();
    audio.thread.reset();
    if (audioError)
        throw RuvixError(*audioError);
}

// The picture and the sound of the source into the work files.
EncodedVideo encodeStreams(const WorkFiles& work, const Source& source, const Settings& s, ProgressReporter& reporter,
                           const SourceInfo& info, AudioWorker& audio)
{
    const std::string filename = source.displayName();
    const std::optional<SharedSound> shared = startSound(work, source, info, filename, s, false, audio);
    const EncodedVideo video =
        encode_video(work, source, filename, s, &reporter, false, &info, shared ? &*shared : nullptr);
    reportStep(reporter, 1, filename + " - " + tr("Finishing encoding process"));
    finishSound(audio);
    // A track that is not there (a wrong audio_track) gives no sound and no
    // failure from the tools.
    if (fileSize(work.sound()) == 0)
        throw RuvixError(format1(tr("No sound was encoded from %s"), source.text()));
    if (fileSize(work.video()) == 0)
        throw RuvixError(format1(tr("No picture was encoded from %s"), source.text()));

    int expected = s.dpg_quality == Quality::DoublePass ? 200 : 100;
    int current = reporter.getCurrentProgress();
    if (current < expected)
        reportStep(reporter, expected - current, filename + " - " + tr("Encoding in progress") + ": 100%");
    return video;
}

// The pieces of the DPG joined into the hidden output, published under the
// first free name of the one wanted.
std::string joinPieces(const WorkFiles& work, const Source& source, const Settings& s, PendingOutput& output,
                       ProgressReporter& reporter)
{
    std::string wanted = (fs::path(outputFolder(source, s)) / outputBaseName(source)).string();
    reportStep(reporter, 1, source.displayName() + " - " + tr("Writing video file"));

    std::vector<std::string> pieces = {work.header()};
    if (s.dpg_version >= 4)
        pieces.push_back(work.thumbnail());
    pieces.push_back(work.sound());
    pieces.push_back(work.video());
    if (s.dpg_version >= 2)
        pieces.push_back(work.gop());
    try {
        FileOperations::concat(output.path(), pieces);
    } catch (const std::system_error& e) {
        // A write failure (a full disk) names the file the user asked for, not
        // the hidden one it was going to.
        if (std::string(e.what()).find(output.path()) != std::string::npos)
            throw osError(e.code().value(), freeName(wanted));
        throw;
    }
    std::string written = output.publish(wanted);
    reporter.outputWritten(written);
    return written;
}

// A source that is no DPG file into one.
std::string encodeDpg(const WorkFiles& work, const Source& source, const Settings& s, ProgressReporter& reporter,
                      AudioWorker& audio)
{
    const std::string filename = source.displayName();
    checkSettings(source, s);
    // Reserve the output early: an output folder that cannot take the file
    // fails before any encoding work is spent on the source.
    PendingOutput output(outputFolder(source, s), ".ruvix-");
    ChapterCopy chapters;
    const SourceInfo info = lookAtSource(work, source, s, reporter, chapters);
    const EncodedVideo video = encodeStreams(work, source, s, reporter, info, audio);

    // The header takes the size of the table file itself, not the count returned.
    const std::int64_t frames = Tools::which("mpeg_stat").empty()
                                    ? alternative_mpeg_stat(work, filename, s, reporter).first
                                    : mpeg_stat(work, filename, s, reporter).first;
    warnWhenShort(source, frames, video.fps, info.length);
    if (s.dpg_version >= 4)
        conv_thumb(work, filename, frames, s, video, reporter);
    write_header(work, filename, frames, s, video, reporter);
    return joinPieces(work, source, s, output, reporter);
}

// The preview's sound is MP2 at no more than this rate.
constexpr int kPreviewMp2Limit = 256;

// Until done() answers true, the reporter hears from us now and then; its
// Abort throws "Process aborted by user.".
void waitReporting(ProgressReporter& reporter, const std::string& message, const std::function<bool()>& done)
{
    while (!done()) {
        reportStep(reporter, 0, message);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A preview's two streams, encoded side by side, joined into an AVI file.
std::string encodePreview(const WorkFiles& work, const Source& source, const Settings& settings,
                          ProgressReporter& reporter, AudioWorker& audio)
{
    checkSettings(source, settings);
    Settings s = settings;
    s.audio_bitrate_mp2 = std::min(s.audio_bitrate_mp2, kPreviewMp2Limit);
    const std::string message = source.text() + " - " + tr("Encoding in progress");
    // One look at the source gives the picture's aspect and the source's
    // length, which the preview's end must not reach.
    const SourceInfo info = probeSource(source);
    const std::optional<SharedSound> shared = startSound(work, source, info, source.text(), s, true, audio);
    encode_video(work, source, source.text(), s, &reporter, true, &info, shared ? &*shared : nullptr);
    if (audio.thread)
        waitReporting(reporter, message, [&] { return audio.thread->done(); });
    finishSound(audio);

    const std::string avi = work.video() + ".avi";
    const std::vector<std::string> join = {"mencoder", work.video(), "-audiofile", work.sound(),
                                           "-ffourcc", "mpg1",  "-ovc",  "copy", "-oac", "copy", "-o", avi};
    ChildProcess mencoder(join);
    std::optional<int> status;
    waitReporting(reporter, message, [&] { return (status = mencoder.tryWait()).has_value(); });
    if (*status != 0)
        throw RuvixError(toolErrorMessage("MENCODER", mencoder.readAll()));
    return avi;
}

// A source of any kind, with the settings settingsOf gives once it is known
// to be no DPG file.
std::string encodeSource(const WorkFiles& work, const Source& source, const std::function<Settings()>& settingsOf,
                         ProgressReporter& reporter, Mode mode, AudioWorker& audio,
                         std::optional<std::string>* failedConversion)
{
    std::string filename = source.displayName();

    // A FIFO, a device or a folder would make the first reader wait or never
    // end. A missing file is left to the error of the first step that reads it.
    struct stat st {};
    if (!source.isDisc() && ::stat(source.text().c_str(), &st) == 0 &&
        !FileChecks::isReadableRegularFile(source.text()))
        throw RuvixError(format1(tr("ERROR: The file %s cannot be read"), source.text()));

    if (mode == Mode::Preview)
        return encodePreview(work, source, settingsOf(), reporter, audio);
    if (!source.isDisc() && DpgHeader::getVersionFromFile(source.text()).has_value()) {
        // Logged here; the batch goes on and fails at its end.
        std::optional<std::string> failure = tryDpg2Avi(source, &reporter);
        if (failedConversion)
            *failedConversion = failure;
        if (reporter.doFile(filename + " - " + tr("Finishing encoding process")))
            throw RuvixError(tr("Process aborted by user."));
        return {};
    }
    return encodeDpg(work, source, settingsOf(), reporter, audio);
}

}  // namespace

std::string outputFolder(const Source& source, const Settings& s)
{
    if (!s.other_output.empty())
        return s.other_output;
    if (source.isDisc())
        return ".";
    std::string folder = source.folder();
    return folder.empty() ? std::string(".") : folder;
}

std::vector<std::string> previewEnd(const Settings& s, std::optional<double> sourceLength)
{
    const int seconds = s.other_previewsize;
    if (sourceLength && *sourceLength < seconds + 1.0)
        return {};
    return {"-endpos", std::to_string(seconds)};
}

void reportStep(ProgressReporter& reporter, int amount, const std::string& message)
{
    if (reporter.doProgress(amount, message))
        throw RuvixError(tr("Process aborted by user."));
}

int total_progress(const Settings& s)
{
    int total = 103;
    if (s.dpg_quality == Quality::DoublePass)
        total += 100;
    if (s.dpg_version >= 4)
        total += 1;
    return total;
}

std::string encode(const WorkFiles& work, const Source& source, const Settings& settings, ProgressReporter& reporter,
                   Mode mode, std::optional<std::string>* failedConversion)
{
    AudioWorker audio;
    return encodeSource(work, source, [&] { return settings; }, reporter, mode, audio, failedConversion);
}

void encode_files(const std::vector<Source>& files, const Settings& global, ProgressReporter* iprogress)
{
    std::unique_ptr<TextProgress> console;
    if (!iprogress) {
        console = std::make_unique<TextProgress>(static_cast<int>(files.size()), total_progress(global));
        iprogress = console.get();
    }

    // Each source has temporary files of its own, gone with it however it
    // ends; its sound worker is stopped before they go.
    std::vector<std::string> failedConversions;
    for (const Source& source : files) {
        WorkFiles work(global.other_temporary);
        std::optional<std::string> failed;
        AudioWorker audio;
        encodeSource(
            work, source, [&] { return ConfigurationManager::settingsFor(source, global); }, *iprogress, Mode::Dpg,
            audio, &failed);
        if (failed)
            failedConversions.push_back(*failed);
    }
    // A DPG source that could not be converted makes the batch a failure.
    if (!failedConversions.empty())
        throw Dpg2AviCheckError(failedConversions.front());
}

void write_header(const WorkFiles& work, const std::string& filename, std::int64_t frames, const Settings& s,
                  const EncodedVideo& video, ProgressReporter& reporter)
{
    reportStep(reporter, 1, filename + " - " + tr("Generating header"));
    DpgHeader header;
    header.setAudio(s.audio_codec.text(), s.audio_frequency);
    header.setVideo(frames, video.fps, s.video_pixel);
    std::int64_t gopSize = s.dpg_version >= 2 ? fileSize(work.gop()) : 0;
    header.setSizes(s.dpg_version, fileSize(work.video()), fileSize(work.sound()), gopSize);
    header.toFile(work.header());
}

std::string outputBaseName(const Source& source)
{
    return source.outputStem() + ".dpg";
}

std::string freeName(const std::string& path)
{
    int n = 0;
    while (pathExists(candidateName(path, n)))
        ++n;
    return candidateName(path, n);
}

PendingOutput::PendingOutput(const std::string& folder, const std::string& prefix)
{
    std::string pattern = (fs::path(folder) / (prefix + "XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw osError(errno, folder);
    // mkstemp keeps the file private; the output gets the user's usual rights.
    ::fchmod(fd, AtomicFile::newFileMode());
    ::close(fd);
    path_ = pattern;
}

PendingOutput::~PendingOutput()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

std::string PendingOutput::publish(const std::string& wanted)
{
    // An interrupted job publishes nothing, however far it got.
    if (Interrupts::caught())
        throw RuvixError(tr("Process aborted by user."));
    for (int n = 0;; ++n) {
        std::string name = candidateName(wanted, n);
        if (pathExists(name))
            continue;
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            path_.clear();
            return name;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            throw osError(errno, name);
        // A file system without an exclusive rename: a hard link is exclusive too.
        if (::link(path_.c_str(), name.c_str()) == 0) {
            ::unlink(path_.c_str());
            path_.clear();
            return name;
        }
        if (errno == EEXIST)
            continue;
        throw osError(errno, name);
    }
}

}  // namespace Encoder
