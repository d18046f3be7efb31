/*
 * Makes the private folder with its empty files, named pipe and subfolders in one go, and takes it
 * all down through remove(), which the destructor and a failed constructor share. A non-empty
 * folder_ means that the object is counted in liveCount, so the two change together.
 */
#include "encoder/WorkFiles.h"

#include "core/Log.h"
#include "core/RuvixError.h"
#include "core/Translate.h"

#include <atomic>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<int> liveCount{0};

void makeFile(const std::string& path)
{
    // O_EXCL refuses a name that already exists, so success means a new file; O_CLOEXEC keeps the
    // descriptor out of tools started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw osError(errno, path);
    ::close(fd);
}

void makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0)
        throw osError(errno, path);
}

}  // namespace

WorkFiles::WorkFiles(const std::string& temporaryFolder)
{
    // Absolute, whatever the working folder of the tools that get the names,
    // and never starting with "-".
    std::error_code ec;
    fs::path base = fs::absolute(fs::path(temporaryFolder), ec);
    if (ec)
        base = temporaryFolder;
    std::string pattern = (base / "ruvix_XXXXXX").string();
    if (!::mkdtemp(pattern.data()))  // owner-only
        throw osError(errno, temporaryFolder);
    folder_ = pattern;
    // Counted once folder_ is set, since remove() uncounts only then.
    ++liveCount;
    try {
        for (const std::string& file : {sound(), video(), header(), gop(), statistics(), thumbnail()})
            makeFile(file);
        if (::mkfifo(pipe().c_str(), 0600) != 0)
            throw osError(errno, pipe());
        makeFolder(shots());
        makeFolder(passes());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the half-filled folder is removed
        // and uncounted here.
        remove();
        throw;
    }
}

WorkFiles::~WorkFiles()
{
    remove();
}

void WorkFiles::remove()
{
    if (folder_.empty())
        return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    if (ec)
        Log::debug(tr("WARNING: Temporary files were not properly deleted:") + " " +
                       firstDetail(osError(ec.value(), folder_)));
    // Emptied so that a second call returns early and liveCount drops once per object.
    folder_.clear();
    --liveCount;
}

std::string WorkFiles::newFile(const std::string& prefix) const
{
    // in("") gives the folder and a slash; mkostemp then replaces the X's in place, so pattern
    // ends up as the real name.
    std::string pattern = in("") + prefix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw osError(errno, folder_);
    ::close(fd);
    return pattern;
}

std::string WorkFiles::newFolder(const std::string& prefix) const
{
    std::string pattern = in("") + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw osError(errno, folder_);
    return pattern;
}

int WorkFiles::live()
{
    return liveCount.load();
}
