#include "encoder/TextProgress.h"

#include "core/Interrupts.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/Tools.h"
#include "core/Translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A redraw between reports keeps the clock of the line moving, but not more often than this.
constexpr auto kRedrawInterval = 250ms;

}  // namespace

std::string TextProgress::clockText(double seconds)
{
    long total = std::lround(std::max(0.0, seconds));
    char buffer[32];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
    return buffer;
}

namespace {

int terminalColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Characters of UTF-8 text (continuation bytes do not count).
std::size_t columns(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first n characters of UTF-8 text.
std::string firstColumns(const std::string& text, std::size_t n)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == n)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

std::string TextProgress::fitToTerminal(const std::string& text)
{
    const std::size_t width = static_cast<std::size_t>(terminalColumns()) - 1;
    return columns(text) > width ? firstColumns(text, width) : text;
}

TextProgress::TextProgress(int files, int unitsPerFile)
    : ProgressReporter(files, unitsPerFile)
{
}

TextProgress::~TextProgress()
{
    if (lineOpen_)
        Log::endStatusLine();
}

std::unique_ptr<TextProgress> TextProgress::onTerminal(int files, int unitsPerFile)
{
    if (!::isatty(STDERR_FILENO))
        return nullptr;
    return std::make_unique<TextProgress>(files, unitsPerFile);
}

bool TextProgress::show(const std::string& rawMessage)
{
    // File names keep their bytes everywhere else; only the shown text is made valid UTF-8.
    const std::string message = Text::Decode(rawMessage);
    if (!terminal_)
        terminal_ = ::isatty(STDERR_FILENO) == 1;
    if (!*terminal_) {
        // A job of a parallel encode leaves its progress to its parent.
        if (!Tools::jobChild()) {
            std::fputc('.', stderr);
            std::fflush(stderr);
        }
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        // The console's way to abort is a signal (Ctrl-C, SIGTERM, SIGHUP).
        return Interrupts::caught() != 0;
    }

    // Messages read "<name> - <step>"; the name may itself hold " - ".
    std::size_t cut = message.rfind(" - ");
    std::string name = cut == std::string::npos ? message : message.substr(0, cut);
    // A source's steps can overrun its budget: its line lasts until another
    // source reports (or the job ends).
    if (lineOpen_ && name != name_) {
        Log::endStatusLine();
        lineOpen_ = false;
    }
    if (!lineOpen_)
        startSource(name);
    Log::printLine(message);
    draw();
    return Interrupts::caught() != 0;
}

void TextProgress::mediaPosition(double seconds)
{
    if (!lineOpen_)
        return;
    // A second pass starts again from the beginning of the media.
    if (seconds + 0.5 < lastPosition_)
        mediaDone_ += lastPosition_;
    lastPosition_ = seconds;
    if (Clock::now() - lastDraw_ >= kRedrawInterval)
        draw();
}

void TextProgress::startSource(const std::string& name)
{
    name_ = name;
    remainAtStart_ = remainFiles;
    start_ = Clock::now();
    mediaDone_ = 0;
    lastPosition_ = -1;
    lineOpen_ = true;
}

void TextProgress::draw()
{
    lastDraw_ = Clock::now();
    Log::showStatusLine(statusText());
}

std::string TextProgress::statusText() const
{
    // Once its budget is spent the source counts as done, whatever steps are left.
    const bool finished = remainFiles < remainAtStart_;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    double done = finished ? 1.0 : totalProgress > 0 ? double(currProgress) / totalProgress : 0.0;
    done = std::clamp(done, 0.0, 1.0);

    std::string left = "-:--";
    if (done >= 1.0)
        left = clockText(0);
    else if (done > 0.0 && elapsed > 0.0)
        left = clockText(elapsed * (1.0 - done) / done);
    std::string tail = "  " + std::to_string(static_cast<int>(done * 100)) + "%  " +
                       formatN(tr("%s elapsed, %s left"), {clockText(elapsed), left});
    std::string speed;
    const double media = mediaDone_ + std::max(0.0, lastPosition_);
    if (media > 0.0 && elapsed > 0.0) {
        char number[32];
        std::snprintf(number, sizeof number, "%.1f", media / elapsed);
        speed = ", " + format1(tr("%s× real time"), number);
    }

    // The line never reaches the last column, or the terminal would wrap it.
    // A long name is shortened; on a narrow terminal the speed goes first.
    const std::size_t width = static_cast<std::size_t>(terminalColumns()) - 1;
    constexpr std::size_t kShortestName = 16;
    std::string name = name_;
    if (columns(name) + columns(tail + speed) > width && columns(tail + speed) + kShortestName > width)
        speed.clear();
    tail += speed;
    const std::size_t tailColumns = columns(tail);
    if (columns(name) + tailColumns > width) {
        std::size_t room = width > tailColumns + 8 ? width - tailColumns : 8;
        name = firstColumns(name, room - 1) + "…";
    }
    return fitToTerminal(name + tail);
}
