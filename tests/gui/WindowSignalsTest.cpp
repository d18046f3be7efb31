// SIGTERM, SIGHUP or SIGINT to the window during a real encode (a logout
// sends them): the batch takes the abort path, nothing is left behind (no
// temporary file, no hidden output, no tool), the settings are saved and the
// process ends with 128 + the signal's number. The window runs as a process
// of its own that starts encoding at once.
#include "common/MediaFixtures.h"
#include "common/TestEnv.h"
#include "core/ChildProcess.h"
#include "e2e/DpgCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Every process below pid, remembered in `seen`; true when one runs `tool`
// and holds a file or pipe below `folder` open.
bool toolRunsBelow(int pid, const std::string& tool, const std::string& folder, std::set<int>& seen)
{
    bool found = false;
    for (const dpgcheck::Process& child : dpgcheck::childrenOf(pid)) {
        if (child.state == "Z")
            continue;
        seen.insert(child.pid);
        found = found || (child.comm == tool && testenv::holdsOpenBelow(child.pid, folder));
        found = toolRunsBelow(child.pid, tool, folder, seen) || found;
    }
    return found;
}

bool running(int pid)
{
    const std::string stat = testenv::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

}  // namespace

TEST(WindowSignals, ASignalDuringAnEncodeLeavesNothingAndSavesTheSettings)
{
    testenv::TempDir media;
    const std::string clip = fixtures::clip(media.path(), "long.mkv", 20);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        testenv::TempDir home, tmp;
        fs::create_directories(home.file(".config/ruvix"));
        const std::string config = home.file(".config/ruvix/config.ini");
        testenv::writeFile(config, "[GENERAL]\nother_temporary = " + tmp.path() +
                                       "\ndpg_quality = doublepass\n[AUDIO]\naudio_codec = vorbis\n");
        ChildProcess window({RUVIX_WINDOW_HELPER, clip}, {{}, false, false, {"HOME=" + home.path()}});

        std::set<int> seen;
        const auto limit = std::chrono::steady_clock::now() + 120s;
        bool encoding = false;
        while (!encoding && std::chrono::steady_clock::now() < limit && running(window.pid())) {
            // The picture's encoder at work: it has opened its file in the
            // temporary folder. (The sound's tools may be done by then: they
            // take a second of the two passes' many.)
            encoding = toolRunsBelow(window.pid(), "mencoder", tmp.path(), seen);
            std::this_thread::sleep_for(20ms);
        }
        if (!encoding)
            window.kill();  // its words are read to their end below
        ASSERT_TRUE(encoding) << window.readAll();
        // The settings were saved before the batch; the signal saves them again.
        fs::remove(config);
        ::kill(window.pid(), signal);
        const std::string log = window.readAll();
        EXPECT_EQ(window.wait(), 128 + signal) << log;
        EXPECT_NE(log.find("ERROR: Process aborted by user."), std::string::npos) << log;
        EXPECT_EQ(dpgcheck::listFolder(tmp.path()), std::vector<std::string>{});
        EXPECT_EQ(dpgcheck::listFolder(media.path()), std::vector<std::string>{"long.mkv"});
        for (int pid : seen)
            EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the window";
        const std::string saved = testenv::readFile(config);
        EXPECT_NE(saved.find("dpg_quality = doublepass\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("audio_codec = vorbis\n"), std::string::npos) << saved;
    }
}
