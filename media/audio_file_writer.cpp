#include "media/audio_file_writer.h"

#include "audio/ca/audio_error.h"
#include "media/pcm_header_repair.h"

#include <QDebug>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Samples per encoder frame for the PCM codecs, which take any size.
constexpr int kPcmFrameSamples = 4096;

struct Target {
    const char* muxer;
    AVCodecID codec;
    AVSampleFormat sampleFormat;
};

Target targetOf(RecordFormat format) {
    switch (format) {
    case RecordFormat::wav24:
        return {"wav", AV_CODEC_ID_PCM_S24LE, AV_SAMPLE_FMT_S32};
    case RecordFormat::wav16:
        return {"wav", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16};
    case RecordFormat::aiff24:
        return {"aiff", AV_CODEC_ID_PCM_S24BE, AV_SAMPLE_FMT_S32};
    case RecordFormat::m4a:
        return {"ipod", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP};
    }
    return {"", AV_CODEC_ID_NONE, AV_SAMPLE_FMT_NONE};
}

// An AAC recording is fragmented MP4: what a full disk or a crash cuts off
// is at most the fragment under way, not the whole file as with one index
// written at the end. The index waits for the first fragment so that it can
// say how long the encoder's priming is; fragments are cut here, after at
// least this much audio, so that the writer knows what reached the disk.
constexpr int kFragmentSeconds = 1;
const char* const kFragmentedMp4 = "delay_moov+default_base_moof+frag_custom";

const QString kCreateFailed = QStringLiteral("Nem sikerült létrehozni a felvételi fájlt");
const QString kUnsupported = QStringLiteral("A felvételi formátum nem támogatott");
const QString kAiffFull = QStringLiteral("az AIFF-fájl elérte a legnagyobb méretét");

// AIFF chunk sizes are signed 32-bit: the FORM chunk's size counts its type,
// the COMM chunk and the SSND chunk's header besides the samples.
constexpr int64_t kAiffMaxChunk = INT32_MAX;
constexpr int64_t kAiffOverhead = 4 + 26 + 16 + 1;

} // namespace

std::optional<int64_t> AudioFileWriter::maxFrames(RecordFormat format, int channels) {
    if (format != RecordFormat::aiff24 || channels < 1) return std::nullopt;
    return (kAiffMaxChunk - kAiffOverhead) / (3 * channels);
}

AudioFileWriter::AudioFileWriter(const QString& path, RecordFormat format, double sampleRate,
                                 int channels, std::optional<int64_t> frameLimit)
    : m_path(path), m_pcm(format != RecordFormat::m4a), m_channels(channels),
      m_rate(static_cast<int>(std::lround(sampleRate))) {
    if (!frameLimit) frameLimit = maxFrames(format, channels);
    if (frameLimit) m_frameLimit = std::max<int64_t>(*frameLimit, 0);
    const Target target = targetOf(format);
    AVFormatContext* out = nullptr;
    // The name lets the muxer check the extension it expects.
    const QByteArray url = ff::fileUrl(path);
    ff::quietLogging();
    int err = avformat_alloc_output_context2(&out, nullptr, target.muxer, url.constData());
    if (err < 0 || !out) throw ff::error(createFailed(), err);
    AVDictionary* options = ff::localFileOptions();
    err = avio_open2(&out->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        avformat_free_context(out);
        throw ff::error(createFailed(), err);
    }
    m_out.reset(out);
    openEncoder(format);
}

