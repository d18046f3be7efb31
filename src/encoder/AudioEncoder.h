#pragma once
// The sound of one source, encoded in a worker thread beside the video.

#include "core/RuvixError.h"
#include "core/Settings.h"
#include "encoder/SourceInfo.h"
#include "encoder/WorkFiles.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ChildProcess;

namespace Encoder {

// A worker thread that runs outside tools. Its creator can ask it to stop
// from another thread: the flag is set and the tool that runs is terminated,
// since a tool blocked on the pipe prints no line after which the flag could
// be noticed. A worker never throws; it keeps its message. Used once.
class ToolWorker {
public:
    ToolWorker() = default;
    virtual ~ToolWorker() = default;  // derived classes stop and join first
    ToolWorker(const ToolWorker&) = delete;
    ToolWorker& operator=(const ToolWorker&) = delete;
    void start();
    void join();
    void stopThread();
    // Whether the tool that runs is stopped (SIGSTOP) right now.
    bool toolStopped();
    // Whether the tool that runs waits in the kernel in one of `places`
    // (as /proc tells it: "pipe_write", "wait_for_partner", ...).
    bool toolWaitsIn(std::initializer_list<const char*> places);
    std::optional<std::string> getErrorMessage() const { return errorMessage; }
    // True once the work has ended: join() then returns at once. Lets a
    // thread that must keep answering (the window's) wait by polling.
    bool done() const { return done_; }

    std::optional<std::string> errorMessage;
    std::atomic<bool> stop{false};

protected:
    virtual void run() = 0;
    // For the destructors of derived classes: the thread ends before their members go.
    void stopAndJoin();

    std::mutex childLock_;
    ChildProcess* child_ = nullptr;  // the running tool, guarded by childLock_

private:
    std::thread thread_;
    bool started_ = false;
    std::atomic<bool> done_{false};
};

// sox on the named pipe, in a thread of its own.
class SoxThread : public ToolWorker {
public:
    explicit SoxThread(std::vector<std::string> params);
    ~SoxThread() override;  // stops and joins
    // True once run() has returned (errorMessage is then final).
    bool finished() const { return finished_; }
    // Called from the sox thread when it ends, before finished() turns true.
    std::function<void()> onFinished;
    // Asked when sox's watchdog fires: whether the tool that feeds the pipe
    // holds sox up (it is stopped, or sox waits for its data while it does
    // not wait for sox).
    std::function<bool()> feederHoldsUp;

    std::vector<std::string> params;

    // Valid once finished(): what sox said; the signal that ended it when no
    // stop was asked of it; whether its watchdog fired, and whether the
    // feeder held it up then.
    std::string said;
    int outsideSignal = 0;
    bool stalled = false;
    bool feederHeldUp = false;

private:
    void run() override;
    std::atomic<bool> finished_{false};
};

struct AudioCommandLines;

class EncodeAudioThread : public ToolWorker {
public:
    EncodeAudioThread(const WorkFiles& work, Source file, std::string filename, Settings settings,
                      bool preview = false);
    ~EncodeAudioThread() override;  // stops and joins

