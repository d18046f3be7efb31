#include "dpg/DpgThumbnail.h"

#include "core/FileChecks.h"
#include "core/RuvixError.h"
#include "core/Translate.h"
#include "dpg/DpgHeader.h"
#include "dpg/FileDescriptor.h"
#include "dpg/ImageDecoder.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kThumbOffset = 52;
constexpr std::int64_t kTagOffset = 48;
// An image file larger than this is not read into memory for a 256x192 picture.
constexpr std::int64_t kMaxImageFileSize = std::int64_t{256} << 20;

std::string truncated(const std::string& filename)
{
    return format1(tr("%s is a truncated DPG file"), filename);
}

std::string versionTooLow(const std::string& filename, int version)
{
    return fillNamed(tr("%(file)s is a DPG version %(version)s file, but version 4 or better is required"),
                     {{"%(file)s", filename}, {"%(version)s", std::to_string(version)}});
}

// The first picture of an image file, decoded from memory and resized by
// `sizer`: the path is never given to the image library, so no part of a
// name is taken for a format prefix, a frame selection or a pipe.
// The image module's decoder; its own errors become messages that name
// `filename`, which the decoder knows by `standIn`.
ImageDecoder::Picture runDecoder(const char* data, std::size_t size, const char* format, const std::string& standIn,
                                 const std::string& filename, const ImageDecoder::Sizer& sizer)
{
    ImageDecoder::DecodeFunction decode = ImageDecoder::decoder();
    try {
        return decode(data, size, format, standIn, sizer);
    } catch (const RuvixError&) {
        throw;
    } catch (const std::exception& e) {
        std::string message = dpgio::fillPlaceholder(e.what(), standIn, filename);
        if (message.find(filename) == std::string::npos)
            message = filename + ": " + message;
        throw RuvixError(message);
    }
}

ImageDecoder::Picture decodeImage(const std::string& filename, const ImageDecoder::Sizer& sizer)
{
    dpgio::FileDescriptor file(filename, O_RDONLY);
    if (file.size() > kMaxImageFileSize)
        throw RuvixError(format1(tr("%s is too large for a thumbnail picture"), filename));
    const auto length = static_cast<std::size_t>(file.size());
    std::vector<char> data(length ? length : 1);
    const std::size_t got = file.readAt(data.data(), length, 0);
    file.close();

    // The decoder names the file in its messages by this stand-in name; the
    // format comes from the picture's own first bytes, never from the name.
    const std::string standIn = "ruvix-thumbnail-source";

    const char* format = ImageDecoder::rasterFormat(data.data(), got);
    if (!format)
        throw RuvixError(format1(tr("%s is not a picture in one of the formats PNG, JPEG, GIF, BMP, TIFF, PNM or "
                                    "WebP"),
                                 filename));
    if (std::string_view(format) == "JPEG" && !ImageDecoder::wholeJpeg(data.data(), got))
        throw RuvixError(format1(tr("%s is a JPEG picture that is cut short"), filename));
    ImageDecoder::Picture picture = runDecoder(data.data(), got, format, standIn, filename, sizer);
    if (picture.width == 0 || picture.height == 0)
        throw RuvixError(format1(tr("ERROR: The file %s cannot be read"), filename));
    return picture;
}

constexpr std::uint8_t kOpaque = 255;
constexpr std::uint8_t kTransparent = 0;

// A black picture of the thumbnail's size, without an alpha plane.
RgbImage blackThumbnail()
{
    RgbImage image;
    image.width = DpgThumbnail::kWidth;
    image.height = DpgThumbnail::kHeight;
    image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0);
    return image;
}

