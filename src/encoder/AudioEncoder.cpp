#include "encoder/AudioEncoder.h"

#include "encoder/Encoder.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/TextLines.h"
#include "core/ChildProcess.h"
#include "core/ProgressWatchdog.h"
#include "core/ToolOutput.h"
#include "core/Interrupts.h"
#include "core/RuvixError.h"
#include "core/Tools.h"
#include "core/Translate.h"
#include "encoder/Timeline.h"
#include "encoder/WorkFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace Encoder {

namespace {

// Makes a running tool reachable by stopThread() for as long as it is read.
// It is released before the tool is waited for, so terminate() never races
// with wait(). A tool registered after a stop request is terminated at once.
class ChildRegistration {
public:
    template <typename Predicate>
    ChildRegistration(std::mutex& lock, ChildProcess*& slot, ChildProcess& child, Predicate terminateNow)
        : lock_(lock), slot_(slot)
    {
        std::lock_guard<std::mutex> guard(lock_);
        slot_ = &child;
        if (terminateNow())
            child.terminate();
    }
    ~ChildRegistration()
    {
        std::lock_guard<std::mutex> guard(lock_);
        slot_ = nullptr;
    }
    ChildRegistration(const ChildRegistration&) = delete;
    ChildRegistration& operator=(const ChildRegistration&) = delete;

private:
    std::mutex& lock_;
    ChildProcess*& slot_;
};

RuvixError stopped()
{
    return RuvixError(tr("Audio encoding stopped"));
}

void append(std::vector<std::string>& list, std::initializer_list<std::string> items)
{
    list.insert(list.end(), items);
}

// sox opens the pipe for reading and waits there until a writer opens it.
// When the decoder ends without ever having opened the pipe, nobody else
// will: open the write end once ourselves and close it, so that sox sees the
// end of its input. A non-blocking open for writing succeeds only while a
// reader has the pipe open (or waits in open()), so it is retried until sox
// gets there; if it never does, sox is stopped.
void releasePipeReader(const std::string& fifo, SoxThread& sox)
{
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(3);
    while (!sox.finished()) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if ((errno != ENXIO && errno != EINTR) || clock::now() > deadline)
            break;
        usleep(10000);
    }
    if (!sox.finished())
        sox.stopThread();
}

// MP2 bit rates (kbit/s) the encoder accepts, by sampling family and channels.
constexpr int kMp2StereoRates[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kMp2MonoRates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
constexpr int kMp2BothRates[] = {64, 96, 112, 128, 160, 192};
constexpr int kMp2HalfRates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

const std::pair<int, const char*> kVorbisQualities[] = {
    {45, "-1"}, {64, "0"},   {80, "1"},   {96, "2"},   {112, "3"},  {128, "4"},
    {160, "5"}, {192, "6"}, {224, "7"}, {256, "8"}, {320, "9"}, {500, "10"},
};

}  // namespace

// ---------------------------------------------------------------- commands

std::string vorbisQuality(int bitrate)
{
    // The option pages offer exactly the listed rates; any other value (a
    // hand-edited configuration file) takes the nearest one, the lower on a tie.
    const auto* best = &kVorbisQualities[0];
    long long bestDistance = LLONG_MAX;
    for (const auto& entry : kVorbisQualities) {
        long long distance = std::llabs(static_cast<long long>(bitrate) - entry.first);
        if (distance < bestDistance) {
            best = &entry;
            bestDistance = distance;
        }
    }
    return best->second;
}

int mp2Bitrate(int requested, Mp2Channels channels, int frequency)
{
    std::span<const int> rates;
    if (frequency == 16000 || frequency == 22050 || frequency == 24000)
        rates = kMp2HalfRates;
    else if (channels == Mp2Channels::Mono)
        rates = kMp2MonoRates;
    else if (channels == Mp2Channels::Stereo)
        rates = kMp2StereoRates;
    else
        rates = kMp2BothRates;
    int best = rates.front();
    for (int rate : rates)
        if (std::llabs(static_cast<long long>(requested) - rate) < std::llabs(static_cast<long long>(requested) - best))
            best = rate;
    return best;
}

