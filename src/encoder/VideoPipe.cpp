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
#include <cerrno>
#include <chrono>
#include <cmath>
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
        const std::string text = ProgressWatchdog::stalledMessage("mencoder", encoderSaid.text());
        throw RuvixError(report.filename.empty() ? text : report.filename + " - " + text);
    }
    const bool pipeBroken = decoderSaid.text().find("Broken pipe") != std::string::npos;
    if (decoderStatus != 0 && (encoderStatus == 0 || !pipeBroken))
        throw RuvixError(toolErrorMessage("FFMPEG", decoderSaid.text()));
    if (encoderStatus != 0)
        throw RuvixError(toolErrorMessage("MENCODER", encoderSaid.text()));
}

}  // namespace Encoder
