#include "dpg/GopIndex.h"

#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/FileDescriptor.h"

#include <charconv>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace GopIndex {

namespace {

constexpr std::uint8_t kPictureCode = 0x00;
constexpr std::uint8_t kSequenceCode = 0xB3;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

RuvixError tooLarge()
{
    return RuvixError(tr("The video stream is too large for a DPG file"));
}

Record makeRecord(std::int64_t frame, std::int64_t offset)
{
    if (frame > kInt32Max || offset > kInt32Max)
        throw tooLarge();
    return Record{static_cast<std::int32_t>(frame), static_cast<std::int32_t>(offset)};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

ScanResult scan(std::span<const std::uint8_t> stream, bool withRecords)
{
    ScanResult result;
    const std::size_t n = stream.size();
    if (n < 4)
        return result;
    const std::uint8_t* const base = stream.data();
    // A start code is 00 00 01 followed by its code byte. The search jumps
    // from one 01 byte to the next with memchr and looks at the bytes around
    // it, so codes at any position, even overlapping ones, are all seen, and
    // each is seen once.
    const std::uint8_t* p = base + 2;
    const std::uint8_t* const last = base + n - 1;  // a 01 here has no code byte after it
    std::int64_t pictures = 0;
    while (p < last) {
        p = static_cast<const std::uint8_t*>(std::memchr(p, 0x01, static_cast<std::size_t>(last - p)));
        if (!p)
            break;
        if (p[-1] == 0 && p[-2] == 0) {
            const std::uint8_t code = p[1];
            if (code == kPictureCode) {
                ++pictures;
            } else if (code == kSequenceCode && withRecords) {
                result.records.push_back(makeRecord(pictures, p - 2 - base));
            }
        }
        ++p;
    }
    result.pictures = pictures;
    return result;
}

ScanResult scanFile(const std::string& path, bool withRecords)
{
    dpgio::FileDescriptor file(path, O_RDONLY);
    const std::int64_t size = file.size();
    if (size <= 0)
        return {};
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (map == MAP_FAILED)
        throw osError(errno, path);
    struct Unmap {
        void* p;
        std::size_t n;
        ~Unmap() { ::munmap(p, n); }
    } unmap{map, static_cast<std::size_t>(size)};
    ::madvise(map, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
    return scan({static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(size)}, withRecords);
}

std::vector<Record> parseStatistics(const std::string& text)
{
    std::vector<Record> records;
    std::int64_t pictures = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;

        // The first two words of the line; blank lines have none.
        std::string_view words[2];
        std::size_t i = 0;
        for (auto& word : words) {
            while (i < line.size() && isBlank(line[i]))
                ++i;
            const std::size_t from = i;
            while (i < line.size() && !isBlank(line[i]))
                ++i;
            word = line.substr(from, i - from);
        }
        if (words[0] == "picture") {
            ++pictures;
        } else if (words[0] == "sequence") {
            // The second word is the header's position in bits.
            std::int64_t bits = 0;
            const char* first = words[1].data();
            const char* last = first + words[1].size();
            auto [ptr, ec] = std::from_chars(first, last, bits);
            if (ec == std::errc::result_out_of_range && words[1][0] != '-')
                throw tooLarge();
            if (words[1].empty() || ec != std::errc() || ptr != last || bits < 0) {
                const std::string shown(line.substr(0, 80));
                throw RuvixError(format1(tr("Invalid line in the statistics of mpeg_stat: %s"), shown));
            }
            records.push_back(makeRecord(pictures, bits / 8));
        }
    }
    return records;
}

std::int64_t parseFrameCount(const std::string& output)
{
    // The first place that reads "frames: ", digits (possibly none) and a full
    // stop; the digits run as far as they go, so a match needs the stop right
    // behind them.
    static constexpr std::string_view kLabel = "frames: ";
    for (std::size_t at = output.find(kLabel); at != std::string::npos; at = output.find(kLabel, at + 1)) {
        std::size_t from = at + kLabel.size();
        std::size_t to = from;
        while (to < output.size() && output[to] >= '0' && output[to] <= '9')
            ++to;
        if (to >= output.size() || output[to] != '.')
            continue;
        if (to == from)
            return -1;
        std::int64_t frames = -1;
        auto [ptr, ec] = std::from_chars(output.data() + from, output.data() + to, frames);
        if (ec != std::errc())
            return -1;
        return frames;
    }
    return -1;
}

std::vector<std::uint8_t> encodeRecords(const std::vector<Record>& records)
{
    std::vector<std::uint8_t> out;
    out.reserve(records.size() * 8);
    auto put = [&out](std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>((u >> shift) & 0xFF));
    };
    for (const Record& r : records) {
        put(r.frame);
        put(r.offset);
    }
    return out;
}

}  // namespace GopIndex
