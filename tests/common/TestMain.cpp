// Every test process runs with its own HOME and temporary folder, so no test
// touches the real user's configuration.
#include "common/TestEnv.h"
#include "core/ConfigurationManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string& home = testenv::home();
    setenv("HOME", home.c_str(), 1);
    // The program's runtime files (the running window's socket) too.
    const std::string runtime = home + "/run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("RUVIX_I18N", RUVIX_DATA_DIR "/i18n", 1);
    ConfigurationManager::loadUserSettings();
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
