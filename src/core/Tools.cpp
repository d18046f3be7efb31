/*
 * Searches the folders of PATH for a program, formats a command line as one quoted string and
 * tests an environment variable. Nothing is cached: the environment is read again at each call.
 */
#include "core/Tools.h"

#include <glib.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Tools {

namespace {

// A folder can carry execute permission too, so only regular files count.
bool isExecutable(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string which(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos) {
        if (isExecutable(name))
            return name;
        // An absolute name joined to any folder of the search list is itself.
        if (name.front() == '/')
            return {};
    }
    const char* env = std::getenv("PATH");
    std::string path;
    if (env && *env) {
        path = env;
    } else {
        // confstr counts the ending zero: for "/bin:/usr/bin" it gives 14, and the string is sized
        // to 13.
        std::size_t n = confstr(_CS_PATH, nullptr, 0);
        path.resize(n > 0 ? n - 1 : 0);
        if (n > 0)
            confstr(_CS_PATH, path.data(), n);
        if (path.empty())
            path = "/bin:/usr/bin";
    }
    std::size_t start = 0;
    // The <= lets a trailing ":" give one last empty entry, which means the current folder:
    // "/bin:" has size 5 and its second round starts at 5.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string entry = path.substr(start, end - start);
        if (entry.empty())
            entry = ".";
        std::string candidate = entry + "/" + name;
        if (isExecutable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string quotedCommand(const std::vector<std::string>& args)
{
    std::string joined;
    for (const std::string& a : args) {
        if (!joined.empty())
            joined += ' ';
        joined += a;
    }
    // The line is quoted as a whole, not argument by argument.
    gchar* quoted = g_shell_quote(joined.c_str());
    std::string result(quoted);
    g_free(quoted);
    return result;
}

bool jobChild()
{
    const char* value = std::getenv(kJobChildVariable);
    return value && *value;
}

}  // namespace Tools
