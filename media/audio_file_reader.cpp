#include "media/audio_file_reader.h"

#include "audio/ca/audio_error.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kCannotOpen = QStringLiteral("A fájl nem nyitható meg");
const QString kUnsupported = QStringLiteral("A fájl formátuma nem támogatott");

// Packets in a row that yield no audio before a damaged file counts as ended.
constexpr int kMaxIdlePackets = 10000;
// The converter handles at most this many channels.
constexpr int kMaxChannels = 64;
// File rates outside this range are taken for damaged headers; they would
// also make the converter's output per packet unbounded.
constexpr int kMinFileRate = 1000;
constexpr int kMaxFileRate = 1000000;
// Input frames converted in one step, bounding the converter's output buffer.
constexpr int kConvertSlice = 4096;

bool plausibleRate(int rate) {
    return rate >= kMinFileRate && rate <= kMaxFileRate;
}

} // namespace

AudioFileReader::AudioFileReader(const QString& path, double outRate)
    : m_path(path), m_outRate(static_cast<int>(std::lround(outRate))) {
    if (m_outRate <= 0) throw ff::error(kUnsupported, AVERROR(EINVAL));
    ff::quietLogging();
    ff::limitBlockSize();
    Input opened = openInput(path);
    m_input = std::move(opened.context);
    m_streamIndex = opened.stream;
    openDecoder();
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, m_channels, 16384));
    if (!m_packet || !m_frame || !m_fifo) throw ff::error(kUnsupported, AVERROR(ENOMEM));
    m_scratch.resize(16384 * 2);
}

AudioFileReader::~AudioFileReader() {
    av_channel_layout_uninit(&m_inLayout);
}

AudioFileReader::Input AudioFileReader::openInput(const QString& path) {
    AVFormatContext* raw = nullptr;
    AVDictionary* options = ff::localFileOptions();
    int err = avformat_open_input(&raw, ff::fileUrl(path).constData(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) throw ff::error(kCannotOpen, err);
    Input opened;
    opened.context.reset(raw);
    // A truncated file can fail the probe and still have a usable stream;
    // opening its decoder decides.
    const int probed = avformat_find_stream_info(raw, nullptr);
    const AVCodec* codec = nullptr;
    opened.stream = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (opened.stream < 0 && probed < 0) throw ff::error(kCannotOpen, probed);
    if (opened.stream < 0) throw ff::error(kUnsupported, opened.stream);
    // Cover art and other streams are never read.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (static_cast<int>(i) != opened.stream) raw->streams[i]->discard = AVDISCARD_ALL;
    return opened;
}

void AudioFileReader::openDecoder() {
    const AVStream* stream = m_input->streams[m_streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw ff::error(kUnsupported, AVERROR_DECODER_NOT_FOUND);
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder) throw ff::error(kUnsupported, AVERROR(ENOMEM));
    int err = avcodec_parameters_to_context(m_decoder.get(), stream->codecpar);
    if (err < 0) throw ff::error(kUnsupported, err);
    m_decoder->pkt_timebase = stream->time_base;
    m_decoder->thread_count = 1;
    err = avcodec_open2(m_decoder.get(), codec, nullptr);
    if (err < 0) throw ff::error(kUnsupported, err);

    const int fileChannels = m_decoder->ch_layout.nb_channels;
    if (fileChannels > kMaxChannels) throw ff::error(kUnsupported, AVERROR(EINVAL));
    m_channels = fileChannels <= 1 ? 1 : 2;
    // A header without a rate is taken to be at the output rate.
    const int rate = m_decoder->sample_rate;
    if (rate != 0 && !plausibleRate(rate)) throw ff::error(kUnsupported, AVERROR(EINVAL));
    m_fileRate = rate > 0 ? rate : m_outRate;
    const AVRational perFrame{1, static_cast<int>(m_fileRate)};
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE)
        m_lengthFrames = av_rescale_q(stream->duration, stream->time_base, perFrame);
    else if (m_input->duration > 0)
        m_lengthFrames = av_rescale_q(m_input->duration, AV_TIME_BASE_Q, perFrame);
    if (stream->start_time != AV_NOPTS_VALUE && stream->start_time < 0) {
        m_preroll = av_rescale_q(-stream->start_time, stream->time_base, perFrame);
        m_lengthFrames = std::max<int64_t>(m_lengthFrames - m_preroll, 0);
        m_discardUntil = m_preroll;
    }
}

