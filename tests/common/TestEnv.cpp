/*
 * Gives tests temporary folders, file helpers, a change to an ordinary user, process runs and a
 * store of media shared by the test processes. ffmpeg and Ruvix are both started through run.
 * ffmpeg() first looks for the output of an earlier equal call in the store, while madeOnce keeps
 * a whole folder there for one build of the test program. Both look and write under a KeptLock and
 * put the finished result in place as the last step, so what another process finds there is
 * complete.
 */
#include "common/TestEnv.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testenv {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "ruvix-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Errors go into ec because a destructor must not throw. The owner's rights are given back
    // first, since a test may have made the folder read-only and its entries could then not be
    // removed.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

void hand(const std::string& path)
{
    // lchown changes a symbolic link itself and not its target, which may lie outside the folder.
    if (::lchown(path.c_str(), kNobody, kNoGroup) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + path);
}

}  // namespace

AsOrdinaryUser::AsOrdinaryUser(const std::string& owned)
{
    // Without root there is nothing to give up; root_ stays false and the destructor does nothing.
    if (::geteuid() != 0)
        return;
    if (!owned.empty()) {
        // Done while still root, which alone may give files away. The iterator lists only what is
        // below the folder, so the folder is handed over separately.
        hand(owned);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(owned))
            hand(entry.path().string());
    }
    // The first call only asks for the count. The groups are remembered for the destructor and
    // dropped before the user changes, because after setresuid the process may no longer set them.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    if (count < 0 || ::getgroups(count, groups.data()) != count)
        throw std::system_error(errno, std::generic_category(), "getgroups");
    groups_ = groups;
    // The saved identity stays root's, so that the destructor can take it back.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, 0) != 0 ||
        ::setresuid(kNobody, kNobody, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "becoming nobody");
    root_ = true;
}

AsOrdinaryUser::~AsOrdinaryUser()
{
    if (!root_)
        return;
    // The user comes back first: the other two calls need the rights of root.
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0) {
        // The tests after this one would run with the wrong rights.
        std::perror("ruvix tests: taking back the identity of root");
        std::abort();
    }
}

bool holdsOpenBelow(int pid, const std::string& folder)
{
    std::error_code ec;
    // The links in /proc hold resolved paths, so the folder is resolved as well. The slash at the
    // end keeps "/tmp/a" from matching a file in "/tmp/ab".
    const std::string prefix = (fs::weakly_canonical(folder, ec) / "").string();
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        // A descriptor closed during the scan sets ec here and is passed over; the loop's
        // increment then sets ec anew before it is tested. A process that is gone or may not be
        // looked into gives false.
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (!ec && target.string().starts_with(prefix))
            return true;
    }
    return false;
}

