// Feeds arbitrary bytes, as a file, to the DPG file test and the header reader.
// Whatever the bytes, both either answer or throw RuvixError; a header that is
// read must agree with the file test, render as text, and survive being
// written out and read back with the same values.
#include "FuzzScratch.h"
#include "core/RuvixError.h"
#include "dpg/DpgHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

std::string folder;

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "header_fuzz: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        fail("cannot write the input file", path);
}

bool sameValues(const DpgHeader& a, const DpgHeader& b)
{
    return a.version == b.version && a.frames == b.frames && a.fps == b.fps &&
           a.audioSampleRate == b.audioSampleRate && a.audioCodecOrChannels == b.audioCodecOrChannels &&
           a.audioStart == b.audioStart && a.audioSize == b.audioSize && a.videoStart == b.videoStart &&
           a.videoSize == b.videoSize && a.gopStart == b.gopStart && a.gopSize == b.gopSize &&
           a.pixelFormat == b.pixelFormat;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = fuzzScratchFolder("header");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = folder + "/input.dpg";
    const std::string output = folder + "/output.dpg";
    writeFile(input, data, size);

    const std::optional<int> version = DpgHeader::getVersionFromFile(input);
    if (version && (*version < 0 || *version > 4))
        fail("version out of range", std::to_string(*version));

    DpgHeader header;
    try {
        header.fromFile(input);
    } catch (const RuvixError&) {
        return 0;
    }
    if (header.version != version)
        fail("the header reader and the file test disagree");
    if (header.toString().empty())
        fail("empty text form");

    try {
        header.toFile(output);
    } catch (const RuvixError& e) {
        fail("a header that was read cannot be written", e.what());
    }
    const DpgHeader back(output);
    if (!sameValues(header, back))
        fail("values changed on the way through a file", header.toString() + "\n--\n" + back.toString());
    if (std::filesystem::file_size(output) != static_cast<std::uintmax_t>(DpgHeader::headerLength(*version)))
        fail("header length differs from the version's");
    return 0;
}
