#pragma once
// The console reporter. Each report prints its message on standard output.
// When standard error is a terminal it also keeps one self-rewriting line per
// source there: name, percentage, time spent, time left and speed as a
// multiple of real time. Otherwise it writes a "." per report, as it always did.

#include "encoder/ProgressReporter.h"

#include <chrono>
#include <memory>
#include <optional>

class TextProgress : public ProgressReporter {
public:
    TextProgress(int files, int unitsPerFile);
    ~TextProgress() override;
    TextProgress(const TextProgress&) = delete;
    TextProgress& operator=(const TextProgress&) = delete;

    // A reporter only when standard error is a terminal, else none.
    static std::unique_ptr<TextProgress> onTerminal(int files, int unitsPerFile);

    void mediaPosition(double seconds) override;

    // "m:ss", or "h:mm:ss" from one hour on.
    static std::string clockText(double seconds);
    // The text cut so that it never reaches the last column of the terminal
    // on standard error (or the terminal would wrap it).
    static std::string fitToTerminal(const std::string& text);

protected:
    bool show(const std::string& message) override;

private:
    using Clock = std::chrono::steady_clock;
    void startSource(const std::string& name);
    void draw();
    std::string statusText() const;

    std::optional<bool> terminal_;  // decided at the first report
    bool lineOpen_ = false;
    std::string name_;
    int remainAtStart_ = 0;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    double mediaDone_ = 0;   // seconds of media gone through in earlier passes
    double lastPosition_ = -1;
};
