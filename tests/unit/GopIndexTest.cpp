// Frame counting and the GOP table: the built-in scanner over raw MPEG-1
// streams and the reading of mpeg_stat's output and statistics file.
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "dpg/GopIndex.h"

#include <gtest/gtest.h>

#include <system_error>
#include <utility>


using GopIndex::Record;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A start code is the prefix 00 00 01 and one more byte, which tells a sequence header (B3) from a
// picture (00).
const Bytes kSequence = {0x00, 0x00, 0x01, 0xB3};
const Bytes kPicture = {0x00, 0x00, 0x01, 0x00};

// fillTo is the size of the whole stream afterwards, not the number of bytes to add. It must leave
// room for the code, or resize would cut the code off.
void append(Bytes& out, const Bytes& code, std::size_t fillTo)
{
    out.insert(out.end(), code.begin(), code.end());
    // 0xFF never forms part of a start code.
    out.resize(fillTo, 0xFF);
}

// Groups of 80 bytes: a sequence header followed by three pictures of 19 bytes.
Bytes fourGroups()
{
    Bytes s;
    for (int group = 0; group < 4; ++group) {
        // In the first group the header part ends at 23 and the pictures at 42, 61 and 80, which
        // is where the next group begins.
        std::size_t base = group * 80;
        append(s, kSequence, base + 23);
        for (int pic = 0; pic < 3; ++pic)
            append(s, kPicture, base + 23 + (pic + 1) * 19);
    }
    return s;
}

}  // namespace

TEST(GopIndexTest, SequenceHeadersBecomeRecordsWithThePicturesBeforeThem)
{
    const Bytes stream = fourGroups();
    ASSERT_EQ(stream.size(), 320u);
    auto result = GopIndex::scan(stream, true);
    // Each record holds the number of pictures before the header and the byte offset of its
    // prefix. The three pictures after the last header show only in the total, so the table ends
    // at 9 while 12 are counted.
    EXPECT_EQ(result.records, (std::vector<Record>{{0, 0}, {3, 80}, {6, 160}, {9, 240}}));
    EXPECT_EQ(result.pictures, 12);  // the built-in scanner reports 12 - 1 = 11 frames

    // Without the table the pictures must still be counted.
    auto noTable = GopIndex::scan(stream, false);  // versions 0 and 1
    EXPECT_TRUE(noTable.records.empty());
    EXPECT_EQ(noTable.pictures, 12);
}

TEST(GopIndexTest, StartCodesAreFoundAtAnyPosition)
{
    struct Case {
        const char* name;
        Bytes stream;
        std::int64_t pictures;
        std::vector<Record> records;
    };
    // Offsets point at the first byte of the prefix, so with an extra zero in front the record
    // says 2, not 1. In the case of shared zeros, the 00 that ends a picture code is also the
    // first byte of the next prefix: the codes start at 0, 3 and 6, and a scanner that skipped
    // four bytes after a match would miss the second one.
    const Case cases[] = {
        {"odd offsets", {0xFF, 0, 0, 1, 0xB3, 0xFF, 0xFF, 0, 0, 1, 0, 0xFF, 0, 0, 1, 0xB3}, 1, {{0, 1}, {1, 12}}},
        {"extra zero before the prefix", {0, 0, 0, 0, 1, 0xB3, 0, 0, 0, 1, 0}, 1, {{0, 2}}},
        {"codes sharing a zero byte", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0xB3}, 2, {{2, 6}}},
        {"picture code in the last four bytes", {0xFF, 0, 0, 1, 0}, 1, {}},
        {"prefix cut off at the end", {0, 0, 1, 0xB3, 0xFF, 0, 0, 1}, 0, {{0, 0}}},
        {"other start codes ignored", {0, 0, 1, 0xB8, 0, 0, 1, 0x01, 0, 0, 1, 0xB5}, 0, {}},
        {"one zero and 01 is no prefix", {0xFF, 0, 1, 0, 0x07, 0, 1, 0xB3, 1, 0, 0xB3}, 0, {}},
        {"too short", {0, 0, 1}, 0, {}},
        {"empty", {}, 0, {}},
    };
    for (const Case& c : cases) {
        auto result = GopIndex::scan(c.stream, true);
        EXPECT_EQ(result.pictures, c.pictures) << c.name;
        EXPECT_EQ(result.records, c.records) << c.name;
    }
}