int AudioFileReader::read(float* dst, int frames) {
    if (frames <= 0) return 0;
    while (av_audio_fifo_size(m_fifo.get()) < frames && !m_ended)
        if (!decodeMore()) finish();
    void* out[1] = {dst};
    return std::max(0, av_audio_fifo_read(m_fifo.get(), out, frames));
}

// Decodes until one frame with audio was taken; false when the file is over.
bool AudioFileReader::decodeMore() {
    AVCodecContext* decoder = m_decoder.get();
    for (int idle = 0; idle < kMaxIdlePackets;) {
        const int received = avcodec_receive_frame(decoder, m_frame.get());
        if (received >= 0) {
            const bool audio = m_frame->nb_samples > 0;
            takeFrame(m_frame.get());
            av_frame_unref(m_frame.get());
            if (audio) return !m_ended;
            ++idle;
            continue;
        }
        // Anything but "needs input" ends the stream: the decoder is drained
        // or broken.
        if (received != AVERROR(EAGAIN) || m_inputDone) return false;
        const int got = av_read_frame(m_input.get(), m_packet.get());
        if (got < 0) {
            if (got == AVERROR(EAGAIN)) {
                ++idle;
                continue;
            }
            // End or read error: let the decoder give what it still holds.
            m_inputDone = true;
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_streamIndex) {
            // A damaged packet is skipped; the next one may decode.
            avcodec_send_packet(decoder, m_packet.get());
        }
        av_packet_unref(m_packet.get());
        ++idle;
    }
    return false;
}

void AudioFileReader::takeFrame(const AVFrame* frame) {
    const int count = frame->nb_samples;
    if (!m_positionKnown) {
        // After a seek the first frame's time says where decoding resumed.
        const AVStream* stream = m_input->streams[m_streamIndex];
        int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
            m_position =
                av_rescale_q(pts, stream->time_base, AVRational{1, static_cast<int>(m_fileRate)});
        } else {
            m_position = m_discardUntil;
        }
        m_positionKnown = true;
    }
    const int64_t first = m_position;
    m_position += count;
    const auto skip = static_cast<int>(std::clamp<int64_t>(m_discardUntil - first, 0, count));
    if (skip < count && !convert(frame, skip)) finish();
}

bool AudioFileReader::convert(const AVFrame* frame, int skip) {
    if (!configureConverter(frame)) return false;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    const int bytesPerFrame = av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    const uint8_t* in[kMaxChannels] = {};
    for (int done = skip; done < frame->nb_samples; done += kConvertSlice) {
        const int count = std::min(kConvertSlice, frame->nb_samples - done);
        for (int c = 0; c < (planar ? channels : 1); ++c)
            in[c] = frame->extended_data[c] + static_cast<ptrdiff_t>(done) * bytesPerFrame;
        pushConverted(in, count);
    }
    return true;
}

void AudioFileReader::pushConverted(const uint8_t* const* in, int count) {
    SwrContext* swr = m_convert.get();
    const int room = swr_get_out_samples(swr, count);
    if (room <= 0) return;
    if (m_scratch.size() < static_cast<size_t>(room) * m_channels)
        m_scratch.resize(static_cast<size_t>(room) * m_channels);
    auto* out = reinterpret_cast<uint8_t*>(m_scratch.data());
    const int got = swr_convert(swr, &out, room, const_cast<const uint8_t**>(in), count);
    if (got <= 0) return;
    void* data[1] = {out};
    av_audio_fifo_write(m_fifo.get(), data, got);
}