AudioCommandLines audioCommandLines(const WorkFiles& work, const Source& file, const Settings& s, long long channels,
                                    bool preview, std::optional<double> sourceLength)
{
    const std::vector<std::string> source = file.arguments();
    const std::string rate = std::to_string(s.audio_frequency);
    const std::string filterSuffix = s.audio_normalize ? ",volnorm" : "";

    AudioCommandLines lines;
    lines.decoderFolder = std::filesystem::path(work.pipe()).parent_path().string();
    lines.decoder = {"mplayer"};
    // A file by its absolute path: the decoder runs in another folder.
    lines.decoder.insert(lines.decoder.end(), source.begin(), source.end());
    append(lines.decoder, {"-v", "-vo", "null", "-ao",
                           "pcm:fast:file=" + std::filesystem::path(work.pipe()).filename().string()});

    lines.sox = {"sox", "-V3", "-S", work.pipe()};
    if (s.audio_normalize)
        lines.sox.push_back("--norm");

    // MP2 through mencoder's TwoLAME encoder: its lavc MP2 encoder refuses
    // every channel layout here.
    Mp2Channels layout = channels >= 2 ? Mp2Channels::Stereo : Mp2Channels::Either;
    if (s.audio_mono || s.dpg_version <= 0)
        layout = Mp2Channels::Mono;
    lines.mp2Bitrate = mp2Bitrate(s.audio_bitrate_mp2, layout, s.audio_frequency);
    std::string twolame = "br=" + std::to_string(lines.mp2Bitrate);
    std::vector<std::string> channelOptions;
    if (!s.audio_mono && s.dpg_version > 0 && channels > 2) {
        channelOptions = {"-srate", rate, "-af", "channels=2,lavcresample=" + rate + filterSuffix};
        append(lines.sox, {"-c", "2", "-r", rate});
    } else if (!s.audio_mono && s.dpg_version > 0) {
        channelOptions = {"-srate", rate, "-af", "lavcresample=" + rate + filterSuffix};
        append(lines.sox, {"-r", rate});
    } else {
        // Forced mono, and always for version 0.
        channelOptions = {"-srate", rate, "-af", "channels=1,lavcresample=" + rate + filterSuffix};
        append(lines.sox, {"-c", "1", "-r", rate});
        twolame += ":mode=mono";
    }
    lines.encoder = {"mencoder"};
    lines.encoder.insert(lines.encoder.end(), source.begin(), source.end());
    append(lines.encoder, {"-v", "-of", "rawaudio", "-oac", "twolame", "-ovc", "copy", "-twolameopts",
                           twolame, "-o", work.sound()});
    lines.encoder.insert(lines.encoder.end(), channelOptions.begin(), channelOptions.end());

    if (!s.audio_autotrack) {
        append(lines.encoder, {"-aid", std::to_string(s.audio_track)});
        append(lines.decoder, {"-aid", std::to_string(s.audio_track)});
    }
    if (preview) {
        const std::vector<std::string> end = previewEnd(s, sourceLength);
        lines.encoder.insert(lines.encoder.end(), end.begin(), end.end());
        lines.decoder.insert(lines.decoder.end(), end.begin(), end.end());
    }

    if (s.audio_codec == AudioCodec::Vorbis)
        append(lines.sox, {"-t", "ogg", "-C", vorbisQuality(s.audio_bitrate_vorbis)});
    else if (s.audio_codec == AudioCodec::Mp2)  // sox encodes MP2 (TwoLAME, as mencoder) for a sound on the time line
        append(lines.sox, {"-t", "mp2", "-C", std::to_string(lines.mp2Bitrate)});
    else
        append(lines.sox, {"-t", "wav", "-e", "gsm-full-rate"});
    lines.sox.push_back(work.sound());
    return lines;
}

