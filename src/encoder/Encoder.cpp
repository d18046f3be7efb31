// The batch driver: for each media source its own settings, the sound in a
// worker thread beside the video, the GOP scan, the thumbnail, the header, and
// the pieces joined into a DPG file under a name that replaces nothing.
#include "encoder/Encoder.h"

#include "core/AtomicFile.h"
#include "core/ConfigurationManager.h"
#include "core/FileChecks.h"
#include "core/Globals.h"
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

ProgressReporter* progress = nullptr;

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
void warnWhenShort(const Source& source, std::int64_t frames, std::optional<double> probedLength)
{
    if (source.isDisc() || !probedLength || Globals::video_fps <= 0)
        return;
    const double encoded = static_cast<double>(frames) / Globals::video_fps;
    const double missing = *probedLength - encoded;
    if (missing <= std::max(1.0, 0.05 * *probedLength))
        return;
    char encodedText[32], probedText[32];
    std::snprintf(encodedText, sizeof encodedText, "%.1f", encoded);
    std::snprintf(probedText, sizeof probedText, "%.1f", *probedLength);
    Globals::debug(formatN(tr("WARNING: only %s of the %s seconds of %s were encoded; the source may be "
                              "truncated or damaged"),
                           {encodedText, probedText, source.text()}));
}

// A sound track chosen by number that the source does not have: say which it has.
void checkSoundTrack(const SourceInfo& info)
{
    if (Globals::audio_autotrack || info.audio.empty() || info.audioTrack(Globals::audio_track))
        return;
    std::string tracks;
    for (const AudioTrack& track : info.audio)
        tracks += (tracks.empty() ? "" : ", ") + std::to_string(TrackNumbers::shown(track.id));
    throw RuvixError(formatN(tr("%s has no sound track %s: its sound tracks are %s."),
                             {info.source.text(), std::to_string(TrackNumbers::shown(Globals::audio_track)), tracks}));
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

void encodeSource(const Source& source, std::vector<std::string>& failedConversions)
{
    std::string filename = source.displayName();
    ProgressReporter& reporter = *progress;
    // The source's own temporary files; the sound worker, declared after
    // them, is stopped before they go.
    WorkFiles work(Globals::other_temporary);
    AudioWorker audio;

    // A FIFO, a device or a folder would make the first reader wait or never
    // end. A missing file is left to the error of the first step that reads it.
    struct stat st {};
    if (!source.isDisc() && ::stat(source.text().c_str(), &st) == 0 &&
        !FileChecks::isReadableRegularFile(source.text()))
        throw RuvixError(format1(tr("ERROR: The file %s cannot be read"), source.text()));

    if (!source.isDisc() && DpgHeader::getVersionFromFile(source.text()).has_value()) {
        // Logged here; the batch goes on and fails at its end.
        if (std::optional<std::string> failure = tryDpg2Avi(source, progress))
            failedConversions.push_back(*failure);
        if (reporter.doFile(filename + " - " + tr("Finishing encoding process")))
            throw RuvixError(tr("Process aborted by user."));
        return;
    }

    ConfigurationManager::loadConfiguration(source);
    checkSettings(source);
    // Reserve the output early: an output folder that cannot take the file
    // fails before any encoding work is spent on the source.
    PendingOutput output(outputFolder(source), ".ruvix-");

    // Most of a frame grab is the player's start-up: let it start now, beside
    // the encoders, and wait for the finished stream.
    std::unique_ptr<FrameGrabber> grabber;
    if (Globals::dpg_version >= 4 && Globals::other_thumbnail.empty()) {
        try {
            grabber = std::make_unique<FrameGrabber>(work);
        } catch (const std::exception& e) {
            Globals::debug("WARNING: " + firstDetail(e));
        }
    }

    // The source is looked at once; the picture and the sound read what was found.
    SourceInfo info = probeSource(source);
    checkDiscSource(info);
    requirePicture(info);
    checkSoundTrack(info);
    // A DVD chapter range is copied off the disc first, and encoded from the copy.
    ChapterCopy chapters;
    if (std::optional<SourceInfo> copy = chapters.read(work, info, filename, progress))
        info = std::move(*copy);
    audio.thread = std::make_unique<EncodeAudioThread>(work, source, filename);
    audio.thread->info = info;
    audio.thread->start();
    encode_video(work, source, filename, false, &info);
    reportStep(reporter, 1, filename + " - " + tr("Finishing encoding process"));
    audio.thread->join();
    std::optional<std::string> audioError = audio.thread->getErrorMessage();
    audio.thread.reset();
    if (audioError)
        throw RuvixError(*audioError);
    // A track that is not there (a wrong audio_track) gives no sound and no
    // failure from the tools.
    if (fileSize(work.sound()) == 0)
        throw RuvixError(format1(tr("No sound was encoded from %s"), source.text()));
    if (fileSize(work.video()) == 0)
        throw RuvixError(format1(tr("No picture was encoded from %s"), source.text()));

    int expected = Globals::dpg_quality == "doublepass" ? 200 : 100;
    int current = reporter.getCurrentProgress();
    if (current < expected)
        reportStep(reporter, expected - current,
                   filename + " - " + tr("Encoding in progress") + ": 100%");

    // The header takes the size of the table file itself, not the count returned.
    const std::int64_t frames = Globals::which("mpeg_stat").empty() ? alternative_mpeg_stat(work, filename).first
                                                                     : mpeg_stat(work, filename).first;
    warnWhenShort(source, frames, info.length);
    if (Globals::dpg_version >= 4)
        conv_thumb(work, filename, frames, grabber.get());
    grabber.reset();
    write_header(work, filename, frames);

    std::string wanted = (fs::path(outputFolder(source)) / outputBaseName(source)).string();
    reportStep(reporter, 1, filename + " - " + tr("Writing video file"));

    std::vector<std::string> pieces = {work.header()};
    if (Globals::dpg_version >= 4)
        pieces.push_back(work.thumbnail());
    pieces.push_back(work.sound());
    pieces.push_back(work.video());
    if (Globals::dpg_version >= 2)
        pieces.push_back(work.gop());
    try {
        Globals::concat(output.path(), pieces);
    } catch (const std::system_error& e) {
        // A write failure (a full disk) names the file the user asked for, not
        // the hidden one it was going to.
        if (std::string(e.what()).find(output.path()) != std::string::npos)
            throw osError(e.code().value(), freeName(wanted));
        throw;
    }
    reporter.outputWritten(output.publish(wanted));
}

}  // namespace

