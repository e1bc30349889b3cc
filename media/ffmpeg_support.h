// Ownership wrappers and small helpers around the FFmpeg C types the reader
// and writer share.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/ca/audio_error.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace ff {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output context together with the file it opened.
struct OutputClose {
    void operator()(AVFormatContext* c) const {
        if (!(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputClose>;

// [any] A local path as an FFmpeg URL: the "file:" prefix keeps a name with a
// colon from being taken for another protocol.
QByteArray fileUrl(const QString& path);

// [any] Options that let FFmpeg reach local files only, never the network,
// whatever a playlist-like file asks for.
AVDictionary* localFileOptions();

// [any] Limits FFmpeg's own logging to errors: its notes on every damaged
// packet and encoder statistics would flood the log.
void quietLogging();

// [any] Caps one FFmpeg allocation at kLargestBlock bytes. A damaged length
// field in a file of a few hundred bytes otherwise makes a demuxer zero
// gigabytes before it finds out the data is not there.
inline constexpr size_t kLargestBlock = size_t{256} << 20;
void limitBlockSize();

// [any] FFmpeg's text for an error code, for logs.
QString errorText(int err);

// [any] The reason for an FFmpeg error code as the person reads it: a
// system error number in Hungarian (systemErrorText), FFmpeg's own words
// for the rest.
QString reasonText(int err);

// [any] The failure to throw for an FFmpeg error code: the message with
// reasonText() of the code.
CA::AudioError error(const QString& message, int err);

} // namespace ff
