#pragma once
// The 256x192 thumbnail block of a version-4 DPG file: made from any image
// file, read back from a DPG file, written into an existing DPG file.

#include "dpg/ImageDecoder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A picture as rows of RGB bytes, with an alpha plane when it has transparency.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;    // width * height * 3 bytes, row after row
    std::vector<std::uint8_t> alpha;  // width * height bytes (255: opaque), or none: all opaque
};

class DpgThumbnail {
public:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 192;
    static constexpr std::size_t kBlockSize = kWidth * kHeight * 2;  // 98,304 bytes

    DpgThumbnail() = default;
    explicit DpgThumbnail(const std::string& filename);  // fromFile

    std::string toString() const;  // "DpgThumbnail: src=..."
    const RgbImage& getImage() const { return img; }
    std::vector<std::uint8_t> getThumbData() const;

    // Loads from a DPG file (version 4 or better) or from an image file.
    void fromFile(const std::string& filename);
    // Loads the first picture of MPEG-1 video bytes that start at a sequence
    // header (a stream just encoded); `name` names it in messages. False,
    // with nothing changed, when the bytes hold no picture.
    bool fromStreamFrame(const std::vector<char>& stream, const std::string& name);
    // Writes the block into a version-4 DPG file; without outputN, in place.
    void inject(const std::string& inputN, const std::optional<std::string>& outputN = std::nullopt) const;

    RgbImage img;
    std::string src;

private:
    // Decodes a picture sized by the sizer it is given and puts it in the
    // middle of the thumbnail, its bars black and transparent; false, with
    // nothing changed, when the decoder found no picture.
    bool place(const std::function<ImageDecoder::Picture(const ImageDecoder::Sizer&)>& decode,
               const std::string& filename);
};