std::string outputFolder(const Source& source)
{
    if (!Globals::other_output.empty())
        return Globals::other_output;
    if (source.isDisc())
        return ".";
    std::string folder = source.folder();
    return folder.empty() ? std::string(".") : folder;
}

std::vector<std::string> previewEnd(std::optional<double> sourceLength)
{
    const int seconds = Globals::other_previewsize;
    if (sourceLength && *sourceLength < seconds + 1.0)
        return {};
    return {"-endpos", std::to_string(seconds)};
}

void reportStep(ProgressReporter& reporter, int amount, const std::string& message)
{
    if (reporter.doProgress(amount, message))
        throw RuvixError(tr("Process aborted by user."));
}

int total_progress()
{
    int total = 103;
    if (Globals::dpg_quality == "doublepass")
        total += 100;
    if (Globals::dpg_version >= 4)
        total += 1;
    return total;
}

void encode_files(const std::vector<Source>& files, ProgressReporter* iprogress)
{
    std::unique_ptr<TextProgress> console;
    if (!iprogress) {
        console = std::make_unique<TextProgress>(static_cast<int>(files.size()), total_progress());
        iprogress = console.get();
    }
    struct ReporterScope {
        ProgressReporter* previous;
        ~ReporterScope() { progress = previous; }
    } scope{progress};
    progress = iprogress;

    // Each source has temporary files of its own, gone with it however it ends.
    std::vector<std::string> failedConversions;
    for (const Source& source : files)
        encodeSource(source, failedConversions);
    // A DPG source that could not be converted makes the batch a failure.
    if (!failedConversions.empty())
        throw Dpg2AviCheckError(failedConversions.front());
}

void write_header(const WorkFiles& work, const std::string& filename, std::int64_t frames)
{
    reportStep(*progress, 1, filename + " - " + tr("Generating header"));
    DpgHeader header;
    header.setAudio(Globals::audio_codec, Globals::audio_frequency);
    header.setVideo(frames, Globals::video_fps, Globals::video_pixel);
    std::int64_t gopSize = Globals::dpg_version >= 2 ? fileSize(work.gop()) : 0;
    header.setSizes(Globals::dpg_version, fileSize(work.video()), fileSize(work.sound()), gopSize);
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
