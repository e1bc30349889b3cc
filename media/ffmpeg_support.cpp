#include "media/ffmpeg_support.h"

#include "media/system_error_text.h"

#include <QFile>
#include <mutex>

namespace ff {

QByteArray fileUrl(const QString& path) {
    return QByteArrayLiteral("file:") + QFile::encodeName(path);
}

AVDictionary* localFileOptions() {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    return options;
}

void quietLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

void limitBlockSize() {
    static std::once_flag once;
    // No audio file needs a larger single block: a ten-hour M4A's whole
    // index is about 40 MB.
    std::call_once(once, [] { av_max_alloc(kLargestBlock); });
}

QString errorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return QString::fromUtf8(text);
}

QString reasonText(int err) {
    // AVERROR(e) is -e for a system error; FFmpeg's own codes are tags far
    // below any errno value.
    constexpr int kLargestErrno = 4095;
    if (err < 0 && err >= -kLargestErrno) return systemErrorText(-err);
    return errorText(err);
}

CA::AudioError error(const QString& message, int err) {
    return CA::AudioError(message, err, reasonText(err));
}

} // namespace ff
