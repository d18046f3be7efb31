#pragma once
// Sends the process's standard error into a file while it lives, so that tests
// can read the log lines that Log::debug writes.

#include "common/TestEnv.h"
#include "core/Log.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

class StderrCapture {
public:
    StderrCapture() : path_(dir_.file("stderr.txt"))
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (saved_ < 0 || fd < 0 || ::dup2(fd, STDERR_FILENO) < 0)
            throw std::runtime_error("cannot redirect standard error");
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string text() const
    {
        std::fflush(stderr);
        return testenv::readFile(path_);
    }

    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

private:
    testenv::TempDir dir_;
    std::string path_;
    int saved_ = -1;
};
