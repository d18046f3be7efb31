#pragma once
// The summary that Media Info shows above the player's own words: length,
// size, container, the picture, each sound track and each subtitle track, in
// lines a user reads at a glance. Values nobody knows are left out.

#include "encoder/SourceInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Encoder {

struct SummaryLine {
    std::string label;  // translated, without its colon
    std::string value;

    bool operator==(const SummaryLine&) const = default;
};

// fileSize: the source's size in bytes, when it is a file.
std::vector<SummaryLine> mediaSummary(const SourceInfo& info, std::optional<std::uintmax_t> fileSize);

// One line per entry, each value starting in the same column after the
// longest label (for a fixed-width font).
std::string summaryText(const std::vector<SummaryLine>& lines);

// The size of the source when it is a readable file; none for a disc.
std::optional<std::uintmax_t> sourceFileSize(const Source& source);

}  // namespace Encoder
