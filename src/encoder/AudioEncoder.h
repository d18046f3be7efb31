#pragma once
// The sound of one source, encoded in a worker thread beside the video.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class ChildProcess;

namespace Encoder {

// sox on the named pipe, in a thread of its own.
class SoxThread {
public:
    explicit SoxThread(std::vector<std::string> params);
    ~SoxThread();  // stops and joins
    SoxThread(const SoxThread&) = delete;
    SoxThread& operator=(const SoxThread&) = delete;
    void start();
    void join();
    std::optional<std::string> getErrorMessage() const { return errorMessage; }
    // Asks the thread to end and terminates sox if it runs (sox may be
    // blocked opening the pipe, where it prints nothing).
    void stopThread();
    // True once run() has returned (errorMessage is then final).
    bool finished() const { return finished_; }
    // Called from the sox thread when it ends, before finished() turns true.
    std::function<void()> onFinished;

    std::vector<std::string> params;
    std::optional<std::string> errorMessage;
    std::atomic<bool> stop{false};

private:
    void run();
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::mutex childLock_;
    ChildProcess* child_ = nullptr;
};

class EncodeAudioThread {
public:
    EncodeAudioThread(std::string file, std::string filename, bool preview = false);
    ~EncodeAudioThread();  // stops and joins
    EncodeAudioThread(const EncodeAudioThread&) = delete;
    EncodeAudioThread& operator=(const EncodeAudioThread&) = delete;
    void start();
    void join();
    std::optional<std::string> getErrorMessage() const { return errorMessage; }
    // Asks the thread to end and terminates the tool it runs.
    void stopThread();

    std::string file;
    std::optional<std::string> errorMessage;
    std::atomic<bool> stop{false};
    bool preview = false;

private:
    void run();
    void encode();
    // Runs a tool to its end, collecting its output, while stopThread() can
    // terminate it; with checkStop a stop request is also noticed after
    // every line. Returns the exit status.
    int watch(const std::vector<std::string>& args, std::string& output, bool checkStop);
    std::thread thread_;
    std::mutex childLock_;
    ChildProcess* child_ = nullptr;
    std::atomic<bool> decoderStoppedBySox_{false};
};

// The Vorbis quality number for a bit rate; off-table rates take the nearest listed one.
std::string vorbisQuality(int bitrate);

// The channel count of the first whole line "ID_AUDIO_NCH=<digits>" of an
// identify probe; none when there is no such line.
std::optional<long long> probeChannelCount(const std::string& output);

// The three tool command lines of the sound of a source with that many
// channels, from the current settings.
struct AudioCommandLines {
    std::vector<std::string> encoder;  // mencoder: MP2 straight into TMP_AUDIO
    std::vector<std::string> decoder;  // mplayer: WAV into the pipe TMP_FIFO
    std::vector<std::string> sox;      // sox: from the pipe into TMP_AUDIO
};
AudioCommandLines audioCommandLines(const std::string& file, long long channels, bool preview);

}  // namespace Encoder
