/*
 * Takes a DPG file apart and compares it with expected values, and lets tests look at folders,
 * child processes and progress reports. check() runs checkInto, which reads the header, tests that
 * the blocks fill the file without gaps, then cuts sound and video into temporary files for
 * ffprobe. It also searches the video for start codes to verify the frame count and the GOP
 * records. Mismatches are reported as GoogleTest failures, and the header comes back with the
 * fields read so far. RecordingReporter stores each message and, when it aborts, notes the tools
 * that toolChildren finds through /proc.
 */
#include "e2e/DpgCheck.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace dpgcheck {

namespace {

// Reads four bytes, lowest first, as a signed number: FF FF FF FF gives -1, not 4294967295. The
// 64-bit result lets starts and sizes be added without overflow. The caller must make sure that at
// + 3 lies inside the vector.
std::int64_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint32_t u = static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                      static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    return static_cast<std::int32_t>(u);
}

// Positions of a four-byte start code.
std::vector<std::size_t> startCodes(const std::vector<std::uint8_t>& s, std::uint8_t code)
{
    std::vector<std::size_t> at;
    // Written as i + 4 <= size because size - 4 would wrap around for a stream of fewer than four
    // bytes. The positions come out in ascending order, which the binary search in checkInto
    // relies on.
    for (std::size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == code)
            at.push_back(i);
    return at;
}

// The range must lie inside bytes, as the iterators are not checked.
void writeRange(const std::string& path, const std::vector<std::uint8_t>& bytes, std::int64_t start,
                std::int64_t size)
{
    testenv::writeBytes(path, std::vector<std::uint8_t>(bytes.begin() + start, bytes.begin() + start + size));
}

