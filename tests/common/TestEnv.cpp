#include "common/TestEnv.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testenv {

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "ruvix-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

void hand(const std::string& path)
{
    if (::lchown(path.c_str(), kNobody, kNoGroup) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + path);
}

}  // namespace

AsOrdinaryUser::AsOrdinaryUser(const std::string& owned)
{
    if (::geteuid() != 0)
        return;
    if (!owned.empty()) {
        hand(owned);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(owned))
            hand(entry.path().string());
    }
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
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(groups_.size(), groups_.data()) != 0) {
        // The tests after this one would run with the wrong rights.
        std::perror("ruvix tests: taking back the identity of root");
        std::abort();
    }
}

bool holdsOpenBelow(int pid, const std::string& folder)
{
    std::error_code ec;
    const std::string prefix = (fs::weakly_canonical(folder, ec) / "").string();
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (!ec && target.string().starts_with(prefix))
            return true;
    }
    return false;
}

const std::string& home()
{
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
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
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
    for (const auto& a : args)
        argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);

    gchar** envp = g_get_environ();
    for (const auto& e : env) {
        auto eq = e.find('=');
        std::string name = e.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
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
    if (!ok) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot run " + args.at(0) + ": " + message);
    }
    result.out = out ? out : "";
    result.err = err ? err : "";
    g_free(out);
    g_free(err);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

RunResult runRuvix(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& cwd)
{
    std::vector<std::string> full = {RUVIX_BINARY};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<std::string> fullEnv = {"HOME=" + home(), "DISPLAY="};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    return run(full, fullEnv, cwd);
}

void ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> full = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    RunResult r = run(full);
    if (r.status != 0)
        throw std::runtime_error("ffmpeg failed: " + r.err);
}

}  // namespace testenv
