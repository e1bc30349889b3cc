#include "media/pcm_header_repair.h"

#include <QFile>
#include <QtEndian>
#include <cstdint>
#include <optional>

namespace {

struct Chunk {
    QByteArray id;
    int64_t start = 0; // of the chunk's data
    uint32_t size = 0;
};

// The chunks after the 12-byte file header, up to and including the sample
// data chunk, which runs to the end of the file whatever its size says.
class ChunkReader {
public:
    ChunkReader(QFile& file, bool bigEndian) : m_file(file), m_bigEndian(bigEndian) {}

    std::optional<Chunk> find(const char* id, const char* stopAt) {
        for (int64_t at = 12; at + 8 <= m_file.size();) {
            Chunk c{read(at, 4), at + 8, readU32(at + 4)};
            if (c.id == id) return c;
            if (c.id == stopAt) return std::nullopt;
            at = c.start + c.size + (c.size & 1);
        }
        return std::nullopt;
    }
    QByteArray read(int64_t at, int64_t n) {
        return m_file.seek(at) ? m_file.read(n) : QByteArray();
    }
    uint32_t readU32(int64_t at) { return readInt<uint32_t>(at); }
    uint16_t readU16(int64_t at) { return readInt<uint16_t>(at); }
    bool writeU32(int64_t at, uint32_t v) {
        uchar bytes[4];
        if (m_bigEndian)
            qToBigEndian(v, bytes);
        else
            qToLittleEndian(v, bytes);
        return m_file.seek(at) && m_file.write(reinterpret_cast<const char*>(bytes), 4) == 4;
    }

private:
    template <typename T> T readInt(int64_t at) {
        const QByteArray b = read(at, sizeof(T));
        if (b.size() != sizeof(T)) return 0;
        return m_bigEndian ? qFromBigEndian<T>(b.constData()) : qFromLittleEndian<T>(b.constData());
    }

    QFile& m_file;
    bool m_bigEndian;
};

// Whole frames of blockAlign bytes from dataStart to the end of the file.
int64_t wholeFrameBytes(const QFile& file, int64_t dataStart, int blockAlign) {
    const int64_t bytes = file.size() - dataStart;
    return bytes > 0 && blockAlign > 0 ? bytes - bytes % blockAlign : 0;
}

bool repairWav(QFile& file) {
    ChunkReader r(file, false);
    const auto fmt = r.find("fmt ", "data");
    const auto data = r.find("data", "");
    if (!fmt || !data || fmt->size < 16) return false;
    const int blockAlign = r.readU16(fmt->start + 12);
    const int64_t bytes = wholeFrameBytes(file, data->start, blockAlign);
    const int64_t end = data->start + bytes;
    if (end - 8 > int64_t(UINT32_MAX)) return true;
    return file.resize(end) && r.writeU32(4, uint32_t(end - 8)) &&
           r.writeU32(data->start - 4, uint32_t(bytes));
}

bool repairAiff(QFile& file) {
    ChunkReader r(file, true);
    const auto comm = r.find("COMM", "SSND");
    const auto ssnd = r.find("SSND", "");
    if (!comm || !ssnd || comm->size < 18) return false;
    const int channels = r.readU16(comm->start);
    const int bits = r.readU16(comm->start + 6);
    const int blockAlign = channels * ((bits + 7) / 8);
    // The sample data follows the SSND chunk's offset and block size fields.
    const int64_t samples = ssnd->start + 8;
    int64_t bytes = wholeFrameBytes(file, samples, blockAlign);
    // A chunk of odd size needs a pad byte, which a full disk may not take.
    if (bytes & 1) bytes -= blockAlign;
    const int64_t end = samples + bytes;
    if (end - 8 > INT32_MAX) return false;
    return file.resize(end) && r.writeU32(4, uint32_t(end - 8)) &&
           r.writeU32(comm->start + 2, uint32_t(bytes / blockAlign)) &&
           r.writeU32(ssnd->start - 4, uint32_t(bytes + 8));
}

} // namespace

bool repairPcmHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    ChunkReader r(file, false);
    const QByteArray head = r.read(0, 12);
    if (head.startsWith("RIFF") && head.endsWith("WAVE")) return repairWav(file);
    if (head.startsWith("FORM") && head.endsWith("AIFF")) return repairAiff(file);
    return false;
}