namespace {

// The filter that puts the chosen sound on the time line: silence in front of
// a late sound (the resampler pads to the time stamps it is told), a part of
// the source cut on the stream's own time stamps. `sourceTimestamps`: the
// decoder keeps the source's time stamps (-copyts) instead of shifting every
// stream by the file's first one.
std::string timelineSoundFilter(const SourceInfo& info, const Settings& s, bool sourceTimestamps)
{
    const int rate = s.audio_frequency;
    const double fileStart = info.start.value_or(0);
    const double start = timelineStart(info, s).value_or(fileStart);
    const std::optional<double> end = timelineEnd(info);
    if (!end) {
        // The sound's first sample belongs at the time line's start, counted
        // from the file's first time stamp (the resampler pads samples
        // before 0 wrongly): on the source's own time stamps, the sound is
        // moved there first.
        std::string filter;
        if (sourceTimestamps && fileStart != 0) {
            char shift[48];
            std::snprintf(shift, sizeof shift, "asetpts=PTS%+.6f/TB,", -fileStart);
            filter = shift;
        }
        const long long firstSample = std::max(0LL, std::llround((start - fileStart) * rate));
        filter += "aresample=osr=" + std::to_string(rate) + ":async=1:first_pts=" + std::to_string(firstSample);
        if (s.audio_codec == AudioCodec::Mp2)
            filter += ",atrim=start_sample=" + std::to_string(kMp2DelaySamples);
        return filter;
    }
    // A part of the source (a chapter range): cut on the stream's own time
    // stamps, as the picture is, and exactly as long as the part, with
    // silence where the stream ends early.
    long long samples = std::llround((*end - start) * rate);
    if (s.audio_codec == AudioCodec::Mp2)
        samples = std::max(0LL, samples - kMp2DelaySamples);
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.6f", start);
    std::snprintf(to, sizeof to, "%.6f", *end);
    std::string filter = std::string("atrim=start=") + from + ":end=" + to + ",asetpts=PTS-STARTPTS,aresample=osr=" +
                         std::to_string(rate);
    if (s.audio_codec == AudioCodec::Mp2)
        filter += ",atrim=start_sample=" + std::to_string(kMp2DelaySamples);
    return filter + ",apad=whole_len=" + std::to_string(samples) + ",atrim=end_sample=" + std::to_string(samples);
}

// The decoder's output options for the chosen sound as WAV at the DPG's rate
// and channel count, without the output's name.
std::vector<std::string> timelineSoundOutput(const SourceInfo& info, const Settings& s, long long channels,
                                             bool preview, bool sourceTimestamps)
{
    const AudioTrack* audio = chosenAudio(info, s);
    std::vector<std::string> output = {"-map", "0:" + std::to_string(audio->stream), "-vn", "-af",
                                       timelineSoundFilter(info, s, sourceTimestamps)};
    // The channels the DPG gets, mixed down here as the player would.
    if (s.audio_mono || s.dpg_version <= 0)
        append(output, {"-ac", "1"});
    else if (channels > 2)
        append(output, {"-ac", "2"});
    if (preview)
        append(output, {"-t", std::to_string(s.other_previewsize)});
    append(output, {"-f", "wav"});
    return output;
}

}  // namespace

AudioCommandLines timedAudioCommandLines(const WorkFiles& work, const SourceInfo& info, const Settings& s, long long channels,
                                         bool preview)
{
    AudioCommandLines lines = audioCommandLines(work, info.source, s, channels, preview);
    lines.decoderTool = "FFMPEG";
    // Its status lines are the progress the watchdog follows.
    lines.decoder = {"ffmpeg", "-nostdin", "-hide_banner"};
    const std::vector<std::string> status = ProgressWatchdog::ffmpegStatusOptions();
    lines.decoder.insert(lines.decoder.end(), status.begin(), status.end());
    append(lines.decoder, {"-loglevel", "error", "-y"});
    const bool cut = timelineEnd(info).has_value();
    if (cut)
        lines.decoder.push_back("-copyts");  // the cut's moments are the stream's time stamps
    append(lines.decoder, {"-i", info.source.path()});
    const std::vector<std::string> output = timelineSoundOutput(info, s, channels, preview, cut);
    lines.decoder.insert(lines.decoder.end(), output.begin(), output.end());
    lines.decoder.push_back(std::filesystem::path(work.pipe()).filename().string());

    // ffmpeg writes the WAV header in pieces; sox, left to guess the type,
    // reads the first piece, cannot go back in a pipe and fails now and then.
    lines.sox.insert(lines.sox.begin() + 3, {"-t", "wav"});
    lines.encoder.clear();  // sox encodes MP2 too
    return lines;
}

std::optional<SharedSound> sharedSound(const WorkFiles& work, const SourceInfo& info, const Settings& s, bool preview)
{
    const std::optional<long long> channels = info.channelCount();
    if (!channels || !soundWithTimeStamps(info, s))
        return std::nullopt;
    SharedSound sound;
    // The picture's decoder keeps the source's time stamps.
    sound.decoderOutput = timelineSoundOutput(info, s, *channels, preview, true);
    sound.decoderOutput.push_back("pipe:3");
    AudioCommandLines lines = timedAudioCommandLines(work, info, s, *channels, preview);
    sound.sox = lines.sox;
    std::replace(sound.sox.begin(), sound.sox.end(), work.pipe(), std::string("-"));
    sound.mp2Bitrate = lines.mp2Bitrate;
    return sound;
}

