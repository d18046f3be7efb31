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
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Encoder {

namespace {

// Room for a dozen DPG pictures in the pipe: the decoder runs ahead while the
// encoder works on a hard picture, and the other way round.
constexpr int kPipeBytes = 1 << 20;

// Stops both tools and reads the decoder's last words on every way out.
struct RunningPair {
    ChildProcess& decoder;
    ChildProcess& encoder;
    std::thread& reader;
    ~RunningPair()
    {
        if (reader.joinable()) {
            encoder.terminate();
            decoder.terminate();
            reader.join();
        }
    }
};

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

// Which of the two stalled tools holds the other up: a stopped one, else the
// decoder when the encoder has read every picture it got and waits for more.
bool decoderHoldsUp(const ChildProcess& decoder, const ChildProcess& encoder, PipeLevel& pipe)
{
    if (encoder.isStopped())
        return false;
    if (decoder.isStopped())
        return true;
    const std::optional<int> waiting = pipe.bytes();
    return waiting && *waiting == 0;
}

int percentageOf(double position, double seconds)
{
    if (seconds <= 0 || !std::isfinite(position))
        return 0;
    return static_cast<int>(std::clamp(std::floor(position * 100.0 / seconds), 0.0, 100.0));
}

}  // namespace

void runVideoPipe(const VideoPipe& pipe, const PipeReport& report)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw osError(errno, "pipe");
    ::fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only costs some speed

    ChildProcess::Launch decoding;
    decoding.outputTo = ends[1];
    ChildProcess::Launch encoding;
    encoding.inputFrom = ends[0];
    encoding.workingFolder = pipe.encoderFolder;
    std::unique_ptr<ChildProcess> decoder;
    try {
        decoder = std::make_unique<ChildProcess>(pipe.decoder, decoding);
    } catch (...) {
        ::close(ends[0]);
        throw;
    }
    PipeLevel level(ends[0]);
    ChildProcess encoder(pipe.encoder, encoding);

    ToolOutput decoderSaid, encoderSaid;
    std::thread reader([&] {
        while (auto line = decoder->readLine())
            decoderSaid.addLine(*line);
    });
    RunningPair running{*decoder, encoder, reader};

    // The encoder's status lines show the pictures' progress: when they stop
    // moving (a decoder waiting for ever, an encoder stuck), both are stopped.
    ProgressWatchdog watchdog(encoder);
    std::atomic<bool> decoderStalled{false};
    watchdog.beforeStopping([&] {
        if (!decoderHoldsUp(*decoder, encoder, level))
            return;
        decoderStalled = true;
        decoder->terminate();
    });
    PercentageReport percentage(report.filename, report.progress, report.doublepass);
    using clock = std::chrono::steady_clock;
    auto nextAlive = clock::now();
    while (auto line = encoder.readLine()) {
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
            encoder.terminate();
            decoder->terminate();
            throw RuvixError(tr("Process aborted by user."));
        }
    }
    level.close();
    // A decoder that fails leaves the encoder the end of its pictures (the
    // encoder may even succeed); an encoder that fails leaves the decoder a
    // broken pipe, which says nothing of the source.
    const int encoderStatus = encoder.wait();
    if (watchdog.fired())
        decoder->terminate();
    reader.join();
    const int decoderStatus = decoder->wait();
    if (watchdog.fired()) {
        const std::string text =
            decoderStalled ? blamingSubtitles(report.subtitleFile,
                                              ProgressWatchdog::stalledMessage("ffmpeg", decoderSaid.text()))
                           : ProgressWatchdog::stalledMessage("mencoder", encoderSaid.text());
        throw RuvixError(report.filename.empty() ? text : report.filename + " - " + text);
    }
    const bool pipeBroken = decoderSaid.text().find("Broken pipe") != std::string::npos;
    // A tool ended by someone else's signal is the one that failed.
    const bool decoderFailed = decoderStatus != 0 && (encoderStatus == 0 || !pipeBroken || decoder->outsideSignal());
    if (decoderFailed && !encoder.outsideSignal()) {
        const std::string text = toolErrorMessage("FFMPEG", decoderSaid.text(), decoder->termSignal());
        throw RuvixError(outOfMemory(decoderSaid.text(), decoder->termSignal())
                             ? blamingSubtitles(report.subtitleFile, text)
                             : text);
    }
    if (encoderStatus != 0)
        throw RuvixError(toolErrorMessage("MENCODER", encoderSaid.text(), encoder.termSignal()));
}

}  // namespace Encoder
