#pragma once
// Shared test helpers: private folders, small files, running the program.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testenv {

// A fresh folder removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// While it lives, the process is an ordinary user's, so that access rights
// are checked on it: a test running as root becomes "nobody" (real and
// effective user and group, no other groups), after handing it the files
// below `owned` when given. An ordinary user's test stays as it is.
class AsOrdinaryUser {
public:
    explicit AsOrdinaryUser(const std::string& owned = {});
    ~AsOrdinaryUser();
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool root_ = false;
    std::vector<gid_t> groups_;
};

// Whether process `pid` holds a file or a named pipe below `folder` open (a
// tool that has opened the file it writes or the pipe it reads there).
bool holdsOpenBelow(int pid, const std::string& folder);

// The private HOME folder that the test main set up for this process.
const std::string& home();

std::string readFile(const std::string& path);
// The lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);
std::vector<std::uint8_t> readBytes(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& content);

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs a program (no shell) with extra environment entries ("NAME=value";
// "NAME=" alone unsets NAME) and optional working folder.
RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& cwd = {});

// Runs the built ruvix with the given arguments.
RunResult runRuvix(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& cwd = {});

// Runs ffmpeg quietly to make a fixture; throws when it fails. A fixture made
// from ffmpeg's own sources (-f lavfi) and small files into the one plain
// file that is the last argument is made once: each test runs in a process
// of its own, and the first process of this build to ask for it makes it,
// the others get a copy.
void ffmpeg(const std::vector<std::string>& args);

// A folder of fixtures that no test changes, made once for every process of
// this build of the test program: the first to ask calls make(folder), the
// others wait for it and share the folder. Returns the folder.
std::string madeOnce(const std::string& name, const std::function<void(const std::string& folder)>& make);

// The message of the error that f throws, or "(no error)".
template <typename F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace testenv
