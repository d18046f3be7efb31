#include "encoder/VideoPipe.h"

#include "core/ChildProcess.h"
#include "core/ProgressWatchdog.h"
#include "core/RuvixError.h"
#include "core/ToolOutput.h"
#include "core/Translate.h"
#include "encoder/MencoderProgress.h"
#include "encoder/ProgressReporter.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Encoder {

namespace {

// Room for a dozen DPG pictures in the pipe: the decoder runs ahead while the
// encoder works on a hard picture, and the other way round.
constexpr int kPipeBytes = 1 << 20;

// A decoder that fails while it draws a subtitle file, from lack of memory
// (the tools' limit) or of time, has most likely been undone by that file.
std::string blamingSubtitles(const std::string& subtitleFile, const std::string& message)
{
    if (subtitleFile.empty())
        return message;
    return format1(tr("The subtitle file %s takes more memory or time to draw than a tool may have."),
                   subtitleFile) +
           "\n" + message;
}

// Whether a failed decoder ran out of memory: its words, or a crash.
bool outOfMemory(const std::string& said, int signal)
{
    return said.find("Cannot allocate memory") != std::string::npos || signal == SIGSEGV || signal == SIGABRT ||
           signal == SIGBUS;
}

// A look at the pipe between the tools that does not hold it open: the
// decoder must still see a broken pipe once the encoder has gone.
class PipeLevel {
public:
    explicit PipeLevel(int readEnd) : fd_(::fcntl(readEnd, F_DUPFD_CLOEXEC, 3)) {}
    ~PipeLevel() { close(); }
    PipeLevel(const PipeLevel&) = delete;
    PipeLevel& operator=(const PipeLevel&) = delete;
    // The bytes waiting in the pipe; none once closed or when it cannot be told.
    std::optional<int> bytes()
    {
        std::lock_guard<std::mutex> guard(lock_);
        int waiting = 0;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &waiting) != 0)
            return std::nullopt;
        return waiting;
    }
    void close()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    std::mutex lock_;
    int fd_;
};

int percentageOf(double position, double seconds)
{
    if (seconds <= 0 || !std::isfinite(position))
        return 0;
    return static_cast<int>(std::clamp(std::floor(position * 100.0 / seconds), 0.0, 100.0));
}

// Both ends of a pipe between two tools, closed here unless handed to one.
class ToolPipe {
public:
    explicit ToolPipe(int bytes)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw osError(errno, "pipe");
        read_ = ends[0];
        write_ = ends[1];
        if (bytes > 0)
            ::fcntl(write_, F_SETPIPE_SZ, bytes);  // a smaller pipe only costs some speed
    }
    ~ToolPipe()
    {
        for (int fd : {read_, write_})
            if (fd >= 0)
                ::close(fd);
    }
    ToolPipe(const ToolPipe&) = delete;
    ToolPipe& operator=(const ToolPipe&) = delete;
    int readEnd() const { return read_; }
    int takeRead() { return std::exchange(read_, -1); }
    int takeWrite() { return std::exchange(write_, -1); }

private:
    int read_ = -1, write_ = -1;
};

// A tool of the pipe whose output a thread of its own reads (the decoder's
// messages, the sound encoder's): the thread ends with the tool's output.
struct ReadTool {
    std::unique_ptr<ChildProcess> process;
    ToolOutput said;
    std::thread reader;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;

    // `atEnd` runs on the reader's thread once the tool's output has ended.
    // `status` sees each line first; the status lines it takes are not kept.
    void startReading(std::function<void()> atEnd = {}, std::function<bool(const std::string&)> status = {})
    {
        reader = std::thread([this, atEnd, status] {
            while (auto line = process->readLine())
                if (!status || !status(*line))
                    said.addLine(*line);
            if (atEnd)
                atEnd();
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            ended.notify_all();
        });
    }
    // Whether the output ended within `limit`.
    bool waitForEnd(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(lock);
        return ended.wait_for(guard, limit, [this] { return done; });
    }
    explicit operator bool() const { return process != nullptr; }
};

// Which tool holds the others up when nothing moves.
enum class Culprit { Decoder, Encoder, Sound };

