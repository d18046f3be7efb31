#pragma once
// Finds the running time of listed files, one at a time in a worker thread,
// so that the list can show each row's expected DPG size before encoding
// without keeping the window waiting. Results come back in the window thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class wxEvtHandler;

class LengthProbe {
public:
    // Told in the window thread: a row's source and its length in seconds.
    using Found = std::function<void(std::uint64_t id, double seconds)>;
    LengthProbe(wxEvtHandler& owner, Found found);
    // Stops the worker once its current file is done.
    ~LengthProbe();
    LengthProbe(const LengthProbe&) = delete;
    LengthProbe& operator=(const LengthProbe&) = delete;

    // Asks for the length of a file (an absolute path).
    void request(std::uint64_t id, const std::string& path);
    // Forgets a request not yet served (its row left the list).
    void cancel(std::uint64_t id);

private:
    void run();

    wxEvtHandler& owner_;
    Found found_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, std::string>> todo_;
    bool stop_ = false;
    std::thread worker_;
};
