/*
 * Checks an INI reader and writer by feeding it text or single values and comparing what comes out
 * with fixed strings. raw() shows a value as stored, while get() resolves doubled percent signs
 * and key references, so storage tests use the first and reference tests the second. Text that
 * cannot be read must raise a RuvixError, whose message errorOf() hands to the test. The file
 * tests work in a temporary folder: fileText() loads the text, read() merges it into the parser
 * and writeFile() puts the result on disk.
 */
#include "common/TestEnv.h"
#include "core/IniParser.h"
#include "core/RuvixError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using Keys = std::vector<std::string>;

// The message of the RuvixError that fn throws; fails the test when none comes.
template <typename Fn>
std::string errorOf(Fn fn)
{
    try {
        fn();
    } catch (const RuvixError& e) {
        return e.what();
    }
    // FAIL() cannot be used here, as it returns without a value and this function returns a
    // string. The empty string below lets the test go on to its own comparison.
    ADD_FAILURE() << "no RuvixError";
    return {};
}

TEST(IniParserTest, WritesSectionsKeysAndAnEmptyLineAfterEachSection)
{
    IniParser ini;
    ini.set("GENERAL", "dpg_version", "4");
    ini.set("GENERAL", "other_output", "");
    // A section without keys must survive writing, header and empty line included.
    ini.addSection("EMPTY");
    // Keys are turned to lower case when set; section names are not.
    ini.set("VIDEO", "Video_Width", "256");
    // A line break in a value is written as a new line that starts with a tab, which the reader
    // takes as a continuation.
    ini.set("VIDEO", "note", "first\nsecond");
    EXPECT_EQ(ini.write(), "[GENERAL]\n"
                           "dpg_version = 4\n"
                           "other_output = \n"
                           "\n"
                           "[EMPTY]\n"
                           "\n"
                           "[VIDEO]\n"
                           "video_width = 256\n"
                           "note = first\n"
                           "\tsecond\n"
                           "\n");
}

TEST(IniParserTest, ReadsEveryAcceptedForm)
{
    IniParser ini;
    ini.read("\xEF\xBB\xBF# a comment\r\n"
             "; another\r\n"
             "[ GENERAL ]\r\n"
             "  Dpg_Version:4\r"
             "dpg_quality   =   high  \n"
             "   # an indented comment\n"
             "other_output =\n"
             "subtitles_file = first line\n"
             "   second line\n"
             "\n"
             "\t  third line\n"
             "\n"
             "empty = \n"
             "url = http://host:80/a=b\n"
             "[VIDEO]\n"
             "video_width=320",
             "test.ini");
    EXPECT_EQ(ini.sections(), (Keys{"GENERAL", "VIDEO"}));
    EXPECT_EQ(ini.keys("GENERAL"), (Keys{"dpg_version", "dpg_quality", "other_output",
                                          "subtitles_file", "empty", "url"}));
    EXPECT_EQ(ini.raw("GENERAL", "DPG_VERSION"), "4");
    EXPECT_EQ(ini.raw("GENERAL", "dpg_quality"), "high");
    EXPECT_EQ(ini.raw("GENERAL", "other_output"), "");
    // An empty line between two indented lines belongs to the value, but the one after the last
    // indented line does not.
    EXPECT_EQ(ini.raw("GENERAL", "subtitles_file"), "first line\nsecond line\n\nthird line");
    EXPECT_EQ(ini.raw("GENERAL", "empty"), "");
    // The first separator splits the line; later colons and equals signs are part of the value.
    EXPECT_EQ(ini.raw("GENERAL", "url"), "http://host:80/a=b");
    EXPECT_EQ(ini.raw("VIDEO", "video_width"), "320");
    EXPECT_EQ(ini.origin("GENERAL", "dpg_quality"), "test.ini, line 5");
    EXPECT_FALSE(ini.has("general", "dpg_version"));  // section names keep their case
}

