#include "dpg/ImageDecoder.h"

#include "core/RuvixError.h"
#include "core/Translate.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <mutex>

namespace fs = std::filesystem;

namespace ImageDecoder {

namespace {

bool startsWith(const char* data, std::size_t size, std::string_view signature, std::size_t at = 0)
{
    return size >= at + signature.size() && std::memcmp(data + at, signature.data(), signature.size()) == 0;
}

}  // namespace

const char* rasterFormat(const char* data, std::size_t size)
{
    using namespace std::string_view_literals;
    if (startsWith(data, size, "\x89PNG\r\n\x1a\n"sv))
        return "PNG";
    if (startsWith(data, size, "\xFF\xD8\xFF"sv))
        return "JPEG";
    if (startsWith(data, size, "GIF87a"sv) || startsWith(data, size, "GIF89a"sv))
        return "GIF";
    if (startsWith(data, size, "BM"sv))
        return "BMP";
    if (startsWith(data, size, "II*\0"sv) || startsWith(data, size, "MM\0*"sv))
        return "TIFF";
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
        std::isspace(static_cast<unsigned char>(data[2])))
        return "PNM";
    if (startsWith(data, size, "RIFF"sv) && startsWith(data, size, "WEBP"sv, 8))
        return "WEBP";
    return nullptr;
}

bool wholeJpeg(const char* data, std::size_t size)
{
    auto byte = [data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    // The segments before the image data carry their lengths; the first
    // start of scan (0xFF 0xDA) begins the data. Inside the data 0xFF is
    // always followed by 0x00 or a marker, so the end of image (0xFF 0xD9)
    // cannot be found there by chance.
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (byte(pos) != 0xFF)
            return false;
        if (byte(pos + 1) == 0xFF) {
            ++pos;  // a fill byte
            continue;
        }
        const bool scan = byte(pos + 1) == 0xDA;
        pos += 2 + ((std::size_t{byte(pos + 2)} << 8) | byte(pos + 3));
        if (scan)
            break;
    }
    for (std::size_t i = pos; i + 1 < size; ++i)
        if (byte(i) == 0xFF && byte(i + 1) == 0xD9)
            return true;
    return false;
}

#ifdef RUVIX_IMAGE_STATIC
// Built into the program (the fuzz targets): no module to load.
DecodeFunction decoder()
{
    return ruvix_image_decoder();
}
#else
namespace {

// Installed as <prefix>/lib/ruvix/ beside <prefix>/bin/ruvix; the build tree
// mirrors that layout.
std::vector<fs::path> moduleCandidates()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> result;
    if (!ec) {
        result.push_back(exe.parent_path().parent_path() / "lib" / "ruvix" / "libruvix_image.so");
        result.push_back(exe.parent_path() / "libruvix_image.so");
    }
    result.emplace_back("libruvix_image.so");  // the library search path
    return result;
}

}  // namespace

DecodeFunction decoder()
{
    static std::once_flag once;
    static DecodeFunction function = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        for (const fs::path& candidate : moduleCandidates()) {
            std::error_code ec;
            if (candidate.has_parent_path() && !fs::exists(candidate, ec))
                continue;
            // The module stays loaded for the life of the process.
            void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                failure = dlerror();
                continue;
            }
            using Entry = DecodeFunction (*)();
            if (auto entry = reinterpret_cast<Entry>(dlsym(handle, "ruvix_image_decoder"))) {
                function = entry();
                return;
            }
            failure = dlerror();
        }
    });
    if (!function)
        throw RuvixError(format1(tr("The image decoder cannot be loaded: %s"), failure));
    return function;
}
#endif

}  // namespace ImageDecoder
