// The GOP scan of the batch: frame count and GOP table file from the outside
// mpeg_stat tool (a stand-in script on PATH here) or from the built-in scanner.
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "core/Tools.h"
#include "encoder/Encoder.h"
#include "encoder/ProgressReporter.h"
#include "encoder/WorkFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Records what it is told; answers "abort" when asked to.
class RecordingReporter : public ProgressReporter {
public:
    explicit RecordingReporter(bool abort = false) : ProgressReporter(1, 103), abort_(abort) {}
    std::vector<std::string> messages;

protected:
    // Keeps the message before it answers, so a run that is aborted still leaves its message in
    // the list. The answer is the same on each call: with abort_ true, the scan is expected to end
    // in a RuvixError.
    bool show(const std::string& message) override
    {
        messages.push_back(message);
        return abort_;
    }

private:
    bool abort_;
};

// Each value is cut to its low eight bits, so callers keep to 0 to 255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Four GOPs of 80 bytes, each a sequence header and three pictures.
std::vector<std::uint8_t> fourGops()
{
    std::vector<std::uint8_t> stream;
    for (int gop = 0; gop < 4; ++gop) {
        // The sequence header is the start code 00 00 01 B3. It opens the chunk, so a GOP's offset
        // is the offset of its chunk.
        std::vector<std::uint8_t> chunk = bytes({0, 0, 1, 0xB3});
        for (int picture = 0; picture < 3; ++picture) {
            // The filler is 0xFF because a run of zero bytes could join with what follows and look
            // like another start code. After three pictures the chunk holds 4 + 3 * 9 = 31 bytes.
            chunk.resize(chunk.size() + 5, 0xFF);
            auto code = bytes({0, 0, 1, 0});
            chunk.insert(chunk.end(), code.begin(), code.end());
        }
        // Padding to a fixed 80 bytes puts the sequence headers at 0, 80, 160 and 240, the offsets
        // the table tests expect. The stream has 12 pictures in 320 bytes.
        chunk.resize(80, 0xFF);
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    }
    return stream;
}

// Builds one expected table entry of eight bytes: the frame number, then the byte offset, both 32
// bits with the low byte first. record(3, 80) is 03 00 00 00 50 00 00 00.
std::vector<std::uint8_t> record(std::int32_t frame, std::int32_t offset)
{
    std::vector<std::uint8_t> out;
    for (std::int32_t v : {frame, offset})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(v) >> shift) & 0xFF));
    return out;
}

std::vector<std::uint8_t> concatenated(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Gives each test its own temporary folder with a WorkFiles in it, and puts PATH back afterwards.
// Tests fill work_->video(), choose settings.dpg_version and run one of the two scanners, which
// get their reporter through progress_.
class GopScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.other_temporary = dir_.path();
        work_.emplace(dir_.path());
        // getenv returns null when PATH is not set, and a std::string must not be built from null,
        // hence the empty string in that case.
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        work_.reset();
    }

    // A stand-in for the outside tool: prints `output`, writes `statistics`
    // into the file named by its second argument, exits with `status`.
    void installMpegStat(const std::string& output, const std::string& statistics, int status = 0)
    {
        // Both texts go into files that the script copies with cat, so they need no shell quoting.
        // Calling this again overwrites the files, and as PATH is built from savedPath_ each time,
        // it does not grow.
        std::string script = dir_.file("mpeg_stat");
        testenv::writeFile(dir_.file("out.txt"), output);
        testenv::writeFile(dir_.file("stat.txt"), statistics);
        testenv::writeFile(script, "#!/bin/sh\ncat '" + dir_.file("stat.txt") + "' > \"$2\"\ncat '" +
                                       dir_.file("out.txt") + "'\nexit " + std::to_string(status) + "\n");
        // A newly written file is normally not executable, and the search along PATH needs one
        // that is.
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", (dir_.path() + ":" + savedPath_).c_str(), 1);
        ASSERT_EQ(Tools::which("mpeg_stat"), script);
    }

    // Members are destroyed in reverse order, so dir_ stands before work_ to keep the folder in
    // place for as long as the work files are in use.
    testenv::TempDir dir_;
    std::optional<WorkFiles> work_;
    RecordingReporter reporter_;
    // A pointer rather than the reporter itself, so that a test can put another one in its place,
    // as the abort test does.
    ProgressReporter* progress_ = &reporter_;
    Settings settings;
    std::string savedPath_;
};

TEST_F(GopScan, BuiltInScannerCountsPicturesAndWritesTheTable)
{
    testenv::writeBytes(work_->video(), fourGops());
    settings.dpg_version = 3;
    auto [frames, gopBytes] = Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_);
    // 4 GOPs of 3 pictures make 12, so the count is 11.
    EXPECT_EQ(frames, 11);  // the pictures less one
    EXPECT_EQ(gopBytes, 32);
    // Each entry pairs the number of pictures before the GOP with the offset of its sequence
    // header. Four entries of eight bytes give the 32 above.
    EXPECT_EQ(testenv::readBytes(work_->gop()),
              concatenated({record(0, 0), record(3, 80), record(6, 160), record(9, 240)}));
    EXPECT_EQ(reporter_.messages, std::vector<std::string>{"clip.mkv - Generating GOP offsets"});
    EXPECT_EQ(reporter_.getCurrentProgress(), 1);
}