    Source file;
    Settings settings;  // the source's own
    bool preview = false;
    // What the tools said about the source (set before start()); without it
    // the thread looks at the source itself.
    std::optional<SourceInfo> info;

private:
    void run() override;
    void encode();
    // The steps of encode(): MP2 by mencoder straight from the source, or a
    // decoder writing WAV into the named pipe that sox reads.
    void encodeMp2(const AudioCommandLines& lines);
    void encodeThroughPipe(const AudioCommandLines& lines);
    std::unique_ptr<SoxThread> startSox(const AudioCommandLines& lines, std::atomic<bool>& soxHeldUp);
    // How the decoder of the pipe ended.
    struct PipeRun {
        int status = 0;
        std::string output;
        std::optional<RuvixError> decoderStalled;
        bool soxHeldUp = false;
    };
    // Throws the error of the tool that failed, if one did.
    void judgePipe(const AudioCommandLines& lines, const SoxThread& sox, const PipeRun& run);
    // A silent track of the source's length, for a source without sound.
    void encodeSilence();
    const WorkFiles& work_;
    // Runs a tool to its end, collecting its output, while stopThread() can
    // terminate it; with checkStop a stop request is also noticed after
    // every line. Returns the exit status.
    int watch(const std::vector<std::string>& args, std::string& output, bool checkStop,
              const std::string& workingFolder = {});
    std::atomic<bool> decoderStoppedBySox_{false};
    // Called when the watchdog of the tool run by watch() fires (empty: nothing).
    std::function<void()> beforeStall_;
    // The signal that ended the last tool run by watch(), and whether it came from elsewhere.
    int lastSignal_ = 0;
    int lastOutsideSignal_ = 0;
};

// The Vorbis quality number for a bit rate; off-table rates take the nearest listed one.
std::string vorbisQuality(int bitrate);

// How the MP2 encoder will see the sound: one channel, two, or either (a
// one-channel source may reach it as one or as two channels).
enum class Mp2Channels { Mono, Stereo, Either };

// The MP2 bit rate (kbit/s) the encoder accepts nearest to the one asked for:
// MPEG-1 rates (32000, 44100, 48000 Hz) refuse 32, 48, 56 and 80 for stereo
// and 224 to 384 for mono; the half rates (16000, 22050, 24000 Hz) take 8 to
// 160 in either mode. Off-table values take the nearest, the lower on a tie.
int mp2Bitrate(int requested, Mp2Channels channels, int frequency);

// The three tool command lines of the sound of a source with that many
// channels, from the current settings. A preview ends as
// previewEnd(sourceLength) says.
struct AudioCommandLines {
    std::vector<std::string> encoder;  // mencoder: MP2 straight into the sound file
    std::vector<std::string> decoder;  // mplayer (or ffmpeg): WAV into the pipe
    std::vector<std::string> sox;      // sox: from the pipe into the sound file
    // The decoder runs here (the pipe's folder) and names the pipe without a
    // folder: its -ao option splits its value at ":" and ",".
    std::string decoderFolder;
    std::string decoderTool = "MPLAYER";  // as its errors name it
    int mp2Bitrate = 0;  // the rate the MP2 encoder gets
};
AudioCommandLines audioCommandLines(const WorkFiles& work, const Source& file, const Settings& settings,
                                    long long channels, bool preview,
                                    std::optional<double> sourceLength = std::nullopt);
// The same for a sound decoded on the source's time line (Timeline.h): ffmpeg
// decodes the chosen track, with silence in front of a late sound, into the
// pipe as WAV at the DPG's rate and channel count, and sox encodes every codec
// (MP2 with the same TwoLAME encoder). No encoder line. A preview is
// other_previewsize seconds of the sound (or all of a shorter one).
AudioCommandLines timedAudioCommandLines(const WorkFiles& work, const SourceInfo& info, const Settings& settings,
                                         long long channels, bool preview);
// The sound of a file decoded by the picture's decoder, in the same pass over
// the file (VideoPipe): the options of the decoder's second output (WAV to its
// descriptor 3, on the source's own time stamps, as the picture is decoded)
// and sox encoding that from its standard input.
struct SharedSound {
    std::vector<std::string> decoderOutput;
    std::vector<std::string> sox;
    int mp2Bitrate = 0;  // the rate the MP2 encoder gets
};
// None when the chosen sound is not decoded on the time line, or when the
// identify run names no channel count (a source without sound gets silence).
std::optional<SharedSound> sharedSound(const WorkFiles& work, const SourceInfo& info, const Settings& settings,
                                       bool preview);
// Logs a WARNING when the MP2 encoder gets another rate than the settings ask for.
void warnOfMp2Rate(const Source& file, const Settings& settings, int mp2Bitrate);
// The samples an MP2 stream's filter banks hold back (encoder and decoder
// together): the sound is moved that much earlier so that it plays in time.
inline constexpr int kMp2DelaySamples = 481;

// The sox command line that writes `seconds` of silence into the sound file in
// the codec, rate and channels of the current settings: the sound of a
// source that has none (DPG players need a sound stream).
std::vector<std::string> silenceCommandLine(const WorkFiles& work, const Settings& settings, double seconds);

}  // namespace Encoder