TEST(IniParserTest, ReadingMergesAndKeepsTheFirstOrder)
{
    IniParser ini;
    ini.read("[S]\na = 1\nb = 2\n", "one.ini");
    ini.set("S", "z", "set");
    // "B" meets the existing "b": the value changes to 3, but the key keeps its place. "c" is new
    // and goes to the end, after the "z" that was set in between.
    ini.read("[T]\nx = 1\n[S]\nB = 3\nc = 4\n", "two.ini");
    EXPECT_EQ(ini.sections(), (Keys{"S", "T"}));
    EXPECT_EQ(ini.keys("S"), (Keys{"a", "b", "z", "c"}));
    EXPECT_EQ(ini.raw("S", "a"), "1");
    EXPECT_EQ(ini.raw("S", "b"), "3");
    EXPECT_EQ(ini.raw("S", "z"), "set");
    // The origin moves with the value: in the second text "B = 3" is the fourth line.
    EXPECT_EQ(ini.origin("S", "b"), "two.ini, line 4");
    // A value that was set rather than read has no file and line to name.
    EXPECT_EQ(ini.origin("S", "z"), "");
    // The same section and key again in a later text is a merge, not an error.
    ini.read("[S]\na = 5\n", "three.ini");
    EXPECT_EQ(ini.raw("S", "a"), "5");
}

TEST(IniParserTest, UnreadableTextNamesFileAndLineAndChangesNothing)
{
    struct Case {
        std::string text;
        int line;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"key = 1\n[S]\n", 1, "before the first section"},
        {"# comment\n\n  key = 1\n", 3, "before the first section"},
        {"[S]\na = 1\n[T]\n[S]\n", 4, "[S] occurs twice"},
        {"[S]\nkey = 1\nKEY : 2\n", 3, "\"key\" occurs twice in the section [S]"},
        {"[S]\njust words\n", 2, "neither a section header"},
        {"[S]\n = value\n", 2, "no key"},
        {"[S\n", 1, "square brackets"},
        {"[]\n", 1, "square brackets"},
        {"[S]\na = 1\nb = x\0y\n"s, 3, "NUL byte"},
        {"[S]\n\na = \xff\xfe\n", 3, "not UTF-8"},
        {std::string(100000, 'x') + "\n", 1, "before the first section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        IniParser ini;
        // Gives the parser earlier content, so that the check at the end of the loop can tell an
        // untouched parser from an emptied one.
        ini.read("[S]\nold = kept\n", "first.ini");
        std::string message = errorOf([&] { ini.read(c.text, "/some/test.ini"); });
        // rfind with start 0 can match at the very beginning alone, so this tests that the message
        // starts with file and line.
        EXPECT_EQ(message.rfind("/some/test.ini, line " + std::to_string(c.line) + ": ", 0), 0u)
            << message;
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        // Keeps the message short even for the line of 100000 characters, which must not be quoted
        // in full.
        EXPECT_LT(message.size(), 400u);
        // Several texts have good lines before the bad one, such as "a = 1". Those must not get in
        // either: read() takes a whole text or nothing.
        EXPECT_EQ(ini.write(), "[S]\nold = kept\n\n");
    }
}

TEST(IniParserTest, PercentSignsAndKeyReferences)
{
    IniParser ini;
    // Reading accepts all of these lines, even the references that lead nowhere or in a circle.
    // They fail later, when get() is asked for the value.
    ini.read("[S]\n"
             "folder = /videos\n"
             "Sub = %(FOLDER)s/sub\n"
             "deep = %(sub)s/%(folder)s\n"
             "percent = 100%% sure\n"
             "stray = 50% off\n"
             "missing = %(nothere)s\n"
             "open = %(folder\n"
             "noname = %()s\n"
             "self = %(self)s\n"
             "ping = %(pong)s\n"
             "pong = %(ping)s\n"
             "[T]\n"
             "other = %(folder)s\n",
             "refs.ini");
    EXPECT_EQ(ini.get("S", "sub"), "/videos/sub");
    // References are followed through other references: "sub" becomes /videos/sub, then comes the
    // slash, then /videos with its own slash.
    EXPECT_EQ(ini.get("S", "deep"), "/videos/sub//videos");
    EXPECT_EQ(ini.get("S", "percent"), "100% sure");
    EXPECT_EQ(ini.raw("S", "percent"), "100%% sure");
    // A "%" that is neither doubled nor a key reference (a file edited by
    // hand) stands for itself.
    EXPECT_EQ(ini.get("S", "stray"), "50% off");
    // Without a closing bracket or without a name it is no reference, so the text stays as typed.
    EXPECT_EQ(ini.get("S", "open"), "%(folder");
    EXPECT_EQ(ini.get("S", "noname"), "%()s");

    // A loop is not recognised as such; it ends at the limit of 10 levels, so the message names
    // both possible causes.
    const std::vector<std::pair<std::string, std::string>> errors = {
        {"missing", "refs.ini, line 7: [S] missing: the value \"%(nothere)s\" refers to the key "
                    "\"nothere\""},
        {"self", "more than 10 deep or they form a loop"},
        {"ping", "more than 10 deep or they form a loop"},
    };
    for (const auto& [key, fragment] : errors) {
        std::string message = errorOf([&] { ini.get("S", key); });
        EXPECT_NE(message.find(fragment), std::string::npos) << key << ": " << message;
    }
    // References stay inside their own section.
    EXPECT_NE(errorOf([&] { ini.get("T", "other"); }).find("refers to the key \"folder\""),
              std::string::npos);
}