// Copies the picture's pixels into `target` at (x0, y0), with an alpha
// plane when the picture has transparency or when `withAlpha` asks for one.
void exportPixels(const ImageDecoder::Picture& picture, RgbImage& target, int x0, int y0, bool withAlpha)
{
    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    const bool matte = picture.alpha;
    const int channels = matte ? 4 : 3;
    if ((withAlpha || matte) && target.alpha.empty())
        target.alpha.assign(static_cast<std::size_t>(target.width) * target.height, kOpaque);
    unsigned char* rgb = target.rgb.data();
    unsigned char* alpha = withAlpha || matte ? target.alpha.data() : nullptr;
    const int stride = target.width;
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = picture.pixels.data() + static_cast<std::size_t>(y) * w * channels;
        const std::size_t row = static_cast<std::size_t>(y0 + y) * stride + x0;
        unsigned char* dst = rgb + row * 3;
        if (!matte) {
            std::memcpy(dst, src, static_cast<std::size_t>(w) * 3);
            if (alpha)
                std::memset(alpha + row, kOpaque, static_cast<std::size_t>(w));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
            alpha[row + x] = src[4 * x + 3];
        }
    }
}

struct Placement {
    int width, height, x, y;
};

// Scales a w x h picture into 256x192 keeping its shape (its ratio rounded to
// two decimals), centred, with bars above and below or left and right.
Placement placeInThumbnail(unsigned int w, unsigned int h)
{
    const double ratio = std::nearbyint(static_cast<double>(w) / h * 100.0) / 100.0;
    Placement p{};
    p.width = DpgThumbnail::kWidth;
    p.height = static_cast<int>(std::min(std::floor(DpgThumbnail::kWidth / ratio + 0.5), 1e6));
    p.x = 0;
    if (p.height > DpgThumbnail::kHeight) {
        p.width = static_cast<int>(std::floor(DpgThumbnail::kHeight * ratio + 0.5));
        p.height = DpgThumbnail::kHeight;
    }
    // A sliver of a picture still covers at least one row or column.
    p.width = std::max(p.width, 1);
    p.height = std::max(p.height, 1);
    p.x = (DpgThumbnail::kWidth - p.width) / 2;
    p.y = (DpgThumbnail::kHeight - p.height) / 2;
    return p;
}

}  // namespace

DpgThumbnail::DpgThumbnail(const std::string& filename) : src(filename)
{
    fromFile(filename);
}

std::string DpgThumbnail::toString() const
{
    return format1("DpgThumbnail: src=%s", src);
}

