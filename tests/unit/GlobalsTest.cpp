/*
 * Checks the helpers that the rest of the program leans on: centred text, program lookup on PATH,
 * joining files, creating folders, the icon folder, text decoding and the log. Tests that depend
 * on the environment change it through a guard object, which puts the old value back when its
 * scope ends. Tests that need files work in temporary folders of their own. The log tests capture
 * stderr first, write through the log, and compare the captured text only after all writing has
 * ended.
 */
#include "StderrCapture.h"
#include "common/TestEnv.h"
#include "core/FileOperations.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "core/Tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope ("unset" when value is empty optional).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv or unsetenv below.
        if (const char* old = std::getenv(name))
            old_ = old;
        // An empty string still sets the variable, to an empty value; only an empty optional
        // removes it. The PATH test needs both states.
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that did not exist before is removed again, not left behind as an empty one.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // Not copyable, since each copy would restore the variable again at the end of its own life.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Temporary files go to a folder of the test's own.
class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override { settings.other_temporary = tmp_.path(); }
    Settings settings;
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp_.path()))
            names.push_back(e.path().string());
        return names;
    }

    testenv::TempDir tmp_;
};

TEST(FillStringTest, CentresInBlanksWithTheOddBlankInFront)
{
    // "VIDEO" in 10 places leaves 5 blanks, 3 in front and 2 behind. Text that already fills the
    // length, or is longer, comes back uncut.
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"MAIN", 10, "   MAIN   "},
        {"VIDEO", 10, "   VIDEO  "},
        {"A", 4, "  A "},
        {"", 3, "   "},
        {"SUBTITLES!", 10, "SUBTITLES!"},
        {"MUCH LONGER TEXT", 10, "MUCH LONGER TEXT"},
    };
    for (const auto& [text, length, expected] : cases)
        EXPECT_EQ(Text::fillString(text, length), expected) << text;
}

TEST(WhichTest, WithoutPathTheDefaultSearchPathIsUsed)
{
    // PATH missing and PATH empty must give the same result.
    for (std::optional<std::string> path : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env("PATH", path);
        std::string sh = Tools::which("sh");
        EXPECT_TRUE(sh == "/bin/sh" || sh == "/usr/bin/sh") << sh;
        EXPECT_EQ(Tools::which("no-such-program-here"), "");
    }
}

TEST(WhichTest, OnlyFilesWithExecuteAccessCount)
{
    testenv::TempDir first, second;
    // The permissions replace those the new file got, so the umask has no say in whether it is
    // executable.
    auto make = [](const std::string& path, fs::perms perms) {
        testenv::writeFile(path, "#!/bin/sh\n");
        fs::permissions(path, perms);
    };
    // This folder comes first in PATH, so the lookup has to pass over the unusable file and go on
    // to the second folder.
    make(first.file("tool"), fs::perms::owner_read | fs::perms::owner_write);  // not executable
    make(second.file("tool"), fs::perms::owner_all);
    fs::create_directory(first.file("folder"));
    ScopedEnv env("PATH", first.path() + ":" + second.path());

    EXPECT_EQ(Tools::which("tool"), second.file("tool"));
    EXPECT_EQ(Tools::which("folder"), "");
    // A name with a folder part is taken as it stands.
    EXPECT_EQ(Tools::which(second.file("tool")), second.file("tool"));
    // Empty although the second folder holds a usable "tool": a full path does not fall back to a
    // search by its last part.
    EXPECT_EQ(Tools::which(first.file("tool")), "");
    // A relative folder part is also looked for below each folder of the list.
    fs::create_directory(second.file("sub"));
    make(second.file("sub/tool"), fs::perms::owner_all);
    EXPECT_EQ(Tools::which("sub/tool"), second.file("sub/tool"));
}

