// DPG files back into AVI files: a real version-4 file made by the batch,
// hand-made broken and hostile files, aborts, and the checks that stop the job.
#include "common/MediaFixtures.h"
#include "common/MountOrSkip.h"
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "e2e/DpgCheck.h"
#include "encoder/Encoder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;
using dpgcheck::listFolder;
using dpgcheck::RecordingReporter;

namespace {

// Empty until the first suite's setup fills it, then shared by both suites for the rest of the
// run.
std::unique_ptr<testenv::TempDir> fixtures;

// Gives the path only. It dereferences fixtures, so it may be called only after SetUpTestSuite has
// run.
std::string sampleDpg()
{
    return fixtures->file("movie.dpg");
}

// Every stream of an AVI file as "type,codec,rate,channels".
std::vector<std::string> aviStreams(const std::string& file)
{
    testenv::RunResult r = testenv::run({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_type,codec_name,sample_rate,channels", "-of",
                                         "csv=p=0", file});
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> streams;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            streams.push_back(line);
    return streams;
}

// Writes the value lowest byte first: 98356 is 0x00018034 and becomes 34 80 01 00. The cast to
// unsigned comes before the shift, so -1 gives four FF bytes. The vector must already hold the
// bytes at to at + 3.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
}

class Dpg2Avi : public ::testing::Test {
protected:
    // A version-4 file put together here from streams made by ffmpeg, so
    // that these tests do not rest on our own encoder.
    static void SetUpTestSuite()
    {
        // GoogleTest calls this once for Dpg2Avi and again for the derived Dpg2AviHostile; the
        // second call keeps the file already made.
        if (fixtures)
            return;
        fixtures = std::make_unique<testenv::TempDir>();
        std::string video = fixtures->file("v.m1v"), audio = fixtures->file("a.mp2");
        // Two seconds at 15 pictures a second give the 30 frames written into the header below,
        // and the tone has the header's 32000 Hz. MPEG-1 has no standard code for 15 fps, hence
        // the lowered -strict.
        testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:rate=15:size=256x192", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=32000:duration=2", "-map", "0:v", "-c:v", "mpeg1video",
                         "-strict", "-2", "-f", "mpeg1video", video, "-map", "1:a", "-ac", "2", "-c:a", "mp2",
                         "-f", "mp2", audio});
        std::vector<std::uint8_t> v = testenv::readBytes(video), a = testenv::readBytes(audio);
        std::vector<std::uint8_t> dpg(52, 0);
        std::copy_n("DPG4", 4, dpg.begin());
        put32(dpg, 4, 30);
        dpg[9] = 15;
        put32(dpg, 12, 32000);
        put32(dpg, 16, 0);
        // The sound starts behind the 52 header bytes and the 98304 thumbnail bytes, at 98356, the
        // number a test below looks for in the log.
        const std::int32_t audioStart = 52 + 98304;
        put32(dpg, 20, audioStart);
        put32(dpg, 24, static_cast<std::int32_t>(a.size()));
        // The blocks lie back to back: sound, video, GOP records. Each start is the end of the
        // block before, so the order of the inserts below must match these fields.
        put32(dpg, 28, audioStart + static_cast<std::int32_t>(a.size()));
        put32(dpg, 32, static_cast<std::int32_t>(v.size()));
        put32(dpg, 36, audioStart + static_cast<std::int32_t>(a.size() + v.size()));
        put32(dpg, 40, 8);
        put32(dpg, 44, 3);
        std::copy_n("THM0", 4, dpg.begin() + 48);
        // Fills the thumbnail with 256 x 192 = 49152 words of 0x8000, low byte first.
        for (int i = 0; i < 98304 / 2; ++i) {
            dpg.push_back(0x00);
            dpg.push_back(0x80);
        }
        dpg.insert(dpg.end(), a.begin(), a.end());
        dpg.insert(dpg.end(), v.begin(), v.end());
        dpg.resize(dpg.size() + 8, 0);  // one GOP record: frame 0 at offset 0
        testenv::writeBytes(sampleDpg(), dpg);
    }

    // Puts a copy into this test's own folder, as the AVI file is written beside its source. The
    // copy throws if the name is already taken, so call it once for each name.
    std::string copySample(const std::string& name = "movie.dpg")
    {
        std::string target = work_.file(name);
        fs::copy_file(sampleDpg(), target);
        return target;
    }

    // Runs the conversion with the log captured.
    int convert(const std::string& file, ProgressReporter* reporter = nullptr)
    {
        // GoogleTest allows one stderr capture at a time, so every way out of this function has to
        // end it.
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            status = Encoder::encode_Dpg2Avi(Source::file(file), reporter);
        } catch (...) {
            // Ends the capture and keeps the log before the exception goes on, so a test that
            // catches it can still look at log_.
            log_ = testing::internal::GetCapturedStderr();
            throw;
        }
        log_ = testing::internal::GetCapturedStderr();
        return status;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // folder.
    testenv::TempDir work_;
    std::string log_;
    // A name before :: is looked up only among namespaces and types, so the variable fixtures
    // above does not get in the way here.
    Settings settings = fixtures::testSettings();
};