TEST(GopIndexTest, ScanFileMapsTheStream)
{
    testenv::TempDir dir;
    const Bytes stream = fourGroups();
    testenv::writeBytes(dir.file("video.m1v"), stream);
    auto result = GopIndex::scanFile(dir.file("video.m1v"), true);
    EXPECT_EQ(result.pictures, 12);
    EXPECT_EQ(result.records.size(), 4u);

    testenv::writeFile(dir.file("empty.m1v"), "");
    // An empty file is a valid stream without pictures, while a missing file or a folder is an
    // error.
    EXPECT_EQ(GopIndex::scanFile(dir.file("empty.m1v"), true).pictures, 0);
    EXPECT_THROW(GopIndex::scanFile(dir.file("missing.m1v"), true), std::system_error);
    EXPECT_THROW(GopIndex::scanFile(dir.path(), true), std::system_error);
}

TEST(GopIndexTest, StatisticsFileGivesRecords)
{
    // Positions are in bits and records in bytes, so 640 becomes 80. Three lines count as
    // pictures: the first word must be exactly "picture", with leading blanks, a trailing carriage
    // return or further words allowed. Blank lines and other first words are passed over.
    const std::string stats = "sequence 0\n"
                              "picture 1 I\n"
                              "\n"
                              "   \t\n"
                              "picture\r\n"
                              "pictures are not counted\n"
                              "  picture 3 B\n"
                              "gop 12\n"
                              "sequence 640 extra words\r\n";
    EXPECT_EQ(GopIndex::parseStatistics(stats), (std::vector<Record>{{0, 0}, {3, 80}}));
    EXPECT_EQ(GopIndex::parseStatistics("sequence 15"), (std::vector<Record>{{0, 1}}));  // rounded down
    EXPECT_TRUE(GopIndex::parseStatistics("").empty());
}

TEST(GopIndexTest, MalformedStatisticsAreClearErrors)
{
    // A position must be digits only, so even a plus sign is refused. A huge negative number is
    // reported as an invalid line and not as too large, because the sign is what makes it wrong.
    const std::string invalid = "Invalid line in the statistics of mpeg_stat: ";
    // The limit applies to the byte offset, not the bit position: 34359738368 / 8 is 4294967296,
    // the first value that no longer fits in 32 bits.
    const std::string tooLarge = "The video stream is too large for a DPG file";
    const std::pair<const char*, std::string> bad[] = {
        {"sequence\n", invalid + "sequence"},
        {"sequence abc\n", invalid + "sequence abc"},
        {"sequence 12x\n", invalid + "sequence 12x"},
        {"sequence -8\n", invalid + "sequence -8"},
        {"sequence +8\n", invalid + "sequence +8"},
        {"sequence -99999999999999999999999999\n", invalid + "sequence -99999999999999999999999999"},
        {"sequence 99999999999999999999999999\n", tooLarge},
        {"sequence 34359738368\n", tooLarge},  // 2^35 bits: a byte offset beyond 32 bits
    };
    for (const auto& [text, message] : bad) {
        try {
            GopIndex::parseStatistics(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const RuvixError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
    // The bad line comes second here, and the message must quote that line.
    try {
        GopIndex::parseStatistics("picture\nsequence 12x\n");
        ADD_FAILURE() << "accepted a bad position";
    } catch (const RuvixError& e) {
        EXPECT_NE(std::string(e.what()).find("sequence 12x"), std::string::npos) << e.what();
    }
}

TEST(GopIndexTest, FrameCountFromToolOutput)
{
    struct Case {
        std::string output;
        std::int64_t frames;
    };
    // A match needs the lower-case word, a number and a full stop directly after it. "12 ."
    // therefore fails and the search goes on to 7. The result -1 means no usable count, also when
    // the number is too big, which keeps it apart from a real count of 0.
    const Case cases[] = {
        {"Sequence info\nTotal frames: 250. (I 21, P 63, B 166)\n", 250},
        {"frames: 0.", 0},
        {"frames: 12 .\nframes: 7.\n", 7},  // the first place that matches counts
        {"frames: 3.\nframes: 9.\n", 3},
        {"frames: .", -1},
        {"frames: 12", -1},
        {"Frames: 12.", -1},
        {"", -1},
        {"frames: 99999999999999999999999999.", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GopIndex::parseFrameCount(c.output), c.frames) << c.output;
}

TEST(GopIndexTest, RecordsAreLittleEndianPairs)
{
    // Every record takes 8 bytes, the picture count first and then the offset, both with the
    // lowest byte in front: 0x01020304 is written as 4, 3, 2, 1. A count of -1 becomes four FF
    // bytes.
    EXPECT_EQ(GopIndex::encodeRecords({{1, 0x01020304}, {-1, 80}}),
              (Bytes{1, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 80, 0, 0, 0}));
    EXPECT_TRUE(GopIndex::encodeRecords({}).empty());
}
