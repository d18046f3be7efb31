#pragma once
// What every step of a batch reports to: units of work, a message for the
// user, and whether the user asked to abort. The console and the progress
// dialog share the counting; each shows a step its own way.

#include <string>

class ProgressReporter {
public:
    ProgressReporter(int files, int unitsPerFile);
    virtual ~ProgressReporter() = default;

    // Adds amount units and shows message; true when the user asked to abort
    // or the process was told to end (an interrupt).
    bool doProgress(int amount, const std::string& message);
    // Closes the current source whatever its count, then doProgress(0, message).
    bool doFile(const std::string& message);
    int getCurrentProgress() const { return currProgress; }
    // The position in the media (seconds) that the running tool reached, as
    // often as it tells; a reporter that shows the speed of the work uses it.
    virtual void mediaPosition(double /*seconds*/) {}
    // The file the current source became, once it is complete under its own name.
    virtual void outputWritten(const std::string& /*path*/) {}

    int currProgress = 0;
    int totalProgress;
    int currProgOverall = 0;
    int totalProgOverall;
    int remainFiles;

protected:
    // Shows the state after a report; returns the abort flag.
    virtual bool show(const std::string& message) = 0;
};
