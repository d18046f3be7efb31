/*
 * Asks the system about a path through stat, open and access, answering false when one of these
 * calls fails, and works out which folder a new file would land in.
 */
#include "core/FileChecks.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FileChecks {

bool isReadableRegularFile(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    int fd = -1;
    // A signal can interrupt open, so EINTR means another try and not an unreadable file.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat opened {};
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    ::close(fd);
    return regular;
}

bool isWritableFolder(const std::string& path)
{
    if (path.empty())
        return false;
    struct stat st {};
    // Creating an entry in a folder needs search permission as well as write permission.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string containingFolder(const std::string& path)
{
    fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    std::string folder = fs::absolute(parent.empty() ? fs::path(".") : parent, ec).lexically_normal().string();
    // Normalising "/home/u/." leaves "/home/u/"; the size test keeps the root "/" itself.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace FileChecks
