// The program as a user starts it: help, bad options, missing tools,
// languages and the exit status of the command-line jobs.
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <unistd.h>

using testenv::runRuvix;
using testenv::TempDir;

namespace {

const char* kUsage =
    "Usage: ruvix [options] file1 file2... (starts GUI if no options)\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help message and exit\n"
    "  --thumbnail=FILE  use image file as thumbnail in DPG files\n"
    "  --dpg             convert files to DPG, using settings from GUI\n"
    "  --avi             convert DPG files to AVI, no transformation\n"
    "  --jobs=N          encode up to N sources at once (auto: fills the cores)\n";

// The environment entries that select a display: none, or the test's Xvfb.
std::vector<std::vector<std::string>> displays()
{
    std::vector<std::vector<std::string>> result = {{"DISPLAY="}};
    if (const char* d = std::getenv("DISPLAY"); d && *d)
        result.push_back({std::string("DISPLAY=") + d});
    return result;
}

}  // namespace

TEST(CommandLine, HelpPrintsUsageAndEndsWithZero)
{
    for (const auto& env : displays()) {
        for (const char* flag : {"--help", "-h"}) {
            auto r = runRuvix({flag}, env);
            EXPECT_EQ(r.status, 0) << flag;
            EXPECT_NE(r.err.find(kUsage), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty());
        }
        // A file followed by -h: only the usage, nothing is encoded.
        TempDir dir;
        auto r = runRuvix({"--dpg", dir.file("a.avi"), "-h"}, env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    }
}

TEST(CommandLine, UnsupportedOptionIsAUsageError)
{
    TempDir dir;
    for (const auto& env : displays()) {
        for (const char* option : {"-x", "-", "--thumbnail", "-x.mkv"}) {
            // A usage error ends with 2, as a bad --jobs value does, whatever else is asked.
            auto r = runRuvix({"--dpg", dir.file("a.avi"), option}, env);
            EXPECT_EQ(r.status, 2) << option;
            std::string expected = std::string("Non supported option: ") + option + "\n";
            auto pos = r.err.find(expected);
            ASSERT_NE(pos, std::string::npos) << r.err;
            EXPECT_NE(r.err.find(kUsage, pos), std::string::npos);
            EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << "nothing else runs: " << r.err;
        }
    }
}

TEST(CommandLine, MissingPlayerEndsWithStatusOneWithoutDialog)
{
    TempDir bin;  // a PATH in which neither tool exists
    // Headless: the dialog cannot be shown, so the log line is all and the process ends.
    auto none = runRuvix({"--help"}, {"PATH=" + bin.path()});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("ERROR: mplayer not found in PATH. Please install it.\n"), std::string::npos)
        << none.err;
    EXPECT_EQ(none.err.find("mencoder not found"), std::string::npos) << "the second tool is not checked";
    // mplayer present, mencoder missing.
    std::filesystem::create_symlink("/usr/bin/mplayer", bin.file("mplayer"));
    auto r = runRuvix({"--help"}, {"PATH=" + bin.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: mencoder not found in PATH. Please install it."), std::string::npos) << r.err;
}

TEST(CommandLine, UsageFollowsTheLanguage)
{
    auto es = runRuvix({"--help"}, {"LANGUAGE=es", "LANG=es_ES.UTF-8"});
    EXPECT_EQ(es.status, 0);
    EXPECT_NE(es.err.find("Uso: ruvix [opciones]"), std::string::npos) << es.err;
    EXPECT_EQ(es.err.find("not available in your language"), std::string::npos);

    // The full form is shortened: sv_SE.UTF-8 finds the "sv" catalogue.
    auto sv = runRuvix({"--help"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=sv_SE.UTF-8"});
    EXPECT_NE(sv.err.find("Användning: ruvix"), std::string::npos) << sv.err;

    // A list: the first language with a catalogue wins.
    auto list = runRuvix({"--help"}, {"LANGUAGE=xx:fr_FR:es"});
    EXPECT_NE(list.err.find("Usage : ruvix [options] fichier1"), std::string::npos) << list.err;

    auto none = runRuvix({"--help"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=xx_YY.UTF-8"});
    EXPECT_EQ(none.status, 0);
    const std::string warning =
        "WARNING: ruvix is not available in your language (xx_YY.UTF-8), please help us to translate it.\n";
    auto first = none.err.find(warning);
    ASSERT_NE(first, std::string::npos) << none.err;
    EXPECT_EQ(none.err.find(warning, first + 1), std::string::npos) << "logged once";
    EXPECT_NE(none.err.find(kUsage), std::string::npos);
}

TEST(CommandLine, CatalogueFolderComesFromEnvironment)
{
    TempDir empty;
    auto r = runRuvix({"--help"}, {"LANGUAGE=es", "LANG=es_ES", "RUVIX_I18N=" + empty.path()});
    EXPECT_NE(r.err.find("not available in your language (es_ES)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kUsage), std::string::npos);
}

TEST(CommandLine, BrokenUserConfigurationOnlyWarns)
{
    TempDir home;
    std::filesystem::create_directories(home.path() + "/.config/ruvix");
    testenv::writeFile(home.path() + "/.config/ruvix/config.ini", "[GENERAL]\ndpg_version = many\n");
    auto r = runRuvix({"--help"}, {"HOME=" + home.path()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("WARNING: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("config.ini"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kUsage), std::string::npos);
}

// --dpg never encodes with settings other than the user's: a configuration
// file that cannot be read whole fails the job, naming the file (and the
// line), before any tool runs.
TEST(CommandLine, DpgRefusesAConfigurationFileThatCannotBeReadWhole)
{
    TempDir home;
    TempDir dir;
    // An ordinary user's view of the files: a test running as root runs the
    // program as "nobody", and the folders let it through.
    const bool root = ::geteuid() == 0;
    for (const std::string& folder : {home.path(), dir.path()})
        std::filesystem::permissions(folder, std::filesystem::perms::all, std::filesystem::perm_options::replace);
    const std::string folder = home.path() + "/.config/ruvix";
    const std::string file = folder + "/config.ini";
    testenv::writeFile(dir.file("clip.avi"), "not looked at");
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a value of the wrong type", [&] { testenv::writeFile(file, "[VIDEO]\nvideo_bitrate = abc\n"); },
         file + ", line 2: [VIDEO] video_bitrate: the value \"abc\" is not a whole number"},
        {"no permission",
         [&] {
             testenv::writeFile(file, "[VIDEO]\nvideo_bitrate = 400\n");
             std::filesystem::permissions(file, std::filesystem::perms::none);
         },
         "[Errno 13] Permission denied: '" + file + "'"},
        {"a folder", [&] { std::filesystem::create_directory(file); }, file + " is not a regular file"},
        {"a link to nothing", [&] { std::filesystem::create_symlink(folder + "/gone.ini", file); },
         file + " is a link to a file that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.path() + "/.config");
        std::filesystem::create_directories(folder);
        for (const std::string& f : {home.path() + "/.config", folder})
            std::filesystem::permissions(f, std::filesystem::perms::all, std::filesystem::perm_options::replace);
        c.make();
        std::vector<std::string> args = {RUVIX_BINARY, "--dpg", dir.file("clip.avi")};
        if (root)
            args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        auto r = testenv::run(args, {"HOME=" + home.path(), "DISPLAY="});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("ERROR: " + c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("clip.dpg")));
    }
}

TEST(CommandLine, FailedJobsEndWithStatusOne)
{
    TempDir dir;
    // A source that does not exist, a DPG job on a non-DPG file, a thumbnail that is not an image.
    testenv::writeFile(dir.file("notes.txt"), "just text\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"--dpg", dir.file("missing.avi")}, "ERROR: "},
        {{"--avi", dir.file("notes.txt")}, "is not a valid DPG file"},
        {{"--thumbnail=" + dir.file("notes.txt"), dir.file("notes.txt")}, "ERROR: "},
        {{"--thumbnail=" + dir.file("nothing.png"), dir.file("notes.txt")}, "ERROR: "},
    };
    for (const auto& c : cases) {
        auto r = runRuvix(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(testenv::readFile(dir.file("notes.txt")), "just text\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.dpg")));
}