TEST_F(Dpg2Avi, VersionFourFileBecomesAviTwiceUnderFreeNames)
{
    std::string dpg = copySample();
    ASSERT_EQ(convert(dpg), 0) << log_;
    EXPECT_NE(log_.find("DPG2AVI: "), std::string::npos) << log_;
    EXPECT_NE(log_.find("  DPG version 4\n"), std::string::npos) << log_;
    EXPECT_NE(log_.find("  audio start: 98356 length: "), std::string::npos) << log_;
    std::vector<std::string> streams = aviStreams(work_.file("movie.avi"));
    // ffprobe prints the fields in its own order, the codec before the type. A video stream has no
    // sample rate or channels, so its line ends after two fields.
    EXPECT_EQ(streams, (std::vector<std::string>{"mpeg1video,video", "mp2,audio,32000,2"}));

    // The same source again: the first AVI file must stay, and the new one takes the next free
    // name.
    ASSERT_EQ(convert(dpg), 0) << log_;
    EXPECT_EQ(aviStreams(work_.file("movie~1.avi")), streams);
    EXPECT_EQ(listFolder(work_.path()), (std::vector<std::string>{"movie.avi", "movie.dpg", "movie~1.avi"}));
}

TEST_F(Dpg2Avi, ReporterSeesThreeStepsThenTheSecondHalfOfThePercentages)
{
    std::string dpg = copySample();
    RecordingReporter reporter(1, 103);
    ASSERT_EQ(convert(dpg, &reporter), 0) << log_;
    ASSERT_GE(reporter.reports.size(), 4u);
    EXPECT_EQ(reporter.reports[0].message, "movie.dpg - Writing video file");
    EXPECT_EQ(reporter.reports[1].message, "movie.dpg - Writing video file");
    EXPECT_EQ(reporter.reports[2].message, "movie.dpg - Starting encoding process");
    for (std::size_t i = 3; i < reporter.reports.size(); ++i) {
        const std::string& m = reporter.reports[i].message;
        ASSERT_TRUE(m.starts_with("movie.dpg - Encoding in progress: ")) << m;
        // Takes the text after the last space, such as "73%"; stod stops at the percent sign. The
        // values start at 50 because the steps before count as the first half.
        EXPECT_GE(std::stod(m.substr(m.rfind(' ') + 1)), 50.0) << m;
    }
    EXPECT_TRUE(fs::exists(work_.file("movie.avi")));
}

// In a batch a DPG file is converted, not encoded; a failing conversion is
// logged, the batch goes on and fails at its end.
TEST_F(Dpg2Avi, BatchConvertsDpgSourcesAndGoesOnAfterAFailure)
{
    std::string dpg = copySample();
    std::string broken = work_.file("broken.dpg");
    // These 28 bytes have the right magic but are shorter than a version-4 header.
    testenv::writeFile(broken, "DPG4 and then nothing useful");
    testenv::TempDir tmp;
    settings.other_temporary = tmp.path();
    RecordingReporter reporter(2, 104);
    testing::internal::CaptureStderr();
    // The broken file comes first, so the AVI file made from the second one proves that the batch
    // went on. The error is thrown only after both were handled.
    EXPECT_THROW(Encoder::encode_files({Source::parse(broken), Source::parse(dpg)}, settings, &reporter), Encoder::Dpg2AviCheckError);
    log_ = testing::internal::GetCapturedStderr();
    // settings outlives tmp, so it must not go on naming a folder that belongs to this test body.
    settings.other_temporary = testenv::home();
    EXPECT_NE(log_.find("ERROR: " + broken + " is not a valid DPG file:\n"), std::string::npos) << log_;
    EXPECT_EQ(listFolder(work_.path()), (std::vector<std::string>{"broken.dpg", "movie.avi", "movie.dpg"}));
    EXPECT_EQ(reporter.reports.back().message, "movie.dpg - Finishing encoding process");
    // The failed file is counted off as well.
    EXPECT_EQ(reporter.remainFiles, 0);
    EXPECT_EQ(listFolder(tmp.path()), std::vector<std::string>{});
}

