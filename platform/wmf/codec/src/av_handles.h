// Owners for the libav objects the adapters keep for their whole life.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace zem::codec::detail {

// The libav free functions take the address of a pointer and null it. Each deleter passes its own
// by-value parameter, so only that copy is cleared.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
// Also drops the frame's references to its sample buffers.
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// Gives up one reference; the underlying data is freed only when the last reference to it goes.
struct BufferFree {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferFree>;

// libav error text for messages.
std::string avErrorText(int code);

}  // namespace zem::codec::detail
