// libFuzzer target: any bytes as an audio file for the player's reader. It
// must refuse them with its error or read them to an end, without crashing,
// leaking or hanging.
#include "audio/ca/audio_error.h"
#include "media/audio_file_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <cstdint>
#include <vector>

namespace {

// One in-memory file, reached by path like any file on disk.
int memoryFile() {
    static const int fd = memfd_create("korbelin-fuzz", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // FFmpeg's complaints about every damaged packet would drown the report.
    ff::quietLogging();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    try {
        AudioFileReader reader(path, 48000);
        std::vector<float> block(2 * 4096);
        // Bounded: a damaged length field must not make this run for ever.
        int64_t total = 0;
        for (int got; total < 48000 * 60 && (got = reader.read(block.data(), 4096)) > 0;)
            total += got;
        reader.seek(reader.lengthFrames() / 2);
        reader.read(block.data(), 4096);
        reader.seek(0);
        reader.read(block.data(), 4096);
    } catch (const CA::AudioError&) {
        // Refused: the expected outcome for most inputs.
    }
    return 0;
}