void AudioFileWriter::openEncoder(RecordFormat format) {
    const Target target = targetOf(format);
    if (m_rate <= 0 || m_channels < 1 || m_channels > 2)
        throw ff::error(kUnsupported, AVERROR(EINVAL));
    const AVCodec* codec = avcodec_find_encoder(target.codec);
    if (!codec) throw ff::error(kUnsupported, AVERROR_ENCODER_NOT_FOUND);
    m_encoder.reset(avcodec_alloc_context3(codec));
    m_stream = avformat_new_stream(m_out.get(), nullptr);
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_encoder || !m_stream || !m_frame || !m_packet)
        throw ff::error(kUnsupported, AVERROR(ENOMEM));

    AVCodecContext* enc = m_encoder.get();
    enc->sample_fmt = target.sampleFormat;
    enc->sample_rate = m_rate;
    av_channel_layout_default(&enc->ch_layout, m_channels);
    enc->time_base = AVRational{1, m_rate};
    enc->thread_count = 1;
    if (target.codec == AV_CODEC_ID_AAC) enc->bit_rate = 256000;
    if (target.codec == AV_CODEC_ID_PCM_S24LE || target.codec == AV_CODEC_ID_PCM_S24BE)
        enc->bits_per_raw_sample = 24;
    if (m_out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(enc, codec, nullptr);
    if (err < 0) throw ff::error(kUnsupported, err);
    err = avcodec_parameters_from_context(m_stream->codecpar, enc);
    if (err < 0) throw ff::error(kUnsupported, err);
    m_stream->time_base = enc->time_base;

    // The hand-over format: interleaved float at the file's own rate, converted
    // to the encoder's sample format.
    SwrContext* swr = nullptr;
    err = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, m_rate, &enc->ch_layout,
                              AV_SAMPLE_FMT_FLT, m_rate, 0, nullptr);
    m_convert.reset(swr);
    if (err >= 0) err = swr_init(swr);
    if (err < 0) throw ff::error(kUnsupported, err);

    m_frameSize = enc->frame_size > 0 ? enc->frame_size : kPcmFrameSamples;
    m_frame->format = enc->sample_fmt;
    m_frame->sample_rate = m_rate;
    m_frame->nb_samples = m_frameSize;
    err = av_channel_layout_copy(&m_frame->ch_layout, &enc->ch_layout);
    if (err >= 0) err = av_frame_get_buffer(m_frame.get(), 0);
    if (err < 0) throw ff::error(kUnsupported, err);

    // A WAV file past 4 GiB needs RF64's 64-bit sizes; "auto" reserves room
    // for them and keeps plain RIFF for smaller files.
    AVDictionary* muxerOptions = nullptr;
    if (target.codec == AV_CODEC_ID_PCM_S24LE || target.codec == AV_CODEC_ID_PCM_S16LE)
        av_dict_set(&muxerOptions, "rf64", "auto", 0);
    m_fragmented = target.codec == AV_CODEC_ID_AAC;
    if (m_fragmented) av_dict_set(&muxerOptions, "movflags", kFragmentedMp4, 0);
    err = avformat_write_header(m_out.get(), &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err < 0) throw ff::error(createFailed(), err);
    // The header waits in the output's buffer: a full disk would show only
    // at the first drain, after the start had been reported as done.
    avio_flush(m_out->pb);
    if (m_out->pb->error < 0) throw ff::error(createFailed(), m_out->pb->error);
}

AudioFileWriter::~AudioFileWriter() {
    close();
}

QString AudioFileWriter::createFailed() const {
    return kCreateFailed + QStringLiteral(": ") + m_path;
}

bool AudioFileWriter::fail(const QString& reason) {
    if (!m_error) m_error = reason;
    return m_ok = false;
}

bool AudioFileWriter::failOn(int err) {
    return fail(ff::reasonText(err));
}

// Writes to the file are buffered: a failing disk shows as the output's
// error, not as the result of the call that handed the data over.
bool AudioFileWriter::outputFailed() {
    if (!m_out->pb || m_out->pb->error >= 0) return false;
    failOn(m_out->pb->error);
    m_diskFailed = true;
    m_frames = std::min(m_frames, m_flushedFrames);
    return true;
}

bool AudioFileWriter::write(const float* frames, int count) {
    if (!m_open || !m_ok) return false;
    const bool full = count > m_frameLimit - m_frames;
    if (full) count = static_cast<int>(m_frameLimit - m_frames);
    while (count > 0) {
        int err = 0;
        if (m_filled == 0 && (err = av_frame_make_writable(m_frame.get())) < 0) return failOn(err);
        const int take = std::min(count, m_frameSize - m_filled);
        // Point the converter at the unfilled tail of the frame.
        uint8_t* dst[AV_NUM_DATA_POINTERS] = {};
        const int bytes = av_get_bytes_per_sample(m_encoder->sample_fmt);
        const bool planar = av_sample_fmt_is_planar(m_encoder->sample_fmt);
        for (int c = 0; c < (planar ? m_channels : 1); ++c)
            dst[c] = m_frame->data[c] + m_filled * bytes * (planar ? 1 : m_channels);
        const auto* src = reinterpret_cast<const uint8_t*>(frames);
        const int got = swr_convert(m_convert.get(), dst, take, &src, take);
        if (got != take) return failOn(got < 0 ? got : AVERROR_BUG);
        m_filled += take;
        m_frames += take;
        frames += static_cast<ptrdiff_t>(take) * m_channels;
        count -= take;
        if (m_filled == m_frameSize && !sendFrame(false)) return false;
    }
    return full ? fail(kAiffFull) : true;
}

