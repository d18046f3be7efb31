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

// Given the picture's own size, the size to resize it to; {0, 0} keeps it as it is.
using Sizer = std::function<std::pair<unsigned, unsigned>(unsigned, unsigned)>;

// Decodes the first picture in `data` (`nameHint` may carry a file extension
// as a format hint) and resizes it with a Lanczos filter. Throws
// std::runtime_error with the image library's message.
using DecodeFunction = Picture (*)(const char* data, std::size_t size, const std::string& nameHint,
                                   const Sizer& sizer);

// The decoder, loaded on first use; throws RuvixError when it cannot be loaded.
DecodeFunction decoder();

}  // namespace ImageDecoder

// The module's one entry point.
extern "C" ImageDecoder::DecodeFunction ruvix_image_decoder();