// Returns void because a failed ASSERT leaves the function with a plain return; the header goes
// out through h, so check() still gets what was read before.
void checkInto(const std::string& path, const Expect& e, Header& h)
{
    std::vector<std::uint8_t> b = testenv::readBytes(path);
    ASSERT_GE(b.size(), 36u) << path;
    ASSERT_EQ(std::string(b.begin(), b.begin() + 3), "DPG");
    h.version = b[3] - '0';
    // Stops on a mismatch, since the version is the index into headerLength below. The expected
    // version must therefore be 0 to 4.
    ASSERT_EQ(h.version, e.version);
    h.frames = le32(b, 4);
    EXPECT_EQ(b[8], 0);
    h.fps = static_cast<std::int8_t>(b[9]);
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[11], 0);
    h.rate = le32(b, 12);
    h.codec = le32(b, 16);
    h.audioStart = le32(b, 20);
    h.audioSize = le32(b, 24);
    h.videoStart = le32(b, 28);
    h.videoSize = le32(b, 32);
    const int headerLength[] = {36, 40, 48, 48, 52};
    ASSERT_GE(b.size(), static_cast<std::size_t>(headerLength[h.version]));
    // From version 2 on the GOP fields sit at 36 and 40 and push the pixel format to 44; version 1
    // has it at 36, and version 0 has none.
    if (h.version >= 2) {
        h.gopStart = le32(b, 36);
        h.gopSize = le32(b, 40);
        h.pixel = le32(b, 44);
    } else if (h.version == 1) {
        h.pixel = le32(b, 36);
    }
    if (h.version == 4)
        h.thumbTag = std::string(b.begin() + 48, b.begin() + 52) == "THM0";

    // Blocks follow each other without gaps and the file ends with the last one.
    const std::int64_t thumbBytes = h.version == 4 ? 98304 : 0;
    // For version 4 this is 52 + 98304 = 98356.
    EXPECT_EQ(h.audioStart, headerLength[h.version] + thumbBytes);
    EXPECT_EQ(h.videoStart, h.audioStart + h.audioSize);
    std::int64_t end = h.videoStart + h.videoSize;
    if (h.version >= 2) {
        EXPECT_EQ(h.gopStart, end);
        EXPECT_GT(h.gopSize, 0);
        // A GOP record is two 32-bit numbers, eight bytes.
        EXPECT_EQ(h.gopSize % 8, 0);
        end = h.gopStart + h.gopSize;
    }
    // An ASSERT, because the code below cuts the blocks out of b by these numbers.
    ASSERT_EQ(static_cast<std::int64_t>(b.size()), end);
    EXPECT_EQ(h.thumbTag, h.version == 4);
    if (h.version >= 1) {
        EXPECT_EQ(h.pixel, e.pixel);
    }
    EXPECT_GE(h.fps, 1);
    EXPECT_LE(h.fps, 24);
    if (e.fps) {
        EXPECT_EQ(h.fps, e.fps);
    }
    EXPECT_EQ(h.rate, e.rate);
    // Anything other than mp2 and vorbis counts as GSM with code 1, which is also the number of
    // channels compared further down.
    const std::int64_t codecCode = e.codec == "mp2" ? 0 : e.codec == "vorbis" ? 3 : 1;
    EXPECT_EQ(h.codec, codecCode);

    testenv::TempDir dir;
    const std::string audioFile = dir.file(e.codec == "mp2" ? "a.mp2" : e.codec == "vorbis" ? "a.ogg" : "a.wav");
    const std::string videoFile = dir.file("v.m1v");
    writeRange(audioFile, b, h.audioStart, h.audioSize);
    writeRange(videoFile, b, h.videoStart, h.videoSize);

    Probe video = ffprobe(videoFile);
    EXPECT_EQ(video.codec, "mpeg1video");
    EXPECT_EQ(video.width, 256);
    EXPECT_LE(video.height, 192);
    // MPEG-1 codes pictures in macroblocks of 16 x 16 pixels.
    EXPECT_EQ(video.height % 16, 0);
    if (e.height) {
        EXPECT_EQ(video.height, e.height);
    }

    Probe audio = ffprobe(audioFile);
    EXPECT_EQ(audio.codec, e.codec == "mp2" ? "mp2" : e.codec == "vorbis" ? "vorbis" : "gsm_ms");
    EXPECT_EQ(audio.rate, h.rate);
    EXPECT_EQ(audio.channels, e.codec == "libgsm" ? static_cast<int>(h.codec) : e.channels);

    std::vector<std::uint8_t> stream(b.begin() + h.videoStart, b.begin() + h.videoStart + h.videoSize);
    // In MPEG-1 video, code 00 starts a picture and B3 a sequence header.
    std::vector<std::size_t> pictures = startCodes(stream, 0x00);
    std::vector<std::size_t> sequences = startCodes(stream, 0xB3);
    ASSERT_FALSE(pictures.empty());
    // The header may count one picture fewer than the stream holds.
    EXPECT_TRUE(h.frames == static_cast<std::int64_t>(pictures.size()) ||
                h.frames == static_cast<std::int64_t>(pictures.size()) - 1)
        << h.frames << " frames in the header, " << pictures.size() << " pictures in the stream";
    // The length follows from the pictures and the header's rate: 240 pictures at 24 fps last 10
    // s.
    const double videoSeconds = static_cast<double>(pictures.size()) / static_cast<double>(h.fps);
    EXPECT_NEAR(videoSeconds, e.seconds, 0.5);
    EXPECT_NEAR(audio.duration, videoSeconds, 0.5);

    if (h.version >= 2) {
        std::size_t records = static_cast<std::size_t>(h.gopSize / 8);
        // There is one record for each sequence header in the video.
        EXPECT_EQ(records, sequences.size());
        for (std::size_t r = 0; r < records; ++r) {
            std::int64_t frame = le32(b, static_cast<std::size_t>(h.gopStart) + 8 * r);
            std::int64_t offset = le32(b, static_cast<std::size_t>(h.gopStart) + 8 * r + 4);
            ASSERT_GE(offset, 0);
            // Leaves room for the four bytes of the start code read next.
            ASSERT_LE(offset + 4, h.videoSize);
            const std::uint8_t* at = &stream[static_cast<std::size_t>(offset)];
            EXPECT_TRUE(at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] == 0xB3) << "record " << r;
            // Counts the pictures that start before the offset. With pictures at 30, 500 and 900,
            // a sequence header at 870 belongs to frame 2.
            auto before = std::lower_bound(pictures.begin(), pictures.end(), static_cast<std::size_t>(offset));
            EXPECT_EQ(frame, before - pictures.begin()) << "record " << r;
        }
    }

    if (h.version == 4) {
        std::set<std::uint16_t> values;
        for (std::size_t i = 52; i < 52 + 98304; i += 2) {
            std::uint16_t word = static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
            // Every pixel word has its top bit set. The loop ends at the first one without it, so
            // a bad thumbnail does not report thousands of failures.
            EXPECT_TRUE(word & 0x8000) << "pixel word at " << i;
            values.insert(word);
            if (!(word & 0x8000))
                break;
        }
        if (e.thumbnailVaries) {
            EXPECT_GT(values.size(), 16u) << "the thumbnail looks like a blank picture";
        }
    }
}

}  // namespace

