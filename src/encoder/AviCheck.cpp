/*
 * Walks the RIFF chunks of an AVI file to see whether they cover it to the last byte, and takes a
 * frame count out of mencoder's output. readAviLayout() goes from one top-level part to the next,
 * looks at the children of the first part alone, and counts the index entries last. Each early
 * return hands back a layout whose `whole` is still false, so a caller has to look at that flag
 * before the counts. reportedVideoFrames() works on text and shares nothing with it.
 */
#include "encoder/AviCheck.h"

#include "core/TextLines.h"
#include "dpg/FileDescriptor.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace Encoder {

namespace {

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct ChunkHeader {
    char id[4];
    std::int64_t size = 0;  // of the data, without the header and the pad byte
    char form[4];           // the list type of RIFF and LIST chunks
};

// Eight bytes before `end` make a header, but twelve are read because RIFF and LIST chunks name
// their type in the next four. Near the end of the file fewer may come; the rest of `bytes` is
// then zero.
bool readHeader(const dpgio::FileDescriptor& file, std::int64_t at, std::int64_t end, ChunkHeader& chunk)
{
    unsigned char bytes[12] = {};
    if (at + 8 > end || file.readAt(bytes, 12, at) < 8)
        return false;
    std::memcpy(chunk.id, bytes, 4);
    std::memcpy(chunk.form, bytes + 8, 4);
    chunk.size = le32(bytes + 4);
    return true;
}

bool is(const char* four, const char* expected)
{
    return std::memcmp(four, expected, 4) == 0;
}

// The end of a chunk that starts at `at`, its pad byte included.
std::int64_t chunkEnd(std::int64_t at, const ChunkHeader& chunk)
{
    // Chunks are padded to an even size: one of 5 bytes at offset 100 ends at 100 + 8 + 5 + 1 =
    // 114.
    return at + 8 + chunk.size + (chunk.size & 1);
}

}  // namespace

AviLayout readAviLayout(const std::string& path)
{
    AviLayout layout;
    dpgio::FileDescriptor file(path, O_RDONLY);
    const std::int64_t size = file.size();

    std::int64_t at = 0;
    int parts = 0;
    bool movi = false;
    std::int64_t indexAt = -1, indexSize = 0;
    while (at < size) {
        ChunkHeader riff{};
        if (!readHeader(file, at, size, riff) || !is(riff.id, "RIFF") || riff.size < 4)
            return layout;
        const std::int64_t riffEnd = at + 8 + riff.size;
        // The last part may lack its pad byte; nothing else may be missing.
        if (riffEnd > size)
            return layout;
        if (parts == 0) {
            if (!is(riff.form, "AVI "))
                return layout;
            for (std::int64_t child = at + 12; child < riffEnd;) {
                ChunkHeader c{};
                if (!readHeader(file, child, riffEnd, c) || child + 8 + c.size > riffEnd)
                    return layout;
                if (is(c.id, "LIST") && is(c.form, "hdrl")) {
                    unsigned char avih[8 + 20] = {};
                    // The main header is expected as the first chunk of the list, behind its 12
                    // header bytes. The frame count is its fifth 32-bit field, 16 bytes into the
                    // data.
                    if (file.readAt(avih, sizeof avih, child + 12) == sizeof avih && is(reinterpret_cast<char*>(avih), "avih"))
                        layout.headerFrames = le32(avih + 8 + 16);
                }
                if (is(c.id, "LIST") && is(c.form, "movi"))
                    movi = true;
                if (is(c.id, "idx1")) {
                    indexAt = child + 8;
                    indexSize = c.size;
                }
                child = chunkEnd(child, c);
            }
        } else if (!is(riff.form, "AVIX")) {
            return layout;
        }
        ++parts;
        const std::int64_t next = chunkEnd(at, riff);
        // Without its pad byte the last part would end one past the file; held to `size`, the walk
        // still ends exactly there.
        at = next > size ? size : next;
    }
    if (at != size || parts == 0 || !movi || indexAt < 0)
        return layout;

    // The walk has shown that the index lies inside the file, so its size can't exceed the file's.
    std::vector<unsigned char> index(static_cast<std::size_t>(indexSize));
    if (file.readAt(index.data(), index.size(), indexAt) < index.size())
        return layout;
    for (std::size_t entry = 0; entry + 16 <= index.size(); entry += 16) {
        const unsigned char* id = &index[entry];
        // Stream 00 is the video; "dc" a compressed frame, "db" an uncompressed one.
        if (id[0] == '0' && id[1] == '0' && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b'))
            ++layout.indexedVideoFrames;
    }
    layout.onePart = parts == 1;
    layout.whole = true;
    return layout;
}

std::int64_t reportedVideoFrames(const std::string& output)
{
    constexpr std::string_view key = "Video stream:";
    std::int64_t frames = -1;
    for (std::string_view line : TextLines::split(output)) {
        if (line.substr(0, key.size()) != key)
            continue;
        // "... 3.933 secs  59 frames": the number before the last word.
        std::size_t word = line.rfind(" frames");
        if (word == std::string_view::npos)
            continue;
        // In "59 frames" the search stops at the space before the 5. Without a digit the range is
        // empty, the conversion fails and `frames` keeps its value.
        std::size_t start = line.find_last_not_of("0123456789", word - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(line.data() + start, line.data() + word, value);
        if (ec == std::errc() && ptr == line.data() + word)
            frames = value;
    }
    return frames;
}

}  // namespace Encoder
