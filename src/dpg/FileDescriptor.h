#pragma once
// A POSIX file descriptor that closes itself, and the few whole-buffer reads
// and writes the DPG readers and writers need. Every failure is the system's
// error about the file (osError), never a silent short transfer.

#include "core/RuvixError.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dpgio {

class FileDescriptor {
public:
    FileDescriptor() = default;
    // Opens the path; a folder is refused with EISDIR so that callers never
    // mistake it for an empty file.
    FileDescriptor(const std::string& path, int flags, mode_t mode = 0644) : path_(path)
    {
        do
            fd_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0)
            throw osError(errno, path);
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            int err = errno;
            reset();
            throw osError(err, path);
        }
        if (S_ISDIR(st.st_mode)) {
            reset();
            throw osError(EISDIR, path);
        }
        size_ = st.st_size;
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_)
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
            path_ = std::move(other.path_);
            size_ = other.size_;
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // The size at opening time.
    std::int64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Reads up to `length` bytes at `offset`; fewer only at the end of the file.
    std::size_t readAt(void* buffer, std::size_t length, std::int64_t offset) const
    {
        auto* out = static_cast<char*>(buffer);
        std::size_t done = 0;
        while (done < length) {
            ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw osError(errno, path_);
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // Writes all `length` bytes at `offset`.
    void writeAt(const void* buffer, std::size_t length, std::int64_t offset) const
    {
        const auto* in = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < length) {
            ssize_t n = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw osError(errno, path_);
            }
            if (n == 0)
                throw osError(EIO, path_);
            done += static_cast<std::size_t>(n);
        }
    }

    // Closes now, reporting a failed close (a delayed write error) as the
    // system's error.
    void close()
    {
        int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            throw osError(errno, path_);
    }

private:
    void reset() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string path_;
    std::int64_t size_ = 0;
};

// Replaces every "%(key)s" (or any other given placeholder) in a translated
// pattern; the translations may move the placeholders around.
inline std::string fillPlaceholder(std::string pattern, const std::string& placeholder,
                                   const std::string& value)
{
    for (std::size_t pos = pattern.find(placeholder); pos != std::string::npos;
         pos = pattern.find(placeholder, pos + value.size()))
        pattern.replace(pos, placeholder.size(), value);
    return pattern;
}

}  // namespace dpgio