const std::string& home()
{
    // Made on the first call and the same for the rest of the process, so what one run of Ruvix
    // stores there is seen by the next.
    static const std::string path = [] {
        std::string pattern = (fs::temp_directory_path() / "ruvix-home-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        return pattern;
    }();
    return path;
}

std::string readFile(const std::string& path)
{
    // A file that is missing or cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    // A line break at the end adds no empty line: "a\nb\n" gives two lines and an empty text none.
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::string s = readFile(path);
    return {s.begin(), s.end()};
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& content)
{
    writeFile(path, std::string(content.begin(), content.end()));
}

RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& cwd)
{
    std::vector<gchar*> argv;
    // The pointers lead into args without a copy, which holds because the call below returns only
    // after the child has ended.
    for (const auto& a : args)
        argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);

    // Works on a copy of the environment; that of the test process does not change.
    gchar** envp = g_get_environ();
    for (const auto& e : env) {
        auto eq = e.find('=');
        std::string name = e.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
        // Both "NAME" and "NAME=" remove the variable, so a variable cannot be set to an empty
        // value this way.
        if (eq == e.size() - 1 || eq == std::string::npos)
            envp = g_environ_unsetenv(envp, name.c_str());
        else
            envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    }
    RunResult result;
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    gboolean ok = g_spawn_sync(cwd.empty() ? nullptr : cwd.c_str(), argv.data(), envp,
                               G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
    g_strfreev(envp);
    // This covers only a program that could not be started. One that ran and failed is no error
    // here: its exit code is returned in status for the caller to judge.
    if (!ok) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot run " + args.at(0) + ": " + message);
    }
    result.out = out ? out : "";
    result.err = err ? err : "";
    g_free(out);
    g_free(err);
    // A child ended by a signal gives 128 plus its number, as in a shell: signal 9 becomes 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult runRuvix(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& cwd)
{
    std::vector<std::string> full = {RUVIX_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    // The caller's variables come later and win, so a test can set its own HOME or DISPLAY. By the
    // rule in run, "DISPLAY=" takes the variable away.
    std::vector<std::string> fullEnv = {"HOME=" + home(), "DISPLAY="};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    return run(full, fullEnv, cwd);
}

namespace {

// FNV-1a, 64 bits: the same text gives the same number in every process.
std::uint64_t mix(std::uint64_t hash, const std::string& text)
{
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    hash ^= 0xff;  // "ab","c" differs from "a","bc"
    return hash * 0x100000001b3ULL;
}

// The name under which ffmpeg's output for these arguments is kept: made
// from the arguments, the bytes of the small files read and the ffmpeg
// found; none when the output depends on more (a large input, a pipe).
std::optional<std::string> keptName(const std::vector<std::string>& args)
{
    constexpr std::uintmax_t kSmallInput = 1 << 20;
    if (args.empty() || args.back().empty() || args.back() == "-" || args.back().starts_with("pipe:"))
        return std::nullopt;
    gchar* found = g_find_program_in_path("ffmpeg");
    if (!found)
        return std::nullopt;
    std::error_code ec;
    // Links are resolved so that size and time are those of the program itself; a replaced ffmpeg
    // then leads to new names and older output is no longer used.
    const fs::path program = fs::canonical(found, ec);
    g_free(found);
    const auto programSize = ec ? 0 : fs::file_size(program, ec);
    const auto programTime = ec ? fs::file_time_type{} : fs::last_write_time(program, ec);
    if (ec)
        return std::nullopt;
    std::uint64_t hash = mix(0xcbf29ce484222325ULL, program.string() + ":" + std::to_string(programSize) + ":" +
                                                        std::to_string(programTime.time_since_epoch().count()));
    // The last argument, the output path, stays out of the hash, so the same clip asked for in two
    // folders is made once.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        hash = mix(hash, args[i]);
        // After "-f lavfi -i" comes a description and not a file; the next turn hashes it like any
        // other argument.
        const bool generated = i >= 2 && args[i - 2] == "-f" && args[i - 1] == "lavfi";
        if (args[i] == "-i" && !generated) {
            // The path is skipped and the content hashed in its place, so equal inputs in
            // different temporary folders share a name and a changed input gets a new one.
            const std::string& input = args[++i];
            const auto size = fs::file_size(input, ec);
            if (ec || size > kSmallInput)
                return std::nullopt;
            hash = mix(hash, readFile(input));
        }
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    // The extension belongs to the name because ffmpeg chooses the container by it, and the hash
    // has not seen it.
    return name + fs::path(args.back()).extension().string();
}

void runFfmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> full = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    RunResult r = run(full);
    if (r.status != 0)
        throw std::runtime_error("ffmpeg failed: " + r.err);
}

// Holds an exclusive lock on a file of the kept folder while it lives; none
// when the folder cannot be written (a process run as an ordinary user).
class KeptLock {
public:
    explicit KeptLock(const fs::path& file)
    {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // O_CLOEXEC keeps the descriptor from programs started meanwhile; a child holding it would
        // hold the lock as well, even after this process closed its own.
        fd_ = ec ? -1 : ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~KeptLock()
    {
        // Closing releases the lock. The file stays, since removing it could leave two processes
        // holding locks on different files of the same name.
        if (fd_ >= 0)
            ::close(fd_);
    }
    KeptLock(const KeptLock&) = delete;
    KeptLock& operator=(const KeptLock&) = delete;
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

const fs::path kKept = fs::path(RUVIX_BINARY_DIR) / "test-media";

}  // namespace

void ffmpeg(const std::vector<std::string>& args)
{
    const std::optional<std::string> name = keptName(args);
    std::error_code ec;
    // Only a plain file is kept or copied: a test may have ffmpeg write into
    // a pipe or a device of its own.
    if (!name || (fs::exists(args.back(), ec) && !fs::is_regular_file(args.back(), ec))) {
        runFfmpeg(args);
        return;
    }
    // One lock for each name: equal calls wait for each other, different clips are made side by
    // side.
    const KeptLock lock(kKept / (*name + ".lock"));
    const fs::path kept = kKept / *name;
    // Looked up only under the lock, so a process that waited finds what the other one made.
    // Without a lock the store is left alone and ffmpeg runs directly.
    if (lock && fs::exists(kept)) {
        fs::copy_file(kept, args.back(), fs::copy_options::overwrite_existing);
        return;
    }
    runFfmpeg(args);
    if (!lock || !fs::is_regular_file(args.back(), ec))
        return;
    // The rename within one folder happens in one step, so a copy that was cut short never stands
    // under the final name. Errors here are ignored because the caller already has the file.
    const fs::path partial = kKept / (*name + ".part");
    fs::copy_file(args.back(), partial, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(partial, kept, ec);
}

std::string madeOnce(const std::string& name, const std::function<void(const std::string& folder)>& make)
{
    // A new build of the test program may make them otherwise: its own folder.
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    const auto size = ec ? 0 : fs::file_size(program, ec);
    const auto time = ec ? fs::file_time_type{} : fs::last_write_time(program, ec);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%016llx",
                  static_cast<unsigned long long>(mix(0xcbf29ce484222325ULL, program.string() + ":" +
                                                  std::to_string(size) + ":" +
                                                  std::to_string(time.time_since_epoch().count()))));
    const fs::path folder = kKept / (name + "-" + stamp);
    const KeptLock lock(kKept / (name + "-" + stamp + ".lock"));
    // ffmpeg() can do without the store, but here the folder in the store is the result itself.
    if (!lock)
        throw std::runtime_error("cannot lock " + (kKept / name).string());
    // Made where it stays (what is made may name its own place); the mark
    // that it is whole comes last.
    const fs::path whole = kKept / (name + "-" + stamp + ".made");
    if (fs::exists(whole))
        return folder.string();
    // A folder without its mark is left from a run that did not finish, and is made anew from
    // nothing.
    fs::remove_all(folder);
    fs::create_directories(folder);
    try {
        make(folder.string());
    } catch (...) {
        // With ec a failing cleanup does not throw, so the caller gets the error from make.
        fs::remove_all(folder, ec);
        throw;
    }
    writeFile(whole.string(), "");
    return folder.string();
}

}  // namespace testenv