bool AudioFileReader::configureConverter(const AVFrame* frame) {
    const int channels = frame->ch_layout.nb_channels;
    if (channels < 1 || channels > kMaxChannels) return false;
    AVChannelLayout inLayout = {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    else
        av_channel_layout_default(&inLayout, channels); // unspecified: the usual order
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : static_cast<int>(m_fileRate);
    if (!plausibleRate(inRate)) return false;
    if (m_convert && inRate == m_inRate && frame->format == m_inFormat &&
        av_channel_layout_compare(&inLayout, &m_inLayout) == 0) {
        av_channel_layout_uninit(&inLayout);
        return true;
    }
    // The stream changed shape: flush the old converter's tail first.
    if (m_convert) pushConverted(nullptr, 0);
    av_channel_layout_uninit(&m_inLayout);
    m_inLayout = inLayout;
    m_inRate = inRate;
    m_inFormat = frame->format;

    // One or two channels keep their own layout, so nothing is remixed; more
    // are mixed down to stereo.
    AVChannelLayout outLayout = {};
    if (channels == m_channels)
        av_channel_layout_copy(&outLayout, &m_inLayout);
    else
        av_channel_layout_default(&outLayout, m_channels);
    SwrContext* swr = nullptr;
    int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, m_outRate, &m_inLayout,
                                  static_cast<AVSampleFormat>(m_inFormat), m_inRate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    m_convert.reset(swr);
    if (err >= 0) err = swr_init(swr);
    if (err < 0) {
        m_convert.reset();
        return false;
    }
    return true;
}

void AudioFileReader::finish() {
    if (m_ended) return;
    if (m_convert) pushConverted(nullptr, 0);
    m_ended = true;
}

void AudioFileReader::resetDecoding() {
    avcodec_flush_buffers(m_decoder.get());
    m_convert.reset();
    av_channel_layout_uninit(&m_inLayout);
    m_inRate = 0;
    m_inFormat = -1;
    av_audio_fifo_reset(m_fifo.get());
    m_inputDone = false;
    m_ended = false;
}

bool AudioFileReader::seek(int64_t fileFrame) {
    resetDecoding();
    m_discardUntil = std::max<int64_t>(fileFrame, 0) + m_preroll;
    m_position = 0;
    if (fileFrame > 0) {
        // Land a little early: a decoder resuming after a seek needs a frame
        // or two before its output is whole. The frames' times then say how
        // much to drop.
        const AVStream* stream = m_input->streams[m_streamIndex];
        const int64_t preroll = static_cast<int64_t>(m_fileRate) / 10;
        int64_t ts = av_rescale_q(std::max<int64_t>(0, m_discardUntil - preroll),
                                  AVRational{1, static_cast<int>(m_fileRate)}, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE) ts += stream->start_time;
        if (avformat_seek_file(m_input.get(), m_streamIndex, INT64_MIN, ts, ts, 0) >= 0) {
            m_positionKnown = false;
            return true;
        }
    }
    // The start, or a file that cannot seek: open it again, exactly as it
    // first read, and decode up to the frame. Only the same stream may take
    // over the decoder: the file may have been replaced on disk meanwhile.
    try {
        Input again = openInput(m_path);
        const AVCodecParameters* now = again.context->streams[again.stream]->codecpar;
        const AVCodecParameters* before = m_input->streams[m_streamIndex]->codecpar;
        if (now->codec_id != before->codec_id || now->sample_rate != before->sample_rate ||
            now->ch_layout.nb_channels != before->ch_layout.nb_channels) {
            m_ended = true;
            return false;
        }
        m_input = std::move(again.context);
        m_streamIndex = again.stream;
    } catch (const CA::AudioError&) {
        m_ended = true;
        return false;
    }
    m_positionKnown = true;
    return true;
}