// The running tools and a look at their pipes that does not hold them open
// (a tool must still see a broken pipe once its reader has gone). Every tool
// is stopped and every reader joined on every way out.
struct RunningTools {
    ReadTool decoder;
    std::unique_ptr<ChildProcess> encoder;
    ReadTool sound;
    std::unique_ptr<PipeLevel> pictures, samples;
    // Last: it goes first, once the readers that tell it of progress have ended.
    std::unique_ptr<ProgressWatchdog> watchdog;

    ~RunningTools()
    {
        // A run that did not get to its end (an abort, a tool that could not start).
        if (decoder.reader.joinable() || sound.reader.joinable())
            stopAll();
        for (ReadTool* tool : {&decoder, &sound})
            if (tool->reader.joinable())
                tool->reader.join();
    }
    void stopAll()
    {
        for (ChildProcess* tool : {encoder.get(), decoder.process.get(), sound.process.get()})
            if (tool)
                tool->terminate();
    }

    // A stopped tool; else the sound's encoder when the encoder has read
    // every picture and the decoder waits to write more sound into a pipe
    // that holds some already; else the decoder when the encoder has read
    // every picture; else the encoder.
    Culprit holdingUp()
    {
        if (encoder->isStopped())
            return Culprit::Encoder;
        if (sound && sound.process->isStopped())
            return Culprit::Sound;
        if (decoder.process->isStopped())
            return Culprit::Decoder;
        const std::optional<int> waiting = pictures->bytes();
        if (!waiting || *waiting != 0)
            return Culprit::Encoder;
        const std::optional<int> unread = samples ? samples->bytes() : std::nullopt;
        const bool soundFull =
            unread && *unread > 0 && decoder.process->waitingIn().find("pipe_write") != std::string::npos;
        return soundFull ? Culprit::Sound : Culprit::Decoder;
    }
};

// Starts the decoder, the encoder and the sound's encoder (if any), each
// reading the pipe the decoder writes for it.
void startTools(const VideoPipe& pipe, RunningTools& tools)
{
    ToolPipe pictures(kPipeBytes);
    std::optional<ToolPipe> samples;
    if (!pipe.soundEncoder.empty())
        samples.emplace(0);

    ChildProcess::Launch decoding;
    decoding.outputTo = pictures.takeWrite();
    if (samples)
        decoding.thirdOutput = samples->takeWrite();
    tools.decoder.process = std::make_unique<ChildProcess>(pipe.decoder, decoding);
    tools.pictures = std::make_unique<PipeLevel>(pictures.readEnd());

    ChildProcess::Launch encoding;
    encoding.inputFrom = pictures.takeRead();
    encoding.workingFolder = pipe.encoderFolder;
    tools.encoder = std::make_unique<ChildProcess>(pipe.encoder, encoding);

    if (samples) {
        tools.samples = std::make_unique<PipeLevel>(samples->readEnd());
        ChildProcess::Launch soundEncoding;
        soundEncoding.inputFrom = samples->takeRead();
        tools.sound.process = std::make_unique<ChildProcess>(pipe.soundEncoder, soundEncoding);
        // A sound encoder gone leaves the decoder a broken pipe, not a full one.
        tools.sound.startReading([&tools] { tools.samples->close(); });
    }
}

// Reads the encoder's status lines to its end: progress, aborts, and the
// watchdog that stops the tool at fault when the pictures stop moving.
// Returns what the encoder said.
std::string followEncoder(RunningTools& tools, const PipeReport& report, ProgressWatchdog& watchdog)
{
    ToolOutput encoderSaid;
    PercentageReport percentage(report.filename, report.progress, report.doublepass);
    using clock = std::chrono::steady_clock;
    auto nextAlive = clock::now();
    while (auto line = tools.encoder->readLine()) {
        encoderSaid.addLine(*line);
        watchdog.line(*line);
        bool abort = false;
        if (report.progress) {
            if (std::optional<double> seconds = statusPosition(*line)) {
                report.progress->mediaPosition(*seconds);
                if (report.seconds)
                    abort = percentage.show(percentageOf(*seconds, *report.seconds));
            }
        } else if (report.keepAlive && clock::now() >= nextAlive) {
            abort = report.keepAlive->doProgress(0, report.keepAliveMessage);
            nextAlive = clock::now() + std::chrono::milliseconds(100);
        }
        if (abort) {
            tools.stopAll();
            throw RuvixError(tr("Process aborted by user."));
        }
    }
    return encoderSaid.text();
}

