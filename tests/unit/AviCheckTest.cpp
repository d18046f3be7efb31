// Telling a whole AVI file from one cut short, and the numbers read from the
// tools' output that the checks compare.
#include "common/TestEnv.h"
#include "encoder/AudioEncoder.h"
#include "encoder/AviCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Appends value with its lowest byte first, the byte order of RIFF files: 0x10 becomes 10 00 00
// 00.
void put32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The size field leaves out the pad byte that keeps chunks at even positions. "abc" is recorded as
// 3 bytes but takes 12 in the file: 4 for the id, 4 for the size, 3 of data and 1 of padding.
std::string chunk(const std::string& id, const std::string& data)
{
    std::string out = id;
    put32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() & 1)
        out.push_back('\0');
    return out;
}

// The list type belongs to the data, so its four bytes count in the size.
std::string list(const std::string& type, const std::string& children)
{
    return chunk("LIST", type + children);
}

// A small AVI file: `frames` video frames of 3 bytes (an odd size, so that
// the pad bytes count) and one sound chunk, with the main header and the index.
std::string smallAvi(std::uint32_t frames, std::uint32_t headerFrames, bool withIndex = true)
{
    std::string avih(56, '\0');
    std::string count;
    put32(count, headerFrames);
    // Byte 16 of the main header holds the total number of frames; the other fields stay zero.
    avih.replace(16, 4, count);
    std::string movi, index;
    for (std::uint32_t i = 0; i < frames; ++i) {
        movi += chunk("00dc", "abc");
        // An index entry has 16 bytes: id, flags, offset and size. The offsets are left at 0, so a
        // reader that checked them would reject this file.
        index += "00dc";
        put32(index, 0x10);
        put32(index, 0);
        put32(index, 3);
    }
    movi += chunk("01wb", "sound");
    // The sound chunk has an entry too, so a correct count of video frames must pick entries by
    // id: five frames give six entries.
    index += "01wb";
    put32(index, 0);
    put32(index, 0);
    put32(index, 5);
    std::string body = "AVI " + list("hdrl", chunk("avih", avih)) + list("movi", movi);
    if (withIndex)
        body += chunk("idx1", index);
    return chunk("RIFF", body);
}

}  // namespace

TEST(AviCheck, WholeAndCutShortFiles)
{
    testenv::TempDir dir;
    const std::string whole = smallAvi(5, 5);
    struct Case {
        std::string label;
        std::string bytes;
        bool whole;
        std::int64_t indexed;
    };
    // The whole file has 278 bytes. Losing 10 cuts into the last index entry, and half of it, 139,
    // ends inside the fourth frame. The WAVE case gives its length because the text contains zero
    // bytes. The frame in the AVIX part is not in the index, so the count stays 5.
    const std::vector<Case> cases = {
        {"whole", whole, true, 5},
        {"cut in the index", whole.substr(0, whole.size() - 10), false, 0},
        {"cut in the frames", whole.substr(0, whole.size() / 2), false, 0},
        {"only the header", whole.substr(0, 8), false, 0},
        {"no index", smallAvi(5, 5, false), false, 0},
        {"trailing bytes", whole + "xx", false, 0},
        {"not an AVI file", std::string("RIFF\x04\0\0\0WAVE", 12), false, 0},
        {"empty", "", false, 0},
        {"a second part", whole + chunk("RIFF", "AVIX" + list("movi", chunk("00dc", "abc"))), true, 5},
        {"a foreign second part", whole + chunk("RIFF", "WAVE"), false, 0},
    };
    for (const Case& c : cases) {
        std::string file = dir.file("test.avi");
        testenv::writeFile(file, c.bytes);
        Encoder::AviLayout layout = Encoder::readAviLayout(file);
        EXPECT_EQ(layout.whole, c.whole) << c.label;
        // For a file that is not whole, the frame counts are not compared, so the 0 in those cases
        // has no meaning.
        if (c.whole) {
            EXPECT_EQ(layout.indexedVideoFrames, c.indexed) << c.label;
            EXPECT_EQ(layout.headerFrames, 5) << c.label;
            EXPECT_EQ(layout.onePart, c.label == "whole") << c.label;
        }
    }
}

// Here 0 is a real count, an encode that wrote no frame, while -1 means that no count could be
// read.
TEST(AviCheck, FramesReportedByMencoder)
{
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"Writing index...\nVideo stream:  455.445 kbit/s  (56930 B/s)  size: 223927 bytes  3.933 secs  59 frames\n"
         "\nAudio stream:  128.000 kbit/s  (16000 B/s)  size: 65088 bytes  4.068 secs\n",
         59},
        {"Video stream: 1 kbit/s size: 0 bytes 0.000 secs 0 frames", 0},
        {"no such line\n", -1},
        {"Video stream: garbage frames\n", -1},
    };
    for (const auto& [output, frames] : cases)
        EXPECT_EQ(Encoder::reportedVideoFrames(output), frames) << output;
}

TEST(AviCheck, LengthFromTheIdentifyProbe)
{
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"ID_LENGTH=10.00\n", 10.0},
        {"ID_LENGTH=0.00\nID_LENGTH=2.50\n", 2.5},
        {"ID_LENGTH=2.50\nID_LENGTH=0.00\n", std::nullopt},
        {"ID_LENGTH=abc\n", std::nullopt},
        {"ID_LENGTH=-3\n", std::nullopt},
        {"ID_LENGTH=\n", std::nullopt},
        {"ID_VIDEO_WIDTH=320\n", std::nullopt},
    };
    for (const auto& [output, length] : cases)
        EXPECT_EQ(Encoder::probeLength(output), length) << output;
}