Probe ffprobe(const std::string& file)
{
    testenv::RunResult r = testenv::run({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,width,height,sample_rate,channels:format=duration",
                                         "-of", "default=noprint_wrappers=1", file});
    Probe p;
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // The insert runs first, so a key whose first value is N/A counts as seen and the field
        // keeps its default.
        if (!seen.insert(key).second || value == "N/A")
            continue;  // the first stream counts
        if (key == "codec_name")
            p.codec = value;
        else if (key == "width")
            p.width = std::stoi(value);
        else if (key == "height")
            p.height = std::stoi(value);
        else if (key == "sample_rate")
            p.rate = std::stoi(value);
        else if (key == "channels")
            p.channels = std::stoi(value);
        else if (key == "duration")
            p.duration = std::stod(value);
    }
    return p;
}

// The trace adds the path to every failure reported while checkInto runs.
Header check(const std::string& path, const Expect& expect)
{
    SCOPED_TRACE(path);
    Header h;
    checkInto(path, expect, h);
    return h;
}

std::vector<std::uint8_t> thumbnail(const std::string& path)
{
    std::vector<std::uint8_t> b = testenv::readBytes(path);
    // Only the length is tested, not the magic or the version; a shorter file gives an empty
    // result.
    if (b.size() < 52 + 98304)
        return {};
    return {b.begin() + 52, b.begin() + 52 + 98304};
}

std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Process> childrenOf(pid_t parent)
{
    std::vector<Process> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        // Skips entries that are not processes and processes that ended in the meantime.
        if (!std::getline(in, stat))
            continue;
        // The name stands in parentheses and may contain some itself, so the last closing one ends
        // it: "12 (a) b) S 3" gives "a) b".
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // Skips the parenthesis and the space behind it; the state and the parent's id come next.
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.push_back({static_cast<pid_t>(std::stol(entry.path().filename().string())),
                             stat.substr(open + 1, close - open - 1), state});
    }
    return found;
}

// Looks at direct children only. The state letter tells a running tool from one that ended without
// being waited for, as in "sox (Z)".
std::vector<std::string> toolChildren()
{
    std::vector<std::string> found;
    for (const Process& child : childrenOf(getpid()))
        if (child.comm == "mplayer" || child.comm == "mencoder" || child.comm == "sox" || child.comm == "ffmpeg" ||
            child.comm == "ffprobe")
            found.push_back(child.comm + " (" + child.state + ")");
    return found;
}

// Linux keeps one entry here for each thread of the process, the calling one included.
int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

bool RecordingReporter::show(const std::string& message)
{
    // Stored before the abort is decided, so the message that triggers it is in the list too.
    reports.push_back({message, currProgOverall});
    // An empty abortOn_ never aborts. The tools are noted once, at the first match, and every
    // later call returns true as well.
    if (!aborted && !abortOn_.empty() && message.find(abortOn_) != std::string::npos) {
        aborted = true;
        toolsAtAbort = toolChildren();
    }
    return aborted;
}

}  // namespace dpgcheck
