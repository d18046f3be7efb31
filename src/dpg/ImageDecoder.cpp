#include "dpg/ImageDecoder.h"

#include "core/RuvixError.h"
#include "core/Translate.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace ImageDecoder {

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
