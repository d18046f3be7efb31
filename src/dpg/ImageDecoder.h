#pragma once
// Decoding and resizing of picture files. The image library and the many
// codec libraries it pulls in live in a module that is loaded the first time
// a picture is decoded, so that starting the program (and every job that
// needs no picture) does not pay for loading them.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ImageDecoder {

struct Picture {
    unsigned baseWidth = 0, baseHeight = 0;  // the picture's own size
    unsigned width = 0, height = 0;          // the size of `pixels`
    bool alpha = false;                      // RGBA when true, else RGB
    std::vector<unsigned char> pixels;
};

// The raster format that a picture's first bytes name: "PNG", "JPEG", "GIF",
// "BMP", "TIFF", "PNM" or "WEBP"; none for anything else. Only these are
// decoded: they hold pixels and nothing else, while drawings, scripts and
// text formats (SVG, MVG, PostScript...) can name other files to read.
const char* rasterFormat(const char* data, std::size_t size);

// False for a JPEG picture cut short: it lacks the end-of-image marker after
// its image data (the decoder would fill the missing part with grey).
bool wholeJpeg(const char* data, std::size_t size);

// The format name for the first picture of an MPEG-1 video elementary
// stream that starts at a sequence header (the decoder's other input).
inline constexpr const char* kMpeg1Video = "MPEG-1 video";

// Given the picture's own size, the size to resize it to; {0, 0} keeps it as it is.
using Sizer = std::function<std::pair<unsigned, unsigned>(unsigned, unsigned)>;

// Decodes the first picture in `data` with the decoder of `format` (one of
// rasterFormat's answers, or kMpeg1Video) and no other, and resizes it with
// a Lanczos filter. The decoder opens no file. `nameHint` names the picture in messages.
// Throws std::runtime_error with the image library's message.
using DecodeFunction = Picture (*)(const char* data, std::size_t size, const char* format,
                                   const std::string& nameHint, const Sizer& sizer);

// The decoder, loaded on first use; throws RuvixError when it cannot be loaded.
DecodeFunction decoder();

}  // namespace ImageDecoder

// The module's one entry point.
extern "C" ImageDecoder::DecodeFunction ruvix_image_decoder();
