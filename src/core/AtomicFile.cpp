#include "core/AtomicFile.h"

#include "core/RuvixError.h"
#include "core/Translate.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace AtomicFile {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The file the content really goes to: path, or the end of the chain of links
// at path. None when the chain ends nowhere.
std::string resolvedTarget(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        throw RuvixError(format1(tr("%s is a link to a file that does not exist"), path));
    return resolved;
}

void writeAll(int fd, std::string_view content, const std::string& path)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw osError(errno, path);
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

mode_t newFileMode()
{
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

void replaceFile(const std::string& path, std::string_view content)
{
    const std::string target = resolvedTarget(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        throw osError(errno, path);
    // A named pipe would block the writer, a device or a folder is no file of ours.
    if (exists && !S_ISREG(old.st_mode))
        throw RuvixError(format1(tr("%s is not a regular file"), path));
    // A file the user made read-only stays as it is (the rename alone would not ask).
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throw osError(errno, path);

    const fs::path folder = fs::path(target).parent_path();
    std::string temporary = (folder / ("." + fs::path(target).filename().string() + ".XXXXXX")).string();
    Descriptor file;
    file.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (file.fd < 0)
        throw osError(errno, path);
    try {
        writeAll(file.fd, content, path);
        // The new file gets the old one's rights (a new one the user's usual rights).
        if (::fchmod(file.fd, exists ? (old.st_mode & 07777) : newFileMode()) != 0)
            throw osError(errno, path);
        if (::fsync(file.fd) != 0)
            throw osError(errno, path);
        const int fd = file.fd;
        file.fd = -1;
        if (::close(fd) != 0)
            throw osError(errno, path);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw osError(errno, path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself reaches the disk with the folder.
    Descriptor dir;
    dir.fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

}  // namespace AtomicFile
