// Feeds arbitrary bytes to the readers of mpeg_stat's output and statistics
// file, and, as a video stream, to the built-in scanner. The statistics reader
// either gives records or throws RuvixError; the frame count and the scanner
// are checked against plain reference versions (a regular expression, a
// byte-by-byte search).
#include "core/RuvixError.h"
#include "dpg/GopIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "stats_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// The frame count as the regular expression finds it; the expression's
// engine recurses per character, so it only sees short texts.
std::int64_t referenceFrameCount(const std::string& text)
{
    static const std::regex pattern("frames: ([0-9]*)\\.");
    std::smatch match;
    if (!std::regex_search(text, match, pattern))
        return -1;
    const std::string digits = match[1].str();
    if (digits.empty())
        return -1;
    try {
        std::size_t used = 0;
        long long value = std::stoll(digits, &used);
        return used == digits.size() ? value : -1;
    } catch (const std::out_of_range&) {
        return -1;
    }
}

GopIndex::ScanResult referenceScan(const std::uint8_t* data, std::size_t size)
{
    GopIndex::ScanResult result;
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (data[i + 3] == 0x00)
            ++result.pictures;
        else if (data[i + 3] == 0xB3)
            result.records.push_back({static_cast<std::int32_t>(result.pictures), static_cast<std::int32_t>(i)});
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    try {
        const auto records = GopIndex::parseStatistics(text);
        std::int32_t lastFrame = 0;
        for (const auto& r : records) {
            if (r.offset < 0 || r.frame < lastFrame)
                fail("record out of order or negative");
            lastFrame = r.frame;
        }
        if (GopIndex::encodeRecords(records).size() != records.size() * 8)
            fail("encoded table of the wrong size");
    } catch (const RuvixError&) {
    }

    const std::int64_t frames = GopIndex::parseFrameCount(text);
    if (frames < -1)
        fail("negative frame count");
    if (size <= 512 && frames != referenceFrameCount(text))
        fail("frame count differs from the regular expression's",
             std::to_string(frames) + " vs " + std::to_string(referenceFrameCount(text)));

    const auto scanned = GopIndex::scan({data, size}, true);
    const auto expected = referenceScan(data, size);
    if (scanned.pictures != expected.pictures || scanned.records != expected.records)
        fail("scanner differs from the byte-by-byte search");
    if (GopIndex::scan({data, size}, false).pictures != expected.pictures)
        fail("scanner without table counts differently");
    return 0;
}
