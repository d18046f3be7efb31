#pragma once
// An independent look at a DPG file and at what the encoding left behind:
// the header read with its own code, the blocks cut out and given to ffprobe,
// the GOP table checked against the stream's start codes.

#include "encoder/ProgressReporter.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace dpgcheck {

struct Header {
    int version = -1;
    std::int64_t frames = 0, fps = 0, rate = 0, codec = 0;
    std::int64_t audioStart = 0, audioSize = 0, videoStart = 0, videoSize = 0;
    std::int64_t gopStart = 0, gopSize = 0, pixel = 0;
    bool thumbTag = false;
};

// ffprobe's view of one stream file.
struct Probe {
    std::string codec;
    int width = 0, height = 0, rate = 0, channels = 0;
    double duration = 0;
};
Probe ffprobe(const std::string& file);

struct Expect {
    int version = 4;
    std::string codec = "mp2";  // the setting: mp2, vorbis, libgsm
    int channels = 2;
    int rate = 32000;
    double seconds = 2.0;  // running time of the source
    int height = 0;        // 0: any valid DPG height
    int fps = 0;           // 0: any
    bool thumbnailVaries = true;
    int pixel = 3;  // the header's pixel format (versions 1 and up)
};

// Checks the file with gtest assertions and returns its header.
Header check(const std::string& path, const Expect& expect);

// The 98,304-byte thumbnail block of a version-4 file.
std::vector<std::uint8_t> thumbnail(const std::string& path);

// The files in a folder (names only), hidden ones included.
std::vector<std::string> listFolder(const std::string& folder);

// Processes whose parent is `parent`: pid, command name and state letter.
struct Process {
    pid_t pid;
    std::string comm;
    std::string state;
};
std::vector<Process> childrenOf(pid_t parent);
// Children of this process that run one of the media tools.
std::vector<std::string> toolChildren();
// Threads of this process.
int threadCount();

// Remembers every report; answers "abort" from the first report whose message
// contains abortOn (and keeps answering so, like the dialog).
class RecordingReporter : public ProgressReporter {
public:
    RecordingReporter(int files, int units, std::string abortOn = {})
        : ProgressReporter(files, units), abortOn_(std::move(abortOn))
    {
    }
    struct Report {
        std::string message;
        int overall;  // units spent in the batch after this report
    };
    std::vector<Report> reports;
    bool aborted = false;
    std::vector<std::string> toolsAtAbort;  // the tools running when the abort was answered

protected:
    bool show(const std::string& message) override;

private:
    std::string abortOn_;
};

}  // namespace dpgcheck
