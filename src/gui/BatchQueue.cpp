/*
 * Keeps the waiting list and the set of taken identifiers under one mutex, so that an item moves
 * from one to the other in a single step.
 */
#include "gui/BatchQueue.h"

#include <algorithm>
#include <utility>

void BatchQueue::setWaiting(std::vector<Item> items)
{
    std::lock_guard lock(mutex_);
    // The new list may still hold a row that the worker took meanwhile; left in, it would be
    // encoded twice.
    std::erase_if(items, [this](const Item& item) { return taken_.count(item.id) != 0; });
    waiting_ = std::move(items);
}

std::optional<BatchQueue::Item> BatchQueue::take()
{
    std::lock_guard lock(mutex_);
    if (waiting_.empty())
        return std::nullopt;
    Item next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    taken_.insert(next.id);
    return next;
}

bool BatchQueue::taken(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    return taken_.count(id) != 0;
}

std::size_t BatchQueue::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void BatchQueue::release(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    taken_.erase(id);
}
