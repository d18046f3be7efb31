#pragma once
// What a long-running tool has said, for its error message and for the few
// lines read after it ends: its first lines and its last ones. A tool that
// reports every frame says megabytes over a long film; the middle of that is
// status lines nobody reads, so memory stays bounded whatever the length.

#include <cstddef>
#include <string>
#include <string_view>

class ToolOutput {
public:
    explicit ToolOutput(std::size_t headBytes = 64 * 1024, std::size_t tailBytes = 64 * 1024);

    // Adds one line (without its ending).
    void addLine(std::string_view line);
    // The head, a "[...]" line where lines were left out, and the tail.
    std::string text() const;

private:
    std::size_t headLimit_;
    std::size_t tailLimit_;
    std::string head_;
    std::string tail_;  // whole lines; trimmed from the front when it doubles its limit
    bool skipped_ = false;
};
