/*
 * Joins files inside the kernel, without a buffer of its own, and makes folders; a failed system
 * call becomes an exception that carries its errno and the path concerned.
 */
#include "core/FileOperations.h"

#include "core/RuvixError.h"

#include <cerrno>
#include <filesystem>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace FileOperations {

void concat(const std::string& out, const std::vector<std::string>& files)
{
    int dst = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (dst < 0)
        throw osError(errno, out);
    // Closes the descriptor on every way out, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closeDst{dst};
    for (const std::string& file : files) {
        int src = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (src < 0)
            throw osError(errno, file);
        Closer closeSrc{src};
        // The kernel copies; fall back to sendfile where copy_file_range cannot.
        bool useSendfile = false;
        for (;;) {
            // Null offsets make both calls use and advance the descriptors' own positions, so each
            // round, and a switch to sendfile halfway, goes on where the last one stopped.
            ssize_t n = useSendfile ? sendfile(dst, src, nullptr, 1 << 30)
                                    : copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            if (!useSendfile && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                                 errno == EOPNOTSUPP)) {
                useSendfile = true;
                continue;
            }
            if (errno == EINTR)
                continue;
            throw osError(errno, useSendfile ? out : file);
        }
    }
}

void CreateFolder(const std::string& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return;
    // An error from the look above does not matter: this call sets ec anew.
    fs::create_directories(path, ec);
    if (ec)
        throw osError(ec.value(), path);
}

}  // namespace FileOperations
