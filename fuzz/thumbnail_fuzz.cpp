// Feeds DPG-shaped files built from arbitrary bytes to the thumbnail's DPG
// reader and to inject. The first byte chooses the shape: the version digit,
// whether the tag at offset 48 is "THM0", and whether the file is cut short;
// the rest of the bytes fill the header and, repeated, the thumbnail block.
// Whatever the file, reading and injecting either work or throw RuvixError;
// a block that is read packs back to itself, and inject changes exactly the
// thumbnail block of its output (only when the whole header reads back) or
// leaves every file as it was.
#include "FuzzScratch.h"
#include "core/RuvixError.h"
#include "dpg/DpgHeader.h"
#include "dpg/DpgThumbnail.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
std::string folder;
constexpr std::size_t kBlockEnd = 52 + DpgThumbnail::kBlockSize;

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "thumbnail_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write a file", path);
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// Fills `out` with `source` repeated (zeros when it is empty).
void fillCyclic(std::uint8_t* out, std::size_t length, const std::uint8_t* source, std::size_t sourceSize)
{
    if (sourceSize == 0) {
        std::memset(out, 0, length);
        return;
    }
    for (std::size_t done = 0; done < length;) {
        const std::size_t n = std::min(sourceSize, length - done);
        std::memcpy(out + done, source, n);
        done += n;
    }
}

void buildFile(const std::uint8_t* data, std::size_t size, Bytes& file)
{
    const std::uint8_t shape = data[0];
    const std::uint8_t* rest = data + 1;
    const std::size_t restSize = size - 1;

    file.resize(kBlockEnd + 64);
    file[0] = 'D';
    file[1] = 'P';
    file[2] = 'G';
    // Mostly version 4; sometimes a lower version or a byte that is no digit.
    const unsigned pick = shape & 7;
    file[3] = pick < 4 ? '4' : pick == 7 && restSize ? rest[0] : static_cast<std::uint8_t>('0' + (pick - 4));
    fillCyclic(file.data() + 4, 44, rest, restSize);
    if (shape & 8)
        fillCyclic(file.data() + 48, 4, restSize > 44 ? rest + 44 : rest, restSize > 44 ? restSize - 44 : restSize);
    else
        std::memcpy(file.data() + 48, "THM0", 4);
    fillCyclic(file.data() + 52, file.size() - 52, restSize > 1 ? rest + 1 : rest, restSize > 1 ? restSize - 1 : restSize);
    if (shape & 16) {
        // Cut anywhere, mostly near the end of the thumbnail block.
        std::size_t cut = restSize >= 2 ? (rest[0] | (rest[1] << 8)) : 0;
        cut = (shape & 32) ? cut % 60 : kBlockEnd - 1 - (cut % 1024);
        file.resize(cut);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = fuzzScratchFolder("thumbnail");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string input = folder + "/input.dpg";
    const std::string output = folder + "/output.dpg";
    static Bytes file;
    buildFile(data, size, file);
    writeBytes(input, file);
    std::error_code ec;
    std::filesystem::remove(output, ec);

    DpgThumbnail thumb;
    try {
        thumb.fromFile(input);
    } catch (const RuvixError&) {
        if (file.size() >= kBlockEnd && file[3] == '4' && file[48] == 'T' && file[49] == 'H' && file[50] == 'M' &&
            file[51] == '0')
            fail("a complete version-4 file was refused");
        return 0;
    }
    if (file.size() < kBlockEnd)
        fail("a truncated file gave a thumbnail");
    if (thumb.img.width != DpgThumbnail::kWidth || thumb.img.height != DpgThumbnail::kHeight)
        fail("thumbnail of the wrong size");
    const Bytes block = thumb.getThumbData();
    for (std::size_t i = 0; i < block.size(); i += 2) {
        if (block[i] != file[52 + i] || block[i + 1] != (file[53 + i] | 0x80))
            fail("the block does not pack back to itself", std::to_string(i));
    }

    // Inject the block into a copy, and in place: only into a file whose whole
    // header reads back as a DPG file's (every block inside the file).
    const bool whole = DpgHeader(input).consistentWith(static_cast<std::int64_t>(file.size()));
    try {
        thumb.inject(input, output);
    } catch (const RuvixError& e) {
        if (whole)
            fail("inject refused a whole file the reader took", e.what());
        if (readBytes(input) != file || std::filesystem::exists(output))
            fail("a refused inject changed a file");
        return 0;
    }
    if (!whole)
        fail("inject wrote into a file whose header does not read back whole");
    Bytes expected = file;
    std::copy(block.begin(), block.end(), expected.begin() + 52);
    if (readBytes(input) != file)
        fail("inject with another output changed its input");
    if (readBytes(output) != expected)
        fail("inject did not change exactly the thumbnail block");
    thumb.inject(input);
    if (readBytes(input) != expected)
        fail("inject in place did not change exactly the thumbnail block");
    return 0;
}
