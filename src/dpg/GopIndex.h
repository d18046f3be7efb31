#pragma once
// Frame count and GOP table of a raw MPEG-1 video stream.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace GopIndex {

struct Record {
    std::int32_t frame;   // pictures before this sequence header
    std::int32_t offset;  // byte offset of its start code in the stream
    bool operator==(const Record&) const = default;
};

struct ScanResult {
    std::int64_t pictures = 0;  // picture start codes in the stream
    std::vector<Record> records;
};

// One pass over the stream: every sequence header (00 00 01 B3) becomes a
// record when withRecords is set; every picture start code (00 00 01 00) is counted.
// Start codes are found at any byte position. `pictures` is the full count:
// alternative_mpeg_stat reports pictures - 1 as its frame count.
// A record whose frame or offset does not fit 32 bits is a RuvixError.
ScanResult scan(std::span<const std::uint8_t> stream, bool withRecords);

// scan() over a file mapped read-only into memory (no copy); the system's
// error (std::system_error) when it cannot be opened or mapped.
ScanResult scanFile(const std::string& path, bool withRecords);

// The records of an mpeg_stat statistics file ("picture" / "sequence BITPOS" lines).
// A "sequence" line without a valid bit position is a RuvixError.
std::vector<Record> parseStatistics(const std::string& text);

// The frame count in mpeg_stat's output ("frames: N."), or -1 when there is none.
std::int64_t parseFrameCount(const std::string& output);

// The 8-byte little-endian records as the DPG file stores them.
std::vector<std::uint8_t> encodeRecords(const std::vector<Record>& records);

}  // namespace GopIndex