void warnOfMp2Rate(const Source& file, const Settings& s, int mp2Bitrate)
{
    if (s.audio_codec == AudioCodec::Mp2 && mp2Bitrate != s.audio_bitrate_mp2)
        Log::debug("WARNING: " + file.displayName() + " - " +
                       formatN(tr("The MP2 encoder does not accept %s kbit/s for this sound; %s kbit/s is used "
                                  "instead"),
                               {std::to_string(s.audio_bitrate_mp2), std::to_string(mp2Bitrate)}));
}

std::vector<std::string> silenceCommandLine(const WorkFiles& work, const Settings& s, double seconds)
{
    const bool mono = s.audio_mono || s.dpg_version <= 0;
    const std::string rate = std::to_string(s.audio_frequency);
    char length[32];
    std::snprintf(length, sizeof length, "%.3f", std::max(seconds, 0.0));
    // "-S": sox tells its progress, which the watchdog follows (a long film's
    // silence takes minutes to encode).
    std::vector<std::string> sox = {"sox", "-V3", "-S", "-n", "-r", rate, "-c", mono ? "1" : "2"};
    if (s.audio_codec == AudioCodec::Mp2)
        append(sox, {"-t", "mp2", "-C",
                     std::to_string(mp2Bitrate(s.audio_bitrate_mp2, mono ? Mp2Channels::Mono : Mp2Channels::Stereo,
                                               s.audio_frequency))});
    else if (s.audio_codec == AudioCodec::Vorbis)
        append(sox, {"-t", "ogg", "-C", vorbisQuality(s.audio_bitrate_vorbis)});
    else
        append(sox, {"-t", "wav", "-e", "gsm-full-rate"});
    append(sox, {work.sound(), "trim", "0", length});
    return sox;
}

// ---------------------------------------------------------------- ToolWorker

void ToolWorker::start()
{
    if (!started_) {
        started_ = true;
        thread_ = std::thread([this] {
            run();
            done_ = true;
        });
    }
}

void ToolWorker::join()
{
    if (thread_.joinable())
        thread_.join();
}

void ToolWorker::stopThread()
{
    stop = true;
    std::lock_guard<std::mutex> guard(childLock_);
    if (child_)
        child_->terminate();
}

bool ToolWorker::toolStopped()
{
    std::lock_guard<std::mutex> guard(childLock_);
    return child_ && child_->isStopped();
}

bool ToolWorker::toolWaitsIn(std::initializer_list<const char*> places)
{
    std::lock_guard<std::mutex> guard(childLock_);
    if (!child_)
        return false;
    const std::string place = child_->waitingIn();
    return !place.empty() && std::any_of(places.begin(), places.end(), [&place](const char* p) {
        return place.find(p) != std::string::npos;
    });
}

void ToolWorker::stopAndJoin()
{
    stopThread();
    join();
}

// ---------------------------------------------------------------- SoxThread

SoxThread::SoxThread(std::vector<std::string> params) : params(std::move(params)) {}

SoxThread::~SoxThread()
{
    stopAndJoin();
}

void SoxThread::run()
{
    try {
        ChildProcess proc(params);
        ToolOutput output;
        ProgressWatchdog watchdog(proc);
        watchdog.beforeStopping([this] { feederHeldUp = feederHoldsUp && feederHoldsUp(); });
        {
            ChildRegistration running(childLock_, child_, proc, [this] { return stop.load(); });
            while (auto line = proc.readLine()) {
                output.addLine(*line);
                watchdog.line(*line);
                if (stop) {
                    proc.terminate();
                    said = output.text();
                    throw stopped();
                }
            }
        }
        int status = proc.wait();
        said = output.text();
        outsideSignal = proc.outsideSignal();
        stalled = watchdog.fired();
        if (stalled)
            throw RuvixError(ProgressWatchdog::stalledMessage("sox", said));
        if (stop && !outsideSignal)
            throw stopped();
        if (status != 0)
            throw RuvixError(toolErrorMessage("SOX", said, proc.termSignal()));
    } catch (const std::exception& e) {
        errorMessage = e.what();
    }
    if (onFinished)
        onFinished();
    finished_ = true;
}

// ---------------------------------------------------------------- EncodeAudioThread

EncodeAudioThread::EncodeAudioThread(const WorkFiles& work, Source file, std::string /*filename*/, Settings settings,
                                     bool preview)
    : file(std::move(file)), settings(std::move(settings)), preview(preview), work_(work)
{
}

EncodeAudioThread::~EncodeAudioThread()
{
    stopAndJoin();
}