// The label becomes part of the test's name, so it has to be unique and made of letters, digits
// and underscores. The bytes come from a function because the parameters are built before
// SetUpTestSuite has made the sample file that most cases start from.
struct HostileCase {
    const char* label;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* reason;
};

// Takes the parameter through WithParamInterface, since Dpg2Avi already brings in ::testing::Test.
class Dpg2AviHostile : public Dpg2Avi, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(Dpg2AviHostile, RefusedWithTheFileNamedAndNothingLeft)
{
    std::string file = work_.file("bad.dpg");
    testenv::writeBytes(file, GetParam().bytes());
    // Bad content gives status 1 and a logged error; only input that cannot be read or a folder
    // that cannot be written raises Dpg2AviCheckError.
    EXPECT_EQ(convert(file), 1);
    std::string expected = "ERROR: " + file + " is not a valid DPG file:\n" + GetParam().reason;
    EXPECT_NE(log_.find(expected), std::string::npos) << log_;
    EXPECT_EQ(listFolder(work_.path()), std::vector<std::string>{"bad.dpg"});
}

// Changes one field and leaves the rest of the sample intact, so a refusal can only come from that
// field.
std::vector<std::uint8_t> withHeaderField(std::size_t at, std::int32_t value)
{
    std::vector<std::uint8_t> b = testenv::readBytes(sampleDpg());
    put32(b, at, value);
    return b;
}

// Offset 20 holds the start of the sound, 24 its length and 32 the length of the video. The huge
// length also tests the sum: 98356 + 0x7FFFFFFF does not fit in 32 signed bits and would turn
// negative there.
INSTANTIATE_TEST_SUITE_P(
    Files, Dpg2AviHostile,
    ::testing::Values(
        HostileCase{"other_magic",
                    [] {
                        // Longer than any header, so the magic is the reason for the refusal and
                        // not the length.
                        std::vector<std::uint8_t> b(100, 0);
                        std::copy_n("DPX1", 4, b.begin());
                        return b;
                    },
                    "No DPG header, starts with DPX1"},
        HostileCase{"empty", [] { return std::vector<std::uint8_t>{}; }, "No DPG header, starts with "},
        HostileCase{"cut_header",
                    [] {
                        std::vector<std::uint8_t> b = testenv::readBytes(sampleDpg());
                        b.resize(30);
                        return b;
                    },
                    "The file ends inside the header"},
        HostileCase{"negative_audio_start", [] { return withHeaderField(20, -4096); },
                    "The audio block lies outside the file"},
        HostileCase{"huge_audio_length", [] { return withHeaderField(24, 0x7FFFFFFF); },
                    "The audio block lies outside the file"},
        HostileCase{"negative_video_length", [] { return withHeaderField(32, -1); },
                    "The video block lies outside the file"},
        HostileCase{"truncated_file",
                    [] {
                        // Cut just behind the sound: the video block is missing.
                        std::vector<std::uint8_t> b = testenv::readBytes(sampleDpg());
                        // Adds the start and length of the sound, from the three low bytes of each
                        // field, which is enough below 16 MiB. The ten bytes kept behind it leave
                        // the sound whole and the video cut.
                        std::size_t audioEnd = (b[20] | b[21] << 8 | b[22] << 16) + (b[24] | b[25] << 8 | b[26] << 16);
                        b.resize(audioEnd + 10);
                        return b;
                    },
                    "The video block lies outside the file"}),
    [](const auto& info) { return std::string(info.param.label); });

// The checks stop the job (the command line ends with status 1; a batch fails).
TEST_F(Dpg2Avi, UnreadableInputIsACheckFailure)
{
    // A folder exists and has the right ending but cannot be read as a file, so testing for
    // existence alone would let it through.
    fs::create_directory(work_.file("folder.dpg"));
    for (std::string input : {work_.file("missing.dpg"), work_.file("folder.dpg")}) {
        try {
            convert(input);
            FAIL() << "no error for " << input;
        } catch (const Encoder::Dpg2AviCheckError& e) {
            std::string expected = "ERROR: The file " + input + " cannot be read";
            EXPECT_EQ(std::string(e.what()), expected);
            EXPECT_NE(log_.find(expected), std::string::npos) << log_;
        }
    }
}

