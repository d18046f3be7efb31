// The Files list as a screen reader reads it: the program runs on its own
// with a private session bus, and a client of the accessibility bus reads the
// list's headers and rows, presses "Start Encoding", follows each row's
// state to its result, then opens the row menu from the keyboard and reads
// its commands.
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Long enough for the client to see the rows change while it runs.
std::string clip(const std::string& path)
{
    testenv::ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:rate=25:size=160x120", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2", "-c:v", "mpeg4", "-c:a", "mp2",
                     path});
    return path;
}

// Runs the bus client on ruvix with args; its JSON answer.
std::string readThroughTheBus(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"dbus-run-session", "--", "/usr/bin/python3",
                                        RUVIX_SOURCE_DIR "/tests/gui/atspi_files_list.py", RUVIX_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    const testenv::RunResult run = testenv::run(command, {"LANGUAGE=en", "NO_AT_BRIDGE="});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.out;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

}  // namespace

TEST(AccessibilityBus, RowsStatesAndResultsAreReadable)
{
    testenv::TempDir dir;
    const std::string a = clip(dir.file("first clip.mkv"));
    const std::string b = clip(dir.file("second.mkv"));
    const std::string answer = readThroughTheBus({"--encode", "--menu", a, b});
    ASSERT_EQ(answer.find("\"error\""), std::string::npos) << answer;
    // The headers, and each row with its name first and its folder after it.
    EXPECT_NE(answer.find(R"("columns": ["Media sources to encode", "Folder", "Indv Settings", "DPG size", "Status"])"),
              std::string::npos)
        << answer;
    // The expected size may be known already or not yet; no status before the batch.
    EXPECT_TRUE(std::regex_search(answer, std::regex(R"(\["first clip\.mkv", "[^"]*", "NO", "(about [0-9.]+ KB)?", ""\])")))
        << answer;
    EXPECT_NE(answer.find("[\"first clip.mkv\", " + quoted(dir.path()) + ", \"NO\", "), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"name\": \"Media sources to encode\""), std::string::npos) << answer;
    // During the batch: waiting, encoding with a percentage; then the file written.
    EXPECT_TRUE(std::regex_search(answer, std::regex(R"("seen": \[\[[^\]]*"Encoding [0-9]+%")"))) << answer;
    EXPECT_NE(answer.find("\"Waiting\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("final": [["first clip.mkv")"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"Done: first clip.dpg\"]"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"Done: second.dpg\"]"), std::string::npos) << answer;
    EXPECT_TRUE(fs::exists(dir.file("first clip.dpg")));
    // Shift+F10 on the first row, done: its commands, each by its name.
    for (const char* command : {"Play DPG", "Open output folder", "Move down", "Delete Media", "Media Info"})
        EXPECT_TRUE(std::regex_search(answer, std::regex(std::string(R"("menu": \[[^\]]*")") + command + "\"")))
            << command << answer;
}
