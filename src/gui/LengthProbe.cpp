/*
 * Finds the playing length of files in one background thread, so the caller never waits for the
 * player during a request. Requests join a queue guarded by mutex_; the worker takes them in
 * order, runs the player on each, and posts any length found to the owner's event handler, which
 * calls found_.
 */
#include "gui/LengthProbe.h"

#include "core/ChildProcess.h"
#include "encoder/SourceInfo.h"

#include <wx/event.h>

#include <optional>

LengthProbe::LengthProbe(wxEvtHandler& owner, Found found) : owner_(owner), found_(std::move(found)) {}

// Waiting requests are dropped, but a player already running is waited for, since stop_ is looked
// at only between files.
LengthProbe::~LengthProbe()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        todo_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void LengthProbe::request(std::uint64_t id, const std::string& path)
{
    {
        std::lock_guard lock(mutex_);
        todo_.emplace_back(id, path);
    }
    // The thread starts with the first request and serves all later ones. worker_ is used outside
    // the lock, so requests must not come from several threads at once.
    if (!worker_.joinable())
        worker_ = std::thread([this] { run(); });
    wake_.notify_all();
}

void LengthProbe::cancel(std::uint64_t id)
{
    // Removes every waiting entry with this id; one the worker has already taken still reports its
    // length.
    std::lock_guard lock(mutex_);
    std::erase_if(todo_, [id](const auto& item) { return item.first == id; });
}

void LengthProbe::run()
{
    for (;;) {
        std::pair<std::uint64_t, std::string> next;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping, so a request queued before the worker gets
            // here is not missed.
            wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
            if (stop_)
                return;
            next = std::move(todo_.front());
            todo_.pop_front();
        }
        std::optional<double> length;
        try {
            // The player's identify run names the length; the path is
            // absolute, so it never reads as an option.
            ChildProcess player({"mplayer", "-frames", "0", "-vo", "null", "-ao", "null", "-identify", next.second});
            const std::string output = player.readAll();
            player.wait();
            length = Encoder::probeLength(output);
        } catch (const std::exception&) {
            // No length, no estimate: the row shows none.
        }
        if (length)
            owner_.CallAfter([this, id = next.first, seconds = *length] { found_(id, seconds); });
    }
}