int EncodeAudioThread::watch(const std::vector<std::string>& args, std::string& output, bool checkStop,
                             const std::string& workingFolder)
{
    ChildProcess proc(args, workingFolder);
    ToolOutput said;  // the encoders report every frame: bounded, whatever the length of the film
    // The encoding runs report their progress and are watched; the probe is short and does not.
    std::optional<ProgressWatchdog> watchdog;
    if (checkStop) {
        watchdog.emplace(proc);
        if (beforeStall_)
            watchdog->beforeStopping(beforeStall_);
    }
    lastSignal_ = lastOutsideSignal_ = 0;
    {
        ChildRegistration running(childLock_, child_, proc,
                                  [this] { return stop.load() || decoderStoppedBySox_.load(); });
        while (auto line = proc.readLine()) {
            if (watchdog)
                watchdog->line(*line);
            // ffmpeg's status lines are for the watchdog: its messages are the rest.
            if (!line->starts_with("size="))
                said.addLine(*line);
            if (checkStop && stop) {
                proc.terminate();
                throw stopped();
            }
        }
    }
    const int status = proc.wait();
    lastSignal_ = proc.termSignal();
    lastOutsideSignal_ = proc.outsideSignal();
    if (watchdog && watchdog->fired() && !stop)
        throw RuvixError(ProgressWatchdog::stalledMessage(args.front(), said.text()));
    output += said.text();
    return status;
}