TEST_F(GopScan, VersionsWithoutTableWriteNone)
{
    testenv::writeBytes(work_->video(), fourGops());
    // These versions still get a frame count, but the table size is 0. file_size throws for a
    // missing file, so the check also shows that the empty file is there.
    for (int version : {0, 1}) {
        settings.dpg_version = version;
        auto [frames, gopBytes] = Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_);
        EXPECT_EQ(frames, 11);
        EXPECT_EQ(gopBytes, 0);
        EXPECT_EQ(fs::file_size(work_->gop()), 0u);
    }
}

// A table file that is gone is made again in the encode's folder.
TEST_F(GopScan, MissingTableFileIsCreatedWhenNeeded)
{
    testenv::writeBytes(work_->video(), fourGops());
    settings.dpg_version = 4;
    for (int run = 0; run < 2; ++run) {
        // The second run removes the table made by the first, so making it anew has to work
        // repeatedly on the same WorkFiles. The path is asked for again after the scan instead of
        // being remembered.
        fs::remove(work_->gop());
        Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_);
        EXPECT_EQ(fs::path(work_->gop()).parent_path(), fs::path(work_->folder()));
        EXPECT_EQ(fs::file_size(work_->gop()), 32u);
    }
}

TEST_F(GopScan, StreamWithoutPicturesIsAClearError)
{
    settings.dpg_version = 3;
    // One stream is empty; the other has a sequence header followed by bytes that form no picture
    // start code. Both leave a count of zero pictures, which must not come back as a frame count
    // of -1.
    for (const auto& content : {std::vector<std::uint8_t>{}, bytes({0, 0, 1, 0xB3, 1, 2, 3})}) {
        testenv::writeBytes(work_->video(), content);
        try {
            Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_);
            FAIL() << "no error";
        } catch (const RuvixError& e) {
            // The message has to name the source that was passed in, since a batch may hold
            // several.
            EXPECT_NE(std::string(e.what()).find("clip.mkv"), std::string::npos) << e.what();
        }
    }
}

TEST_F(GopScan, AbortStopsBeforeTheScan)
{
    RecordingReporter aborting(true);
    progress_ = &aborting;
    testenv::writeBytes(work_->video(), fourGops());
    settings.dpg_version = 3;
    // EXPECT_THROW looks at the type alone, so the inner handler checks the text and throws the
    // same exception on.
    EXPECT_THROW(
        try { Encoder::alternative_mpeg_stat(*work_, "clip.mkv", settings, *progress_); } catch (const RuvixError& e) {
            EXPECT_STREQ(e.what(), "Process aborted by user.");
            throw;
        },
        RuvixError);
    // The stream and version would give 32 bytes of table, so an empty file shows that nothing was
    // written before the abort.
    EXPECT_EQ(fs::file_size(work_->gop()), 0u);
    installMpegStat("frames: 11.\n", "");
    EXPECT_THROW(Encoder::mpeg_stat(*work_, "clip.mkv", settings, *progress_), RuvixError);
}

TEST_F(GopScan, OutsideToolGivesCountAndTable)
{
    // The statistics give sequence positions in bits: 640 / 8 = 80 bytes. Three pictures come
    // before that sequence, so its entry is frame 3 at offset 80. The blank line and the slice
    // line must not disturb the count, nor may "other: 3." be taken for the number of frames.
    installMpegStat("mpeg_stat 2.2\nframes: 11.\nother: 3.\n",
                    "sequence 0\npicture 1\n\npicture 2\npicture 3\nsequence 640\npicture 4\nslice x\n");
    testenv::writeFile(work_->video(), "stream");
    settings.dpg_version = 2;
    auto [frames, gopBytes] = Encoder::mpeg_stat(*work_, "clip.mkv", settings, *progress_);
    EXPECT_EQ(frames, 11);  // as the tool prints it
    EXPECT_EQ(gopBytes, 16);
    EXPECT_EQ(testenv::readBytes(work_->gop()), concatenated({record(0, 0), record(3, 80)}));
    EXPECT_EQ(reporter_.messages, std::vector<std::string>{"clip.mkv - Generating GOP offsets"});

    settings.dpg_version = 1;
    // Emptied by hand, because the 16 bytes of the first run would otherwise still be there and
    // hide whether version 1 writes a table.
    fs::resize_file(work_->gop(), 0);
    EXPECT_EQ(Encoder::mpeg_stat(*work_, "clip.mkv", settings, *progress_), (std::pair<std::int64_t, std::int64_t>{11, 0}));
    EXPECT_EQ(fs::file_size(work_->gop()), 0u);

    settings.dpg_version = 4;
    Encoder::mpeg_stat(*work_, "clip.mkv", settings, *progress_);
    EXPECT_EQ(fs::file_size(work_->gop()), 16u);
}

TEST_F(GopScan, OutsideToolFailureCarriesItsOutput)
{
    struct Case {
        std::string output;
        int status;
    };
    // Two kinds of failure: the tool exits with 2, or it exits with 0 but prints no frame count.
    for (const Case& c : {Case{"cannot read stream\n", 2}, Case{"no count here\n", 0}}) {
        installMpegStat(c.output, "");
        testenv::writeFile(work_->video(), "stream");
        settings.dpg_version = 3;
        try {
            Encoder::mpeg_stat(*work_, "clip.mkv", settings, *progress_);
            FAIL() << "no error";
        } catch (const RuvixError& e) {
            // The whole text is compared, so the tool's output must come through unchanged, with
            // its final line end.
            EXPECT_EQ(std::string(e.what()), "ERROR ON MPEG_STAT\n\n" + c.output);
        }
    }
}

}  // namespace
