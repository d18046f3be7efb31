/*
 * Collects lines into a head and a tail buffer, and drops old whole lines from the tail.
 */
#include "core/ToolOutput.h"

ToolOutput::ToolOutput(std::size_t headBytes, std::size_t tailBytes) : headLimit_(headBytes), tailLimit_(tailBytes) {}

void ToolOutput::addLine(std::string_view line)
{
    // Once the tail has begun the head stays closed, even to a line that would fit, or lines would
    // change order.
    if (tail_.empty() && !skipped_ && head_.size() + line.size() + 1 <= headLimit_) {
        head_.append(line);
        head_ += '\n';
        return;
    }
    tail_.append(line);
    tail_ += '\n';
    // Trimmed in bulk, so that each byte is moved a bounded number of times.
    if (tail_.size() > 2 * tailLimit_) {
        std::size_t cut = tail_.size() - tailLimit_;
        // Searching from cut - 1 keeps a cut that already falls on a line start.
        std::size_t lineStart = tail_.find('\n', cut - 1);
        cut = lineStart == std::string::npos ? cut : lineStart + 1;
        tail_.erase(0, cut);
        skipped_ = true;
    }
}

std::string ToolOutput::text() const
{
    if (!skipped_)
        return head_ + tail_;
    return head_ + "[...]\n" + tail_;
}
