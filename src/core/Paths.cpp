/*
 * Derives each folder afresh on every call from the link to the running executable, the
 * environment and the home folder. Icons are looked for under the data folder unless RUVIX_ICONS
 * overrides it.
 */
#include "core/Paths.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace Paths {

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    // A HOME that is set but empty counts as missing; otherwise the configuration path would start
    // at the root folder.
    if (home && *home)
        return home;
    return g_get_home_dir();
}

}  // namespace

std::string application_path()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path().string();
    fs::path folder = exe.parent_path();
    // For example, /opt/x/bin/ruvix gives /opt/x/share if /opt/x/share/ruvix is a folder, and
    // /opt/x/bin if not.
    if (folder == "/usr/bin")
        return "/usr/share";
    // An installed tree (prefix/bin beside prefix/share/ruvix), also the build tree.
    if (folder.filename() == "bin" && fs::is_directory(folder.parent_path() / "share" / "ruvix", ec))
        return (folder.parent_path() / "share").string();
    return folder.string();
}

std::string getIconDir()
{
    const char* env = std::getenv("RUVIX_ICONS");
    if (env && *env)
        return env;
    return (fs::path(application_path()) / "ruvix" / "icons").string();
}

std::string userConfigFile()
{
    return homeFolder() + "/.config/ruvix/config.ini";
}

std::string absolutePath(const std::string& path)
{
    if (path.empty() || fs::path(path).is_absolute())
        return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.string();
}

}  // namespace Paths