TEST(IniParserTest, ReferencesThatMultiplyAreRefused)
{
    // Each level repeats the next a thousand times: a billion characters if expanded.
    std::string text = "[S]\n";
    for (char level : {'a', 'b'}) {
        text += std::string(1, level) + " = ";
        for (int i = 0; i < 1000; ++i)
            text += std::string("%(") + static_cast<char>(level + 1) + ")s";
        text += "\n";
    }
    text += "c = " + std::string(1000, 'x') + "\n";
    IniParser ini;
    ini.read(text, "bomb.ini");
    // The references go just two levels deep, so the depth limit does not help here. The length of
    // the expanded text needs a limit of its own.
    EXPECT_NE(errorOf([&] { ini.get("S", "a"); }).find("grows too long"), std::string::npos);
}

TEST(IniParserTest, SetRefusesAStrayPercentSign)
{
    IniParser ini;
    std::string message = errorOf([&] { ini.set("GENERAL", "other_output", "/home/ü/100%"); });
    EXPECT_NE(message.find("\"/home/ü/100%\""), std::string::npos) << message;
    // The position counts characters from 1, not bytes: the percent sign is the 12th character but
    // the 13th byte, as ü takes two bytes in UTF-8.
    EXPECT_NE(message.find("character 12"), std::string::npos) << message;
    // The value is checked before anything is stored, so a refused call does not even leave an
    // empty section.
    EXPECT_FALSE(ini.hasSection("GENERAL"));

    // A doubled sign and a well-formed reference are accepted. The key referred to need not exist
    // yet, as it does not here.
    ini.set("GENERAL", "other_output", "/home/100%%/%(other_temporary)s");
    EXPECT_EQ(ini.raw("GENERAL", "other_output"), "/home/100%%/%(other_temporary)s");
}

TEST(IniParserTest, WrittenTextReadsBackUnchanged)
{
    IniParser ini;
    // Values that could be mistaken for syntax when read back: separators, section headers, an
    // empty line in the middle and an empty first line.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"empty", ""},
        {"separators", "a = b : c"},
        {"brackets", "[NOT A SECTION]"},
        {"lines", "one\n\n[two]\nthree"},
        {"leading", "\nafter an empty first line"},
        {"unicode", "Läge – 日本"},
    };
    for (const auto& [key, value] : values)
        ini.set("S", key, value);
    IniParser back;
    back.read(ini.write(), "back.ini");
    for (const auto& [key, value] : values)
        EXPECT_EQ(back.raw("S", key), value) << key;
    EXPECT_EQ(back.write(), ini.write());

    // Carriage returns in a value cannot break the file: they become line ends.
    ini.set("S", "returns", "a\rb\r\nc");
    IniParser again;
    again.read(ini.write(), "again.ini");
    // CR LF counts as one line end, so no empty line appears between b and c.
    EXPECT_EQ(again.raw("S", "returns"), "a\nb\nc");
}

