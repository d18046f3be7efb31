// Media sources read once where they enter: what each kind of text is, what
// the tools, the messages and the output name get from it, and the texts that
// are refused.
#include "common/TestEnv.h"
#include "core/RuvixError.h"
#include "core/Source.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;
using Chapters = std::optional<std::pair<int, int>>;

// One row of the table below. The members with default values describe discs; a file leaves them
// at 0, empty and "".
struct ParseCase {
    std::string text;
    Source::Kind kind;
    std::string display;
    // Each element is one argument, so a path with a space stays whole while a disc text is split
    // into its words.
    Args arguments;  // for a relative file: the path under the working folder
    std::string stem;
    int number = 0;
    Chapters chapters;
    std::string device;
};

// The expected path is built from the folder the test runs in, because a relative file is handed
// to the tools as an absolute path. That also keeps a name such as "-v.avi" from looking like an
// option.
std::string underCwd(const std::string& name)
{
    return (fs::current_path() / name).string();
}

}  // namespace

TEST(Source, ReadsEveryKindOfText)
{
    using K = Source::Kind;
    const std::vector<ParseCase> cases = {
        {"/films/a b.mkv", K::File, "a b.mkv", {"/films/a b.mkv"}, "a b", 0, std::nullopt, ""},
        {"/films/c:d.avi", K::File, "c:d.avi", {"/films/c:d.avi"}, "c:d", 0, std::nullopt, ""},
        {"/films/my dvd://1 rip.mp4", K::File, "1 rip.mp4", {"/films/my dvd://1 rip.mp4"}, "1 rip", 0, std::nullopt, ""},
        {"dvd_rip.mkv", K::File, "dvd_rip.mkv", {underCwd("dvd_rip.mkv")}, "dvd_rip", 0, std::nullopt, ""},
        {"sub/dvd://1.mkv", K::File, "1.mkv", {underCwd("sub/dvd://1.mkv")}, "1", 0, std::nullopt, ""},
        {"-v.avi", K::File, "-v.avi", {underCwd("-v.avi")}, "-v", 0, std::nullopt, ""},
        {"dvd://3 -dvd-device /dev/dvd", K::Dvd, "dvd://3 -dvd-device /dev/dvd",
         {"dvd://3", "-dvd-device", "/dev/dvd"}, "dvd_3_devdvd", 3, std::nullopt, "/dev/dvd"},
        {"dvd://1 -chapter 2-5 -dvd-device /dev/sr1", K::Dvd, "dvd://1 -chapter 2-5 -dvd-device /dev/sr1",
         {"dvd://1", "-chapter", "2-5", "-dvd-device", "/dev/sr1"}, "dvd_1_2-5_devsr1", 1, std::make_pair(2, 5),
         "/dev/sr1"},
        {"dvd://2 -chapter 4 -dvd-device D:", K::Dvd, "dvd://2 -chapter 4 -dvd-device D:",
         {"dvd://2", "-chapter", "4", "-dvd-device", "D:"}, "dvd_2_4_D", 2, std::make_pair(4, 4), "D:"},
        {"dvd://1 -chapter 2-5", K::Dvd, "dvd://1 -chapter 2-5", {"dvd://1", "-chapter", "2-5"}, "dvd_1_2-5", 1,
         std::make_pair(2, 5), ""},
        {"dvd://1", K::Dvd, "dvd://1", {"dvd://1"}, "dvd_1_dvd1", 1, std::nullopt, ""},
        {"vcd://2 -cdrom-device /dev/cdrom", K::Vcd, "vcd://2 -cdrom-device /dev/cdrom",
         {"vcd://2", "-cdrom-device", "/dev/cdrom"}, "vcd_2_devcdrom", 2, std::nullopt, "/dev/cdrom"},
        {"vcd://1 -cdrom-device ../../..", K::Vcd, "vcd://1 -cdrom-device ../../..",
         {"vcd://1", "-cdrom-device", "../../.."}, "vcd_1_......", 1, std::nullopt, "../../.."},
    };
    for (const ParseCase& c : cases) {
        // Adds the text to the failure messages, since every row runs through the same checks.
        SCOPED_TRACE(c.text);
        const Source source = Source::parse(c.text);
        EXPECT_EQ(source.kind(), c.kind);
        EXPECT_EQ(source.isDisc(), c.kind != K::File);
        EXPECT_EQ(source.text(), c.text);  // kept as given, for the list and the per-media file
        EXPECT_EQ(source.displayName(), c.display);
        EXPECT_EQ(source.arguments(), c.arguments);
        EXPECT_EQ(source.outputStem(), c.stem);
        EXPECT_EQ(source.number(), c.number);
        EXPECT_EQ(source.chapters(), c.chapters);
        EXPECT_EQ(source.device(), c.device);
        // For a file the path is its single argument; a disc has no path and gives an empty
        // string.
        EXPECT_EQ(source.path(), c.kind == K::File ? c.arguments.front() : std::string());
        // Parsing the kept text again must give an equal value, so a source can be stored as text
        // and read back.
        EXPECT_EQ(Source::parse(source.text()), source);
    }
    // The locator leaves out the chapter and device options, and for a file it is the plain name.
    EXPECT_EQ(Source::parse("dvd://3 -chapter 2-5 -dvd-device /dev/dvd").locator(), "dvd://3");
    EXPECT_EQ(Source::parse("/films/a b.mkv").locator(), "a b.mkv");
    EXPECT_EQ(Source::parse("/films/a b.mkv").folder(), "/films");
    EXPECT_EQ(Source::parse("dvd://3 -dvd-device /dev/dvd").folder(), "");
}

