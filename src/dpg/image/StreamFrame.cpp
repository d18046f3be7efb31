// The first picture of an MPEG-1 video stream, decoded in the image module:
// the thumbnail is taken from the stream just encoded without starting a
// player for it.
#include "dpg/image/StreamFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ParserFree {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The next decoded picture, if the decoder has one.
bool receive(AVCodecContext& codec, AVFrame& frame)
{
    return avcodec_receive_frame(&codec, &frame) == 0 && frame.width > 0 && frame.height > 0;
}

}  // namespace

StreamFrame firstStreamFrame(const char* data, std::size_t size)
{
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!decoder)
        throw std::runtime_error("no MPEG-1 video decoder");
    std::unique_ptr<AVCodecContext, CodecContextFree> codec(avcodec_alloc_context3(decoder));
    std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(decoder->id));
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!codec || !parser || !packet || !frame)
        throw std::runtime_error("out of memory");
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        throw std::runtime_error("the MPEG-1 video decoder could not be opened");

    // The parser cuts the stream into pictures; the decoder shows the first
    // one it can (pictures that need one before the start are left out).
    bool got = false;
    const auto* at = reinterpret_cast<const std::uint8_t*>(data);
    std::size_t left = size;
    while (!got) {
        std::uint8_t* piece = nullptr;
        int pieceSize = 0;
        const int used = av_parser_parse2(parser.get(), codec.get(), &piece, &pieceSize, left ? at : nullptr,
                                          static_cast<int>(std::min<std::size_t>(left, 1 << 20)), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        at += used;
        left -= static_cast<std::size_t>(used);
        if (pieceSize > 0) {
            packet->data = piece;
            packet->size = pieceSize;
            if (avcodec_send_packet(codec.get(), packet.get()) == 0)
                got = receive(*codec, *frame);
        }
        if (!left && pieceSize == 0)
            break;  // the parser has given all it had
    }
    if (!got) {
        avcodec_send_packet(codec.get(), nullptr);  // the picture held back for reordering
        got = receive(*codec, *frame);
    }
    StreamFrame result;
    if (!got)
        return result;

    result.width = static_cast<unsigned>(frame->width);
    result.height = static_cast<unsigned>(frame->height);
    std::unique_ptr<SwsContext, ScaleFree> convert(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                       nullptr, nullptr, nullptr));
    if (!convert)
        throw std::runtime_error("the picture's format cannot be converted");
    result.rgb.resize(static_cast<std::size_t>(result.width) * result.height * 3);
    std::uint8_t* planes[4] = {result.rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(convert.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return result;
}
