#pragma once
// One window per user. A start of the program that would open a second
// window hands the sources of its command line to the window already running
// instead, which lists them as dropped files and comes to the front.
//
// The toolkit's own classes do the work: a single-instance lock tells whether
// a window runs, and an IPC server on a local socket takes the sources. Both
// live in a folder of the user's runtime folder that only the user can enter.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxServerBase;
class wxSingleInstanceChecker;

class SingleInstance {
public:
    // Takes the lock when no window runs. Needs the toolkit started.
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Whether another process of this user holds the lock (its window runs).
    bool anotherRuns() const;

    // Hands the sources (as given on this command line; relative paths are
    // made absolute here) to the running window. False when it could not be
    // reached: this process then opens a window of its own.
    bool handOver(const std::vector<std::string>& sources) const;

    // From now on takes the sources of later starts and adds them to the
    // main window shown then (the application's top window), which comes to the front.
    // False when the socket could not be made: later starts open windows of their own.
    bool listen();

    // The message of a later start: the sources, each ended by a NUL byte,
    // and the reading of one. A message that is no list of absolute paths or
    // disc locators reads as nothing.
    static std::string pack(const std::vector<std::string>& sources);
    static std::optional<std::vector<std::string>> unpack(const void* data, std::size_t size);

    // The folder of the lock and the socket (made, owner-only, when missing);
    // empty when it cannot be made or is not the user's alone.
    static std::string folder();

private:
    std::unique_ptr<wxSingleInstanceChecker> checker_;
    std::unique_ptr<wxServerBase> server_;
};