// A text that starts like a disc but breaks its form must be refused and not fall back to being a
// file. The form is strict: a plain number, chapters only for a DVD and before the device, the
// device option of that kind, given once, with a value free of blanks, and nothing after it.
TEST(Source, RefusesDiscTextsOfAnotherForm)
{
    for (const std::string text :
         {"dvd://", "vcd://", "dvd://x -dvd-device /dev/dvd", "dvd://-1 -dvd-device /dev/dvd",
          "dvd://../../etc/passwd -dvd-device /dev/dvd", "dvd://..\\..\\x -dvd-device ..\\..", "vcd://..",
          "dvd://1 -chapter ../../../x -dvd-device /dev/dvd", "dvd://1 -chapter x-2 -dvd-device /dev/dvd",
          "dvd://1 -dvd-device", "dvd://1 -dvd-device /media/my disc",
          "dvd://1 -dvd-device /dev/dvd -chapter 2-3", "dvd://1 -cdrom-device /dev/cdrom",
          "vcd://2 -chapter 1-2 -cdrom-device /dev/cdrom", "vcd://2 -cdrom-device /dev/a -cdrom-device /dev/b",
          "dvd://1 -dvd-device /dev/dvd -vf scale"}) {
        SCOPED_TRACE(text);
        // errorOf turns the exception into its message; the cast only discards the unused result.
        const std::string message = testenv::errorOf([&] { (void)Source::parse(text); });
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message free to change.
        EXPECT_EQ(message.rfind(text + " is not a DVD or VCD source", 0), 0u) << message;
    }
}

// The builders must write the same text form that parse reads, with the chapters before the
// device.
TEST(Source, BuildsDiscSourcesThatReadBack)
{
    // Without a chapter range the -chapter option is left out altogether.
    const Source whole = Source::dvd(3, std::nullopt, "/dev/dvd");
    EXPECT_EQ(whole.text(), "dvd://3 -dvd-device /dev/dvd");
    const Source ranged = Source::dvd(3, std::make_pair(2, 5), "/dev/sr1");
    EXPECT_EQ(ranged.text(), "dvd://3 -chapter 2-5 -dvd-device /dev/sr1");
    EXPECT_EQ(ranged.arguments(), (Args{"dvd://3", "-chapter", "2-5", "-dvd-device", "/dev/sr1"}));
    EXPECT_EQ(ranged.chapters(), std::make_pair(2, 5));
    const Source vcd = Source::vcd(2, "/dev/cdrom");
    EXPECT_EQ(vcd.text(), "vcd://2 -cdrom-device /dev/cdrom");
    EXPECT_EQ(vcd.arguments(), (Args{"vcd://2", "-cdrom-device", "/dev/cdrom"}));
    EXPECT_EQ(vcd.kind(), Source::Kind::Vcd);
}

TEST(Source, DevicesAreTrimmedAndBlanksRefused)
{
    // Tabs and line ends are trimmed as well as spaces, and a device of blanks only becomes empty,
    // which deviceProblem then reports.
    EXPECT_EQ(Source::trimDevice("  /dev/sr0\t\n"), "/dev/sr0");
    EXPECT_EQ(Source::trimDevice("   "), "");
    EXPECT_FALSE(Source::deviceProblem("/dev/sr0"));
    EXPECT_TRUE(Source::deviceProblem(""));
    // A blank inside the name can't be trimmed away. It would split the device in two when the
    // source text is read back.
    EXPECT_TRUE(Source::deviceProblem("/media/my disc"));
}