TEST(IniParserTest, FilesThatAreNotReadable)
{
    testenv::TempDir dir;
    // A missing file is an ordinary answer without a value, unlike the cases below, which throw.
    EXPECT_EQ(IniParser::fileText(dir.file("missing.ini")), std::nullopt);
    EXPECT_EQ(errorOf([&] { IniParser::fileText(dir.path()); }), dir.path() + " is not a regular file");
    // A named pipe in a file's place is refused, not waited on.
    ASSERT_EQ(mkfifo(dir.file("pipe.ini").c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { IniParser::fileText(dir.file("pipe.ini")); }),
              dir.file("pipe.ini") + " is not a regular file");
    std::filesystem::create_symlink(dir.file("nowhere.ini"), dir.file("link.ini"));
    // A link without a target is told apart from a missing file, though opening either fails in
    // the same way.
    EXPECT_EQ(errorOf([&] { IniParser::fileText(dir.file("link.ini")); }),
              dir.file("link.ini") + " is a link to a file that does not exist");

    const std::string huge = dir.file("huge.ini");
    testenv::writeFile(huge, "[S]\n");
    // truncate lengthens the file to one byte over the limit without the test having to write that
    // much data.
    ASSERT_EQ(truncate(huge.c_str(), IniParser::kMaxFileSize + 1), 0);
    std::string message = errorOf([&] { IniParser::fileText(huge); });
    EXPECT_NE(message.find(huge), std::string::npos) << message;

    const std::string longLine = dir.file("long.ini");
    // One line of 1048576 characters is long but allowed: the limit is on the file, not on the
    // line.
    testenv::writeFile(longLine, "[S]\nkey = " + std::string(1 << 20, 'v') + "\n");
    IniParser ini;
    ini.read(IniParser::fileText(longLine).value(), longLine);
    EXPECT_EQ(ini.raw("S", "key").size(), std::size_t{1} << 20);

    // A failure of the system itself, here a missing folder, comes as std::system_error and not as
    // RuvixError.
    EXPECT_THROW(ini.writeFile(dir.file("no/such/folder.ini")), std::system_error);
    // The writer refuses what the reader refuses, without opening it.
    EXPECT_EQ(errorOf([&] { ini.writeFile(dir.file("pipe.ini")); }), dir.file("pipe.ini") + " is not a regular file");
    EXPECT_EQ(errorOf([&] { ini.writeFile(dir.path()); }), dir.path() + " is not a regular file");
}

// Only what cannot be read is left out; the rest is merged, each left-out
// line reported in the form read() would throw.
TEST(IniParserTest, ReadingWhatCanBeReadLeavesOutOnlyTheBadLines)
{
    IniParser ini;
    ini.read("[S]\nold = kept\n", "first.ini");
    // "A = 2" repeats "a", so the first value stays, together with its continuation line. The
    // second [S] header is reported too, yet "d = 4" below it still goes into S.
    const std::vector<std::string> problems = ini.readWhatCan(
        "stray = 1\n[S]\na = 1\n  more\nA = 2\njust words\n[T]\nb = \xff\nc = 3\n[S]\nd = 4\n", "/f.ini");
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "/f.ini, line 1: the line comes before the first section header",
                            "/f.ini, line 5: the key \"a\" occurs twice in the section [S]",
                            "/f.ini, line 6: the line is neither a section header, a key with its value nor a comment",
                            "/f.ini, line 8: the line is not UTF-8 text",
                            "/f.ini, line 10: the section [S] occurs twice in the file",
                        }));
    EXPECT_EQ(ini.write(), "[S]\nold = kept\na = 1\n\tmore\nd = 4\n\n[T]\nc = 3\n\n");
}

// Written files replace the old one whole; a link is followed, its target replaced.
TEST(IniParserTest, WritingReplacesTheFileWholeAndFollowsLinks)
{
    testenv::TempDir dir;
    IniParser ini;
    ini.set("S", "a", "1");
    // The old content is far longer than the new, so any rest of it left behind would show in the
    // comparison.
    testenv::writeFile(dir.file("real.ini"), std::string(10000, 'o'));
    ::chmod(dir.file("real.ini").c_str(), 0640);
    // The target is relative to the link's own folder, so the writer must not look for it in the
    // current directory.
    std::filesystem::create_symlink("real.ini", dir.file("link.ini"));
    ini.writeFile(dir.file("link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
    EXPECT_EQ(testenv::readFile(dir.file("real.ini")), "[S]\na = 1\n\n");
    // The mode set on the old file has to pass to the new one, or each save would change who may
    // read it.
    EXPECT_EQ(std::filesystem::status(dir.file("real.ini")).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The two entries are real.ini and link.ini.
    EXPECT_EQ(entries, 2u);  // no temporary file left
}

}  // namespace