TEST_F(GlobalsTest, ConcatJoinsFilesByteForByte)
{
    // The fixed seed makes the same bytes on every run.
    std::mt19937 random(7);
    std::string big(3 << 20, '\0');
    for (char& c : big)
        c = static_cast<char>(random());
    // The length 9 is needed because the text holds a zero byte, where a plain literal would end.
    // The empty part checks that a file without content adds nothing and does not end the joining.
    const std::vector<std::string> parts = {std::string("head\0er\r\n", 9), "", big, "tail"};
    std::vector<std::string> files;
    std::string expected;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        files.push_back(tmp_.file("part" + std::to_string(i)));
        testenv::writeFile(files.back(), parts[i]);
        expected += parts[i];
    }
    const std::string out = tmp_.file("out");
    testenv::writeFile(out, std::string(5 << 20, 'x'));  // longer than the result: truncated
    FileOperations::concat(out, files);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(testenv::readFile(out) == expected);

    try {
        // The first input exists and the second does not, so the error must name the file that
        // failed and carry its system code.
        FileOperations::concat(out, {files[0], tmp_.file("missing")});
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_NE(std::string(e.what()).find(tmp_.file("missing")), std::string::npos);
    }
}

TEST_F(GlobalsTest, DebugWritesWholeLinesFromManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::set<std::string> expected;
    auto lineOf = [](int t, int i) {
        // Thread and line number make each line unique, and the filling of at least 500 letters
        // differs in length, so pieces of two mixed lines do not pass for a whole one.
        return "ENCODE AUDIO: thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
               std::string(500 + (t * 131 + i) % 3000, static_cast<char>('a' + t));
    };
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLines; ++i)
            expected.insert(lineOf(t, i));
    StderrCapture log;
    {
        // The inner scope joins the threads: jthread waits in its destructor, so every line is
        // written before the captured text is read.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i)
                    Log::debug(lineOf(t, i));
            });
    }
    std::istringstream in(log.text());
    std::set<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        ASSERT_TRUE(expected.count(line)) << "torn line: " << line.substr(0, 60);
        seen.insert(line);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(GlobalsTest, CreateFolderMakesEveryLevel)
{
    const std::string deep = tmp_.file("a/b/c");
    FileOperations::CreateFolder(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    // A folder that is already there is no error, but a regular file in the place of a parent
    // folder is.
    EXPECT_NO_THROW(FileOperations::CreateFolder(deep));
    testenv::writeFile(tmp_.file("file"), "");
    EXPECT_THROW(FileOperations::CreateFolder(tmp_.file("file/sub")), std::system_error);
}

TEST(GlobalsServicesTest, IconFolderAndTextConversions)
{
    {
        ScopedEnv env("RUVIX_ICONS", std::string("/my/icons"));
        EXPECT_EQ(Paths::getIconDir(), "/my/icons");
    }
    {
        // An empty value counts as not set, so the default folder, ending in ruvix/icons, is used.
        ScopedEnv env("RUVIX_ICONS", std::string(""));
        EXPECT_EQ(fs::path(Paths::getIconDir()).filename(), "icons");
        EXPECT_EQ(fs::path(Paths::getIconDir()).parent_path().filename(), "ruvix");
    }
    EXPECT_EQ(Text::Decode("Läge"), "Läge");
    // A lone E9 byte is not valid UTF-8; it becomes U+FFFD, which is the three bytes EF BF BD.
    EXPECT_EQ(Text::Decode("caf\xe9.avi"), "caf\xef\xbf\xbd.avi");  // replaced, not dropped
}

}  // namespace

// The console's progress line stays at the bottom of the terminal: log lines
// and messages are written above it, and it comes back after each of them.
TEST(Globals, LogLinesAndMessagesPassAboveTheStatusLine)
{
    // The two streams are captured apart because the status line and log lines go to stderr while
    // messages go to stdout.
    StderrCapture err;
    ::testing::internal::CaptureStdout();
    Log::debug("before");
    Log::showStatusLine("clip  50%");
    Log::debug("a log line");
    Log::printLine("a message");
    Log::showStatusLine("clip  60%");
    Log::endStatusLine();
    Log::endStatusLine();  // nothing left to end
    Log::debug("after");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Back to the first column, then clear to the end of the line.
    const std::string erase = "\r\033[K";
    // The second "clip  50%" follows the log line and the third follows the message, whose own
    // text is only in stdout. Ending the status line adds one line break, and the second call adds
    // nothing.
    EXPECT_EQ(err.text(), "before\n" + erase + "clip  50%" + erase + "a log line\nclip  50%" + erase + "clip  50%" +
                              erase + "clip  60%\nafter\n");
    EXPECT_EQ(out, "a message\n");
}
