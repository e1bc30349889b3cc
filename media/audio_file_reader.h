// Decodes any audio file FFmpeg can read into interleaved 32-bit float frames
// at a chosen rate: one channel for a mono file, two for everything else (more
// than two are mixed down to stereo). The tape player streams with it; the
// tape self test reads its recording back with it.
#pragma once

#include "media/ffmpeg_support.h"

#include <QString>
#include <cstdint>
#include <vector>

class AudioFileReader {
public:
    // [main/worker] Opens path for frames at outRate (rounded to whole hertz).
    // Throws CA::AudioError "A fájl nem nyitható meg" when the file cannot be
    // opened or recognised, and "A fájl formátuma nem támogatott" when it has
    // no audio FFmpeg can decode.
    AudioFileReader(const QString& path, double outRate);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Channels of the delivered frames: 1 or 2.
    int channels() const { return m_channels; }
    // The file's own rate; the output rate when the file gives none.
    double fileRate() const { return m_fileRate; }
    // Length in frames of the file's own rate, as its headers give it; 0 when
    // unknown.
    int64_t lengthFrames() const { return m_lengthFrames; }

    // [worker] Reads up to frames frames into dst (frames × channels() floats).
    // Returns how many came; 0 only at the end of the file or after an error
    // that ends it.
    int read(float* dst, int frames);
    // [worker] Moves to a frame of the file's own rate; the next read starts
    // there. False when the file cannot be positioned (it then reads as ended).
    bool seek(int64_t fileFrame);

private:
    struct Input {
        ff::InputPtr context;
        int stream = -1;
    };
    // Opens path and finds its audio stream; the reader itself is untouched.
    static Input openInput(const QString& path);
    void openDecoder();
    bool decodeMore();
    void takeFrame(const AVFrame* frame);
    bool convert(const AVFrame* frame, int skip);
    bool configureConverter(const AVFrame* frame);
    void pushConverted(const uint8_t* const* in, int count);
    void finish();
    void resetDecoding();

    QString m_path;
    int m_outRate;
    int m_channels = 2;
    double m_fileRate = 0;
    int64_t m_lengthFrames = 0;

    ff::InputPtr m_input;
    int m_streamIndex = -1;
    ff::CodecContextPtr m_decoder;
    ff::PacketPtr m_packet;
    ff::FramePtr m_frame;
    ff::SwrPtr m_convert;
    ff::FifoPtr m_fifo;              // converted frames not yet read
    std::vector<float> m_scratch;    // converter output before the FIFO
    AVChannelLayout m_inLayout = {}; // what m_convert was built for
    int m_inRate = 0;
    int m_inFormat = -1;

    bool m_inputDone = false;   // demuxer gave its last packet
    bool m_ended = false;       // converter flushed; the FIFO is all there is
    int64_t m_position = 0;     // file frames decoded so far
    int64_t m_discardUntil = 0; // file frames before this are dropped (seek)
    // File frames before the stream's time 0 (a negative start time): the
    // encoder's priming that the container could not trim itself, as in
    // fragmented MP4. Positions above count them; nobody hears them.
    int64_t m_preroll = 0;
    bool m_positionKnown = true;
};