bool AudioFileWriter::flush() {
    if (!m_open || !m_ok) return false;
    if (m_out->pb) avio_flush(m_out->pb);
    if (outputFailed()) return false;
    // Frames still waiting for a whole encoder frame, or in a fragment not
    // yet cut, are not on disk yet.
    m_flushedFrames = m_fragmented ? m_cutFrames : m_frames - m_filled;
    return true;
}

bool AudioFileWriter::sendFrame(bool final) {
    AVFrame* frame = m_frame.get();
    const bool smallLast = m_encoder->codec->capabilities &
                           (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    if (final && !smallLast && m_encoder->frame_size > 0) {
        // Pad the last frame with silence for encoders that need whole frames.
        av_samples_set_silence(frame->data, m_filled, m_frameSize - m_filled, m_channels,
                               m_encoder->sample_fmt);
        m_filled = m_frameSize;
    }
    frame->nb_samples = m_filled;
    frame->pts = m_pts;
    m_pts += m_filled;
    m_filled = 0;
    if (const int err = avcodec_send_frame(m_encoder.get(), frame); err < 0) failOn(err);
    frame->nb_samples = m_frameSize;
    return drainPackets() && m_ok;
}

bool AudioFileWriter::drainPackets() {
    AVPacket* packet = m_packet.get();
    for (;;) {
        const int err = avcodec_receive_packet(m_encoder.get(), packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
        if (err < 0) return failOn(err);
        // Where this packet's audio ends, in frames handed to write(); the
        // encoder's last packet is padded beyond them.
        const int64_t end = std::min(packet->pts + packet->duration, m_frames);
        av_packet_rescale_ts(packet, m_encoder->time_base, m_stream->time_base);
        packet->stream_index = m_stream->index;
        // One stream in encoder order: nothing to interleave, and the muxer
        // may be asked to cut a fragment between packets.
        const int written = av_write_frame(m_out.get(), packet);
        av_packet_unref(packet);
        if (written < 0) {
            failOn(written);
            continue;
        }
        if (outputFailed()) return false;
        m_muxedFrames = end;
        if (m_fragmented && m_muxedFrames - m_cutFrames >= int64_t(kFragmentSeconds) * m_rate)
            cutFragment();
    }
}

void AudioFileWriter::cutFragment() {
    // The first cut puts out only the index, which the fragment's packets
    // complete; a second one writes them.
    for (int i = m_cutFrames == 0 ? 2 : 1; i > 0; --i) {
        if (const int err = av_write_frame(m_out.get(), nullptr); err < 0) {
            failOn(err);
            return;
        }
    }
    if (!outputFailed()) m_cutFrames = m_muxedFrames;
}

bool AudioFileWriter::close() {
    if (!m_open) return m_ok;
    m_open = false;
    if (m_filled > 0) sendFrame(true);
    if (avcodec_send_frame(m_encoder.get(), nullptr) >= 0) drainPackets();
    if (const int err = av_write_trailer(m_out.get()); err < 0) failOn(err);
    outputFailed();
    if (m_out->pb) {
        if (const int err = avio_closep(&m_out->pb); err < 0) failOn(err);
    }
    // FFmpeg writes nothing more once the disk failed, not even the sizes.
    if (m_diskFailed && m_pcm) repairPcmHeader(m_path);
    // An M4A file gets its header with its first fragment: without one it
    // holds nothing a player could open.
    if (m_diskFailed && m_fragmented && m_flushedFrames == 0) QFile::remove(m_path);
    if (!m_ok) qWarning() << "recording file was not written completely:" << *m_error;
    return m_ok;
}