TEST_F(Dpg2Avi, ReadOnlyFolderIsACheckFailureAlsoInABatch)
{
    std::string dpg = copySample();
    // Binds the folder onto itself, which makes it a mount of its own that can turn read-only
    // without touching the file system around it. Permission bits would not do, as root ignores
    // them. The sample has to be copied in before.
    if (::mount(work_.path().c_str(), work_.path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        SKIP_OR_FAIL_MOUNT("bind mount of the output folder");
    // Undoes the mount on every way out, also when the second mount fails. It runs before the
    // fixture removes work_, which could not be emptied while read-only.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{work_.path()};
    // Linux ignores the read-only flag on the first bind, so it takes this second call.
    if (::mount(nullptr, work_.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        SKIP_OR_FAIL_MOUNT("read-only mount of the output folder");

    std::string expected = "ERROR: The folder " + work_.path() + " cannot be written";
    try {
        convert(dpg);
        FAIL() << "no error";
    } catch (const Encoder::Dpg2AviCheckError& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    testenv::TempDir tmp;
    settings.other_temporary = tmp.path();
    RecordingReporter reporter(1, 104);
    testing::internal::CaptureStderr();
    EXPECT_THROW(Encoder::encode_files({Source::parse(dpg)}, settings, &reporter), Encoder::Dpg2AviCheckError);
    // The text is not needed, but the capture has to end.
    testing::internal::GetCapturedStderr();
    settings.other_temporary = testenv::home();
    EXPECT_EQ(listFolder(tmp.path()), std::vector<std::string>{});
    EXPECT_EQ(listFolder(work_.path()), std::vector<std::string>{"movie.dpg"});
}

TEST_F(Dpg2Avi, AbortAtTheFirstStepIsRaisedLaterOnesAreLogged)
{
    std::string dpg = copySample();
    RecordingReporter first(1, 103, "Writing video file");
    EXPECT_THROW(convert(dpg, &first), RuvixError);

    // Each step gets a new reporter, because one that has aborted stays aborted. The same source
    // can be used again since an aborted run leaves nothing behind.
    for (const char* step : {"Starting encoding process", "Encoding in progress"}) {
        RecordingReporter later(1, 103, step);
        // The first report passes; the abort comes at the chosen later one.
        EXPECT_EQ(convert(dpg, &later), 1) << step;
        EXPECT_NE(log_.find("ERROR: Process aborted by user."), std::string::npos) << log_;
        // Finished children that nobody waited for would be listed too, so this also proves that
        // the tools were reaped.
        EXPECT_EQ(dpgcheck::toolChildren(), std::vector<std::string>{});
        EXPECT_EQ(listFolder(work_.path()), std::vector<std::string>{"movie.dpg"}) << step;
    }
}

// Without a reporter nobody watches mencoder's percentages, but its failure
// still makes the conversion fail.
TEST_F(Dpg2Avi, FailedToolIsAFailureEvenWithoutReporter)
{
    // A version-0 file with a 36-byte header and two blocks of noise, 36 to 4035 and 4036 to 8035.
    // The blocks fit the file exactly, so the header checks pass and it is mencoder that fails.
    std::vector<std::uint8_t> b(36 + 8000, 0);
    std::copy_n("DPG0", 4, b.begin());
    // A fixed seed gives the same noise in every run. The top byte is used because the low bits of
    // such a generator repeat after a few steps.
    std::uint32_t x = 7;
    for (std::size_t i = 36; i < b.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = static_cast<std::uint8_t>(x >> 24);
    }
    put32(b, 20, 36);
    put32(b, 24, 4000);
    put32(b, 28, 4036);
    put32(b, 32, 4000);
    std::string file = work_.file("noise.dpg");
    testenv::writeBytes(file, b);
    EXPECT_EQ(convert(file), 1);
    EXPECT_NE(log_.find("ERROR: ERROR ON MENCODER\n\n"), std::string::npos) << log_;
    EXPECT_EQ(listFolder(work_.path()), std::vector<std::string>{"noise.dpg"});
}

}  // namespace