void EncodeAudioThread::run()
{
    try {
        encode();
    } catch (const std::exception& e) {
        errorMessage = e.what();
    } catch (...) {
        errorMessage = tr("Audio encoding failed");
    }
    // After an interrupt a tool's failure is only its being stopped.
    if (errorMessage && Interrupts::caught())
        errorMessage = stopped().what();
    if (errorMessage) {
        std::string line = format1(tr("Audio exception: %s"), *errorMessage) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
}

void EncodeAudioThread::encode()
{
    if (stop)
        throw stopped();
    // How many channels the sound has decides the channel options.
    if (!info)
        info = probeSource(file);
    if (stop)
        throw stopped();
    std::optional<long long> channels = info->channelCount();
    if (!channels) {
        // A picture without sound gets silence; a source the player found
        // nothing in (a missing file, no media) is reported as it is.
        if (info->video.empty())
            throw RuvixError(toolErrorMessage("MPLAYER", info->identifyOutput));
        return encodeSilence();
    }

    const bool timed = soundWithTimeStamps(*info, settings);
    const AudioCommandLines lines = timed ? timedAudioCommandLines(work_, *info, settings, *channels, preview)
                                          : audioCommandLines(work_, file, settings, *channels, preview, info->length);
    warnOfMp2Rate(file, settings, lines.mp2Bitrate);
    if (settings.audio_codec == AudioCodec::Mp2 && !lines.encoder.empty())
        encodeMp2(lines);
    else
        encodeThroughPipe(lines);
}

void EncodeAudioThread::encodeMp2(const AudioCommandLines& lines)
{
    Log::debug("ENCODE AUDIO: " + Tools::quotedCommand(lines.encoder));
    std::string output;
    int status = watch(lines.encoder, output, true);
    if (stop)
        throw stopped();
    if (status != 0)
        throw RuvixError(toolErrorMessage("MENCODER", output, lastSignal_));
}

std::unique_ptr<SoxThread> EncodeAudioThread::startSox(const AudioCommandLines& lines, std::atomic<bool>& soxHeldUp)
{
    Log::debug("ENCODE AUDIO: " + Tools::quotedCommand(lines.sox));
    auto sox = std::make_unique<SoxThread>(lines.sox);
    SoxThread* soxThread = sox.get();
    sox->onFinished = [this, soxThread] {
        // sox gone early: a decoder still waiting to open or write the pipe would wait for ever.
        if (!soxThread->errorMessage || soxThread->stop)
            return;
        std::lock_guard<std::mutex> guard(childLock_);
        decoderStoppedBySox_ = true;
        if (child_)
            child_->terminate();
    };
    // Two tools joined by a pipe stall together when one of them holds the
    // other up: whichever watchdog fires first, the one that holds up is
    // blamed. A stopped tool holds up; so does sox when the decoder waits to
    // hand it data (or to open the pipe), and the decoder when sox waits for
    // its data and the decoder does not wait for sox.
    // A sox still waiting to open the pipe has taken nothing from anyone: the
    // decoder never opened it.
    sox->feederHoldsUp = [this, soxThread] {
        return toolStopped() || soxThread->toolWaitsIn({"wait_for_partner"}) ||
               (soxThread->toolWaitsIn({"pipe_read"}) && !toolWaitsIn({"pipe_write", "wait_for_partner"}));
    };
    beforeStall_ = [this, &soxHeldUp, soxThread] {
        soxHeldUp = soxThread->toolStopped() || toolWaitsIn({"pipe_write", "wait_for_partner"});
    };
    sox->start();
    return sox;
}

void EncodeAudioThread::encodeThroughPipe(const AudioCommandLines& lines)
{
    // The decoder writes WAV into the pipe, sox reads it in a thread of its own.
    std::atomic<bool> soxHeldUp{false};
    struct Forget {
        std::function<void()>& hook;
        ~Forget() { hook = nullptr; }
    } forget{beforeStall_};
    std::unique_ptr<SoxThread> sox = startSox(lines, soxHeldUp);  // stopped and joined on every way out

    Log::debug("ENCODE AUDIO: " + Tools::quotedCommand(lines.decoder));
    PipeRun run;
    try {
        run.status = watch(lines.decoder, run.output, true, lines.decoderFolder);
    } catch (const RuvixError& e) {
        // The decoder may never have opened the pipe; sox must not wait for it.
        sox->stopThread();
        if (stop)
            throw;
        run.decoderStalled = e;
    } catch (...) {
        sox->stopThread();
        throw;
    }
    if (run.status != 0 || stop || run.decoderStalled)
        sox->stopThread();
    else
        releasePipeReader(work_.pipe(), *sox);
    sox->join();
    run.soxHeldUp = soxHeldUp;
    judgePipe(lines, *sox, run);
}

void EncodeAudioThread::judgePipe(const AudioCommandLines& lines, const SoxThread& sox, const PipeRun& run)
{
    if (stop)
        throw stopped();
    // The tool that failed is named, not the one it left without a reader or
    // without data: a tool ended by someone else's signal first, then a
    // stopped tool that held the other up, then the first to fail.
    const std::string decoderName = asciiLower(lines.decoderTool);
    if (sox.outsideSignal)
        throw RuvixError(sox.errorMessage.value_or(toolErrorMessage("SOX", sox.said, sox.outsideSignal)));
    if (lastOutsideSignal_)
        throw RuvixError(toolErrorMessage(lines.decoderTool, run.output, lastOutsideSignal_));
    if (run.decoderStalled && run.soxHeldUp)
        throw RuvixError(ProgressWatchdog::stalledMessage("sox", sox.said));
    if (sox.stalled && sox.feederHeldUp)
        throw RuvixError(ProgressWatchdog::stalledMessage(decoderName, run.output));
    if (sox.stalled)
        throw RuvixError(*sox.errorMessage);
    if (run.decoderStalled)
        throw RuvixError(*run.decoderStalled);
    // A chosen track that the source does not have leaves sox an empty pipe:
    // say so about the source rather than about the pipe.
    if (sox.errorMessage && !settings.audio_autotrack && !hasAudioTrack(info->identifyOutput, settings.audio_track))
        throw RuvixError(format1(tr("No sound was encoded from %s"), file.text()));
    if (decoderStoppedBySox_ && sox.errorMessage)
        throw RuvixError(*sox.errorMessage);
    if (run.status != 0)
        throw RuvixError(toolErrorMessage(lines.decoderTool, run.output, lastSignal_));
    if (sox.errorMessage)
        throw RuvixError(*sox.errorMessage);
}

void EncodeAudioThread::encodeSilence()
{
    const Settings& s = settings;
    const std::optional<double> probedLength = info->length;
    if (!probedLength)
        throw RuvixError(file.displayName() + " - " +
                         tr("The source has no sound, and mplayer tells no length for it: no silent sound track "
                            "can be made"));
    double seconds = *probedLength;
    if (preview)
        seconds = std::min(seconds, static_cast<double>(s.other_previewsize));
    const std::vector<std::string> sox = silenceCommandLine(work_, s, seconds);
    Log::debug("WARNING: " + file.displayName() + " - " +
          format1(tr("The source has no sound: it gets a silent sound track of %s s"), sox.back()));
    Log::debug("ENCODE AUDIO: " + Tools::quotedCommand(sox));
    std::string output;
    const int status = watch(sox, output, true);
    if (stop)
        throw stopped();
    if (status != 0)
        throw RuvixError(toolErrorMessage("SOX", output, lastSignal_));
}

}  // namespace Encoder
