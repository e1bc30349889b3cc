// Writes interleaved 32-bit float frames to an audio file through FFmpeg, in
// one of the recording formats. The recorder uses it for every recording; the
// tape self test writes its tone with it.
#pragma once

#include "media/ffmpeg_support.h"
#include "media/record_format.h"

#include <QString>

class AudioFileWriter {
public:
    // [main/worker] Creates the file at path, replacing any file there, with
    // the container and sample format of format, at sampleRate (rounded to
    // whole hertz), with 1 or 2 channels. Throws CA::AudioError "Nem sikerült
    // létrehozni a felvételi fájlt" when the file cannot be created, and "A
    // felvételi formátum nem támogatott" when the encoder refuses the format
    // (the empty file then stays on disk).
    AudioFileWriter(const QString& path, RecordFormat format, double sampleRate, int channels = 2);
    // Completes the file when close() was not called.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // [worker] Appends count frames of channels() interleaved floats. False
    // after a write failure; later calls keep failing.
    bool write(const float* frames, int count);
    // [worker] Encodes what is left and completes the headers. False when any
    // write failed. Further writes are refused.
    bool close();

    int channels() const { return m_channels; }
    int sampleRate() const { return m_rate; }

private:
    void openEncoder(RecordFormat format);
    bool sendFrame(bool final);
    bool drainPackets();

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
    bool m_ok = true;
    bool m_open = true;
};
