#include "encoder/VideoPipe.h"

#include "core/ChildProcess.h"
#include "core/Globals.h"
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
#include <string_view>
#include <thread>

#include <fcntl.h>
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

// Which of the two stalled tools holds the other up: a stopped one, else the
// decoder when the encoder waits for its pictures while the decoder does not
// wait to hand them over, or when it works on while the encoder waits.
bool decoderHoldsUp(const ChildProcess& decoder, const ChildProcess& encoder)
{
    if (encoder.isStopped())
        return false;
    if (decoder.isStopped())
        return true;
    // Where each waits in the kernel, when the kernel tells it.
    auto waitsOnPipe = [](const ChildProcess& tool, std::string_view what) {
        const std::string place = tool.waitingIn();
        return place.find(std::string("pipe_") + std::string(what)) != std::string::npos;
    };
    if (waitsOnPipe(encoder, "read") && !waitsOnPipe(decoder, "write"))
        return true;
    const long long decoderBefore = decoder.cpuTicks(), encoderBefore = encoder.cpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long decoderUsed = decoder.cpuTicks() - decoderBefore;
    const long long encoderUsed = encoder.cpuTicks() - encoderBefore;
    // A few hundredths of a second in the moment looked at: working, not waiting.
    return decoderUsed >= 3 && decoderUsed > encoderUsed;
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
        if (!decoderHoldsUp(*decoder, encoder))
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
