#pragma once
// A look at an AVI file that mencoder has just written, to tell a whole file
// from one cut short (a full disk, a size limit): mencoder notices no failed
// write and ends as if all went well.

#include <cstdint>
#include <string>

namespace Encoder {

struct AviLayout {
    bool whole = false;            // the chunks cover the file exactly, the index is there
    bool onePart = true;           // a single RIFF part (no OpenDML extension parts)
    std::int64_t indexedVideoFrames = 0;  // video entries of the first part's index
    std::int64_t headerFrames = 0;        // the main header's frame count
};

// Reads only the chunk headers, the main header and the index.
AviLayout readAviLayout(const std::string& path);

// The frame count in mencoder's closing line "Video stream: ... N frames",
// -1 when the output has no such line.
std::int64_t reportedVideoFrames(const std::string& output);

}  // namespace Encoder