std::vector<std::uint8_t> DpgThumbnail::getThumbData() const
{
    if (img.width != kWidth || img.height != kHeight ||
        img.rgb.size() != static_cast<std::size_t>(kWidth) * kHeight * 3)
        throw std::logic_error("DpgThumbnail: no 256x192 picture loaded");
    std::vector<std::uint8_t> block(kBlockSize);
    const unsigned char* rgb = img.rgb.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
        const unsigned r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        const unsigned word = 0x8000u | ((b >> 3) << 10) | ((g >> 3) << 5) | (r >> 3);
        block[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        block[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return block;
}

void DpgThumbnail::fromFile(const std::string& filename)
{
    // A FIFO or a device would make the first read wait or never end. A
    // missing file is left to the system's own error.
    struct stat st {};
    if (::stat(filename.c_str(), &st) == 0 && !FileChecks::isReadableRegularFile(filename))
        throw RuvixError(format1(tr("ERROR: The file %s cannot be read"), filename));
    const std::optional<int> version = DpgHeader::getVersionFromFile(filename);
    if (version) {
        if (*version < 4)
            throw RuvixError(versionTooLow(filename, *version));

        dpgio::FileDescriptor file(filename, O_RDONLY);
        char tag[4];
        if (file.readAt(tag, sizeof tag, kTagOffset) < sizeof tag)
            throw RuvixError(truncated(filename));
        if (std::memcmp(tag, "THM0", 4) != 0)
            throw RuvixError(notValidDpgMessage(filename));
        std::vector<std::uint8_t> block(kBlockSize);
        if (file.readAt(block.data(), block.size(), kThumbOffset) < block.size())
            throw RuvixError(truncated(filename));
        file.close();

        RgbImage image = blackThumbnail();
        unsigned char* rgb = image.rgb.data();
        for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
            const unsigned word = block[2 * i] | (block[2 * i + 1] << 8);
            rgb[3 * i] = static_cast<unsigned char>((word & 31) << 3);
            rgb[3 * i + 1] = static_cast<unsigned char>((word & 992) >> 2);
            rgb[3 * i + 2] = static_cast<unsigned char>((word & 31744) >> 7);
        }
        img = std::move(image);
        src = filename;
        return;
    }

    place([&](const ImageDecoder::Sizer& sizer) { return decodeImage(filename, sizer); }, filename);
}

bool DpgThumbnail::fromStreamFrame(const std::vector<char>& stream, const std::string& name)
{
    return place(
        [&](const ImageDecoder::Sizer& sizer) {
            return runDecoder(stream.data(), stream.size(), ImageDecoder::kMpeg1Video, name, name, sizer);
        },
        name);
}

bool DpgThumbnail::place(const std::function<ImageDecoder::Picture(const ImageDecoder::Sizer&)>& decode,
                         const std::string& filename)
{
    Placement spot{};
    bool keep = false;
    const ImageDecoder::Picture picture =
        decode([&](unsigned w, unsigned h) -> std::pair<unsigned, unsigned> {
            if (w == static_cast<unsigned>(kWidth) && h == static_cast<unsigned>(kHeight)) {
                keep = true;  // already the right size: taken as it is
                return {0, 0};
            }
            spot = placeInThumbnail(w, h);
            return {static_cast<unsigned>(spot.width), static_cast<unsigned>(spot.height)};
        });
    if (picture.width == 0 || picture.height == 0)
        return false;
    RgbImage image = blackThumbnail();
    if (keep && picture.width == static_cast<unsigned>(kWidth) && picture.height == static_cast<unsigned>(kHeight)) {
        exportPixels(picture, image, 0, 0, false);
    } else {
        if (keep)
            spot = placeInThumbnail(picture.baseWidth, picture.baseHeight);
        if (picture.width != static_cast<unsigned>(spot.width) || picture.height != static_cast<unsigned>(spot.height))
            throw RuvixError(format1(tr("ERROR: The file %s cannot be read"), filename));
        // The bars stay black and fully transparent.
        image.alpha.assign(static_cast<std::size_t>(kWidth) * kHeight, kTransparent);
        exportPixels(picture, image, spot.x, spot.y, true);
    }
    img = std::move(image);
    src = filename;
    return true;
}

void DpgThumbnail::inject(const std::string& inputN, const std::optional<std::string>& outputN) const
{
    struct stat st {};
    if (!FileChecks::isReadableRegularFile(inputN) || ::stat(inputN.c_str(), &st) != 0)
        throw RuvixError(format1(tr("ERROR: The file %s cannot be read"), inputN));

    const std::string output = outputN.value_or(inputN);
    struct stat outSt {};
    const bool outputExists = ::stat(output.c_str(), &outSt) == 0;
    if (outputExists && (!S_ISREG(outSt.st_mode) || ::access(output.c_str(), W_OK) != 0))
        throw RuvixError(format1(tr("ERROR: The file %s cannot be written"), output));
    std::error_code ec;
    const std::string folder = FileChecks::containingFolder(output);
    if (!FileChecks::isWritableFolder(folder))
        throw RuvixError(format1(tr("ERROR: The folder %s cannot be written"), folder));

    const std::optional<int> version = DpgHeader::getVersionFromFile(inputN);
    if (!version)
        throw RuvixError(notValidDpgMessage(inputN));
    if (*version < 4)
        throw RuvixError(versionTooLow(inputN, *version));
    // Writing the block into a file that ends before it would extend the file
    // and leave a broken DPG.
    if (st.st_size < kThumbOffset + static_cast<std::int64_t>(kBlockSize))
        throw RuvixError(truncated(inputN));
    // Only a file whose whole header reads back as a DPG file's gets pixels
    // written into it: a text that merely starts with "DPG4" does not.
    if (!DpgHeader(inputN).consistentWith(st.st_size))
        throw RuvixError(notValidDpgMessage(inputN));

    const std::vector<std::uint8_t> block = getThumbData();

    // The same file under another name is changed in place, never copied onto
    // itself.
    const bool sameFile = outputExists && outSt.st_dev == st.st_dev && outSt.st_ino == st.st_ino;
    if (!sameFile) {
        fs::copy_file(inputN, output, fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw osError(ec.value(), output);
    }

    dpgio::FileDescriptor file(output, O_WRONLY);
    file.writeAt(block.data(), block.size(), kThumbOffset);
    file.close();
}
