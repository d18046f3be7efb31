#pragma once
// Inside the image module: the first picture of an MPEG-1 video stream.

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreamFrame {
    unsigned width = 0, height = 0;  // 0 when the stream held no picture
    std::vector<std::uint8_t> rgb;   // width * height * 3 bytes, row after row
};

// Decodes from `data`, which starts at a sequence header; throws
// std::runtime_error when the decoder cannot be set up.
StreamFrame firstStreamFrame(const char* data, std::size_t size);
