#pragma once
// A private folder for the files a fuzz target writes on every run, in memory
// when the system has a memory file system, removed when the target exits.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

inline const std::string& fuzzScratchFolder(const char* name)
{
    static const std::string folder = [name] {
        const std::filesystem::path base = access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                       : std::filesystem::temp_directory_path();
        std::string pattern = (base / (std::string(name) + "-fuzz-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "mkdtemp failed\n");
            std::abort();
        }
        return pattern;
    }();
    static const bool cleanup = [] {
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }) == 0;
    }();
    (void)cleanup;
    return folder;
}
