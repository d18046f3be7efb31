#pragma once
// The sources a running batch has still to encode, shared by the window
// thread, which decides what waits and in which order (the list is the
// queue: rows are added, removed and moved while the batch runs), and the
// worker, which takes the next source when it is ready for one.
//
// A source is known by the list row's identifier, which stays the same when
// rows move. Once taken, a source never comes back: a source is encoded once.

#include "core/Source.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class BatchQueue {
public:
    struct Item {
        std::uint64_t id = 0;
        Source source;
    };

    // Replaces what waits, in order; sources already taken are left out.
    void setWaiting(std::vector<Item> items);
    // The next source for the worker, taken off the queue; none when the
    // queue is empty.
    std::optional<Item> take();
    // True when the source was taken by the worker (it runs or has run).
    bool taken(std::uint64_t id) const;
    std::size_t waiting() const;
    // A finished source may be queued again (to encode it once more).
    void release(std::uint64_t id);

private:
    mutable std::mutex mutex_;
    std::vector<Item> waiting_;
    std::set<std::uint64_t> taken_;
};