// How each tool ended.
struct Ending {
    int decoder = 0, encoder = 0, sound = 0;  // exit statuses
    std::optional<Culprit> stalled;           // the tool a watchdog blamed
};

// The error of a run that did not end well, none for a good one: a stall,
// then a tool ended by someone else's signal, then the first to fail by
// itself (a broken pipe only says that its reader went first).
std::optional<std::string> failureOf(RunningTools& tools, const Ending& end, const std::string& encoderSaid,
                                     const PipeReport& report)
{
    const std::string decoderSaid = tools.decoder.said.text();
    const std::string soundSaid = tools.sound ? tools.sound.said.text() : std::string();
    if (end.stalled) {
        const std::string text =
            *end.stalled == Culprit::Decoder
                ? blamingSubtitles(report.subtitleFile, ProgressWatchdog::stalledMessage("ffmpeg", decoderSaid))
            : *end.stalled == Culprit::Sound ? ProgressWatchdog::stalledMessage("sox", soundSaid)
                                             : ProgressWatchdog::stalledMessage("mencoder", encoderSaid);
        return report.filename.empty() ? text : report.filename + " - " + text;
    }
    ChildProcess& decoder = *tools.decoder.process;
    ChildProcess& encoder = *tools.encoder;
    ChildProcess* sound = tools.sound.process.get();
    if (sound && sound->outsideSignal())
        return toolErrorMessage("SOX", soundSaid, sound->termSignal());
    const bool pipeBroken = decoderSaid.find("Broken pipe") != std::string::npos;
    const bool decoderFailed = end.decoder != 0 && (!pipeBroken || decoder.outsideSignal() ||
                                                    (end.encoder == 0 && end.sound == 0));
    if (decoderFailed && !encoder.outsideSignal()) {
        const std::string text = toolErrorMessage("FFMPEG", decoderSaid, decoder.termSignal());
        return outOfMemory(decoderSaid, decoder.termSignal()) ? blamingSubtitles(report.subtitleFile, text) : text;
    }
    if (end.encoder != 0)
        return toolErrorMessage("MENCODER", encoderSaid, encoder.termSignal());
    if (end.sound != 0)
        return toolErrorMessage("SOX", soundSaid, sound->termSignal());
    if (end.decoder != 0)
        return toolErrorMessage("FFMPEG", decoderSaid, decoder.termSignal());
    return std::nullopt;
}

}  // namespace

void runVideoPipe(const VideoPipe& pipe, const PipeReport& report)
{
    std::atomic<Culprit> culprit{Culprit::Encoder};
    RunningTools tools;
    startTools(pipe, tools);

    // The encoder's status lines show the pictures' progress: when nothing
    // moves (a decoder waiting for ever, an encoder stuck, a sound encoder
    // that takes nothing more), the tool at fault is stopped, and the others
    // with it.
    tools.watchdog = std::make_unique<ProgressWatchdog>(*tools.encoder);
    ProgressWatchdog& watchdog = *tools.watchdog;
    // So do the decoder's: its sound may go on after the last picture, while
    // the encoder waits for the end of its input.
    tools.decoder.startReading({}, [&watchdog, last = std::optional<double>()](const std::string& line) mutable {
        const std::optional<double> reading = ProgressWatchdog::reading(line);
        if (!reading)
            return false;
        if (reading != last)
            watchdog.moved();
        last = reading;
        return true;
    });
    watchdog.beforeStopping([&] {
        culprit = tools.holdingUp();
        if (culprit != Culprit::Encoder)
            tools.stopAll();
    });
    const std::string encoderSaid = followEncoder(tools, report, watchdog);
    tools.pictures->close();

    Ending end;
    end.encoder = tools.encoder->wait();
    if (watchdog.fired()) {
        end.stalled = culprit.load();
        tools.stopAll();
    }
    tools.decoder.reader.join();
    end.decoder = tools.decoder.process->wait();
    if (tools.sound) {
        // What is left of the sound is what the pipe held when the decoder ended.
        if (!tools.sound.waitForEnd(ProgressWatchdog::stallLimit())) {
            end.stalled = end.stalled.value_or(Culprit::Sound);
            tools.sound.process->terminate();
        }
        tools.sound.reader.join();
        tools.samples->close();
        end.sound = tools.sound.process->wait();
    }
    if (std::optional<std::string> failure = failureOf(tools, end, encoderSaid, report))
        throw RuvixError(*failure);
}

}  // namespace Encoder
