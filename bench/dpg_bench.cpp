// Speed of the DPG container work that runs after every encode: the built-in
// GOP scan over a large stream held in memory, and making the thumbnail block
// from a full-HD picture file.
#include "dpg/DpgThumbnail.h"
#include "dpg/GopIndex.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A stream shaped like an encoded movie: entropy-coded bytes (pseudo-random,
// so 01 bytes are as frequent as in real data) with a picture start code
// every 6 KiB and a sequence header every 12 pictures.
const std::vector<std::uint8_t>& syntheticStream()
{
    static const std::vector<std::uint8_t> stream = [] {
        constexpr std::size_t kSize = 200u << 20;
        constexpr std::size_t kPicture = 6144;
        std::vector<std::uint8_t> s(kSize);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            for (int b = 0; b < 8; ++b)
                s[i + b] = static_cast<std::uint8_t>(x >> (8 * b));
        }
        for (std::size_t at = 0, n = 0; at + 8 < kSize; at += kPicture, ++n) {
            std::size_t p = at;
            if (n % 12 == 0) {
                const std::uint8_t seq[] = {0, 0, 1, 0xB3};
                std::copy(std::begin(seq), std::end(seq), s.begin() + p);
                p += 16;
            }
            const std::uint8_t pic[] = {0, 0, 1, 0};
            std::copy(std::begin(pic), std::end(pic), s.begin() + p);
        }
        return s;
    }();
    return stream;
}

void BM_GopScan(benchmark::State& state)
{
    const auto& stream = syntheticStream();
    const bool withRecords = state.range(0) != 0;
    for (auto _ : state) {
        auto result = GopIndex::scan(stream, withRecords);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_GopScan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1920x1080 picture with photo-like detail (a fractal plasma), written once.
std::string pictureFile(const std::string& extension)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("ruvix-bench-" + std::to_string(getpid()) + "-1920x1080." + extension);
    if (!std::filesystem::exists(path)) {
        Magick::InitializeMagick(nullptr);
        Magick::Image picture(Magick::Geometry(1920, 1080), Magick::Color("black"));
        picture.read("plasma:fractal");
        picture.depth(8);  // an ordinary 8-bit picture file
        picture.write(path.string());
        std::atexit([] {
            std::error_code ec;
            for (const char* ext : {"png", "jpg"})
                std::filesystem::remove(std::filesystem::temp_directory_path() /
                                            ("ruvix-bench-" + std::to_string(getpid()) + "-1920x1080." + ext),
                                        ec);
        });
    }
    return path.string();
}

void thumbnailFrom(benchmark::State& state, const std::string& extension)
{
    const std::string path = pictureFile(extension);
    for (auto _ : state) {
        DpgThumbnail thumb(path);
        auto block = thumb.getThumbData();
        benchmark::DoNotOptimize(block.data());
    }
}
void BM_ThumbnailFromPng(benchmark::State& state) { thumbnailFrom(state, "png"); }
void BM_ThumbnailFromJpeg(benchmark::State& state) { thumbnailFrom(state, "jpg"); }
BENCHMARK(BM_ThumbnailFromPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThumbnailFromJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
