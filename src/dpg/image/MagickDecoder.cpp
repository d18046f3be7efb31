// The image decoder module: GraphicsMagick behind ImageDecoder's one function,
// and libavcodec for the first picture of a video stream.
#include "dpg/ImageDecoder.h"
#include "dpg/image/StreamFrame.h"

#include <Magick++.h>  // brings the C interface (access confirmation, resource limits) into MagickLib

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// Image decoders must not start programs or fetch anything from the network
// (some formats can ask for that); plain file access is all they get. Only
// raster decoders are ever chosen (the caller names the format), and those
// read nothing but the picture given to them in memory.
MagickPassFail confirmAccess(const MagickLib::ConfirmAccessMode mode, const char*, MagickLib::ExceptionInfo*)
{
    switch (mode) {
    case MagickLib::FileReadConfirmAccessMode:
    case MagickLib::FileWriteConfirmAccessMode:
        return MagickPass;
    default:
        return MagickFail;
    }
}

void initializeImageLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        MagickLib::MagickSetConfirmAccessHandler(confirmAccess);
        // A picture whose header claims enormous dimensions fails cleanly
        // instead of allocating gigabytes.
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, 32768);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, 32768);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, std::int64_t{64} << 20);
        // Decoding is serial anyway; worker threads for the small resize cost
        // more in start-up and spinning than they save, above all while the
        // encoders keep the processors busy.
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    });
}

ImageDecoder::Picture decode(const char* data, std::size_t size, const char* format, const std::string& nameHint,
                             const ImageDecoder::Sizer& sizer)
{
    if (!format || !*format)
        throw std::invalid_argument("no picture format given");
    initializeImageLibrary();
    ImageDecoder::Picture result;
    const bool jpeg = std::strcmp(format, "JPEG") == 0;
    try {
        Magick::Image picture;
        if (std::strcmp(format, ImageDecoder::kMpeg1Video) == 0) {
            const StreamFrame frame = firstStreamFrame(data, size);
            if (frame.width == 0 || frame.height == 0)
                return result;
            picture.read(frame.width, frame.height, "RGB", Magick::CharPixel, frame.rgb.data());
        } else {
            Magick::Blob blob(data, size);
            picture.quiet(true);  // warnings about harmless oddities do not fail the read
            picture.subImage(0);
            picture.subRange(1);
            // "FORMAT:name": this decoder and no other, whatever the bytes say.
            picture.fileName(std::string(format) + ":" + nameHint);
            // A JPEG decoder can shrink by whole factors while decoding; it keeps
            // at least twice the thumbnail's size, so the Lanczos filter still
            // has the detail it needs.
            if (jpeg)
                picture.size(Magick::Geometry(2 * 256, 2 * 192));
            picture.read(blob);
        }
        if (picture.columns() == 0 || picture.rows() == 0)
            return result;
        picture.colorSpace(Magick::RGBColorspace);
        result.baseWidth = picture.baseColumns() ? picture.baseColumns() : picture.columns();
        result.baseHeight = picture.baseRows() ? picture.baseRows() : picture.rows();

        auto [pw, ph] = sizer(result.baseWidth, result.baseHeight);
        if (pw == 0 || ph == 0) {
            // Kept as it is, unless the decoder already shrank it.
            pw = result.baseWidth;
            ph = result.baseHeight;
        }
        if (picture.columns() != pw || picture.rows() != ph) {
            // A picture many times larger than its place is first averaged
            // down (box filter) to twice that size: the Lanczos filter then
            // works on a few thousand pixels instead of millions, with the
            // same look.
            if (picture.columns() > 4 * pw && picture.rows() > 4 * ph) {
                Magick::Geometry twice(2 * pw, 2 * ph);
                twice.aspect(true);
                picture.scale(twice);
            }
            Magick::Geometry geometry(pw, ph);
            geometry.aspect(true);  // exactly this size
            picture.resize(geometry, Magick::LanczosFilter);
        }
        result.width = static_cast<unsigned>(picture.columns());
        result.height = static_cast<unsigned>(picture.rows());
        result.alpha = picture.matte();
        result.pixels.resize(static_cast<std::size_t>(result.width) * result.height * (result.alpha ? 4 : 3));
        picture.write(0, 0, result.width, result.height, result.alpha ? "RGBA" : "RGB", Magick::CharPixel,
                      result.pixels.data());
    } catch (const Magick::Exception& e) {
        throw std::runtime_error(e.what());
    }
    return result;
}

}  // namespace

extern "C" ImageDecoder::DecodeFunction ruvix_image_decoder()
{
    return &decode;
}
