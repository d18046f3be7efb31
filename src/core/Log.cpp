#include "core/Log.h"

#include "core/Text.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace Log {

namespace {

// A packaged windowed build has no console; its log goes to a file instead.
#ifdef RUVIX_PACKAGED_WINDOWED
constexpr bool kPackagedWindowed = true;
#else
constexpr bool kPackagedWindowed = false;
#endif

std::mutex outputLock;  // one whole line per call, whatever the thread
std::string statusText;  // the status line on screen, empty when there is none
std::string logFolder;   // a packaged windowed build's
constexpr char kEraseLine[] = "\r\033[K";  // back to the start of the line, which is cleared

void writeErr(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void setLogFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(outputLock);
    logFolder = folder;
}

void showStatusLine(const std::string& text)
{
    std::lock_guard<std::mutex> guard(outputLock);
    statusText = text.empty() ? std::string(" ") : text;
    writeErr(kEraseLine + statusText);
}

void endStatusLine()
{
    std::lock_guard<std::mutex> guard(outputLock);
    if (statusText.empty())
        return;
    statusText.clear();
    writeErr("\n");
}

void printLine(const std::string& line)
{
    std::lock_guard<std::mutex> guard(outputLock);
    if (!statusText.empty())
        writeErr(kEraseLine);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (!statusText.empty())
        writeErr(statusText);
}

void debug(const std::string& message)
{
    // Names keep their bytes for every file operation; the log shows them as
    // valid UTF-8 (a byte that is no UTF-8 becomes a replacement character).
    debugLines(Text::Decode(message) + "\n");
}

void debugLines(std::string lines)
{
    std::lock_guard<std::mutex> guard(outputLock);
    if (kPackagedWindowed) {
        std::string log = (fs::path(logFolder) / "ruvix.log").string();
        if (FILE* f = std::fopen(log.c_str(), "a")) {
            std::fwrite(lines.data(), 1, lines.size(), f);
            std::fclose(f);
        }
        return;
    }
    if (!statusText.empty())
        lines = kEraseLine + lines + statusText;
    writeErr(lines);
}

}  // namespace Log
