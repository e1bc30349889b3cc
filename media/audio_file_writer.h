// Writes interleaved 32-bit float frames to an audio file through FFmpeg, in
// one of the recording formats. The recorder uses it for every recording; the
// tape self test writes its tone with it.
#pragma once

#include "media/ffmpeg_support.h"
#include "media/record_format.h"

#include <QString>
#include <cstdint>
#include <optional>

class AudioFileWriter {
public:
    // [main/worker] Creates the file at path, replacing any file there, with
    // the container and sample format of format, at sampleRate (rounded to
    // whole hertz), with 1 or 2 channels. Throws CA::AudioError "Nem sikerült
    // létrehozni a felvételi fájlt: " + path when the file cannot be created or its
    // header cannot be written (a full disk), and "A felvételi formátum nem
    // támogatott" when the encoder refuses the format; the file then stays
    // on disk, as far as it was made. A WAV file turns into RF64 when it
    // outgrows 4 GiB; an AIFF file takes at most maxFrames(), or frameLimit
    // when given (for tests), and refuses the frames beyond. An M4A file is
    // fragmented MP4, written out a fragment of about a second at a time: cut
    // short, it still plays up to its last whole fragment.
    AudioFileWriter(const QString& path, RecordFormat format, double sampleRate, int channels = 2,
                    std::optional<int64_t> frameLimit = std::nullopt);
    // Completes the file when close() was not called.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // [any] The most frames a file of the format holds; none when the
    // format has no limit worth meeting.
    static std::optional<int64_t> maxFrames(RecordFormat format, int channels);

    // [worker] Appends count frames of channels() interleaved floats. False
    // when not all of them were taken (the file is full or a write failed);
    // later calls keep failing.
    bool write(const float* frames, int count);
    // [worker] Hands what the file system has not seen yet to it, so that a
    // failing disk shows now. False after any failure.
    bool flush();
    // [worker] Encodes what is left and completes the headers. False when any
    // write failed; an M4A file whose first fragment never reached the disk
    // is removed then. Further writes are refused.
    bool close();

    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }
    // [worker] Frames taken by write() so far; after the disk failed, those
    // that were on disk by the last successful flush() (for M4A, in whole
    // fragments).
    int64_t frames() const { return m_frames; }
    // [worker] Why writing stopped, after the first failure: the system's
    // text for the error, or that the file reached its format's limit.
    std::optional<QString> error() const { return m_error; }

private:
    void openEncoder(RecordFormat format);
    bool sendFrame(bool final);
    bool drainPackets();
    void cutFragment();
    QString createFailed() const;
    bool fail(const QString& reason);
    bool failOn(int err);
    bool outputFailed();

    QString m_path;
    bool m_pcm = false;
    int m_channels;
    int m_rate;
    ff::OutputPtr m_out;
    AVStream* m_stream = nullptr;
    ff::CodecContextPtr m_encoder;
    ff::SwrPtr m_convert;
    ff::FramePtr m_frame;
    ff::PacketPtr m_packet;
    int m_frameSize = 0; // samples per encoder frame
    int m_filled = 0;    // samples already in m_frame
    int64_t m_pts = 0;
    int64_t m_frames = 0;
    int64_t m_flushedFrames = 0; // on disk by the last successful flush
    bool m_fragmented = false;   // fragmented MP4: only whole fragments count
    int64_t m_muxedFrames = 0;   // in packets handed to the muxer
    int64_t m_cutFrames = 0;     // in fragments the muxer has written out
    int64_t m_frameLimit = INT64_MAX;
    std::optional<QString> m_error;
    bool m_diskFailed = false;
    bool m_ok = true;
    bool m_open = true;
};
