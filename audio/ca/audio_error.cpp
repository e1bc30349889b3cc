/*
 * Combines a message with either a detail or a readable status code. The text for what() is built
 * once at construction, so later changes to the public fields show in description() but not in
 * what().
 */
#include "audio/ca/audio_error.h"

namespace CA {

QString fourCC(int32_t status) {
    const auto v = static_cast<uint32_t>(status);
    char chars[4];
    for (int i = 0; i < 4; ++i) {
        // Highest byte first: 0x64657623 gives 'dev#', while -50 starts with byte 0xFF and becomes
        // "-50".
        const auto byte = static_cast<unsigned char>(v >> (24 - 8 * i));
        if (byte < 0x20 || byte > 0x7E) return QString::number(status);
        chars[i] = static_cast<char>(byte);
    }
    return QLatin1Char('\'') + QString::fromLatin1(chars, 4) + QLatin1Char('\'');
}

AudioError::AudioError(QString msg, int32_t st, QString det)
    : message(std::move(msg)), status(st), detail(std::move(det)),
      m_what(description().toStdString()) {}

QString AudioError::description() const {
    if (!detail.isEmpty()) return message + QStringLiteral(" (") + detail + QLatin1Char(')');
    if (status == 0) return message;
    return message + QStringLiteral(" (") + fourCC(status) + QLatin1Char(')');
}

} // namespace CA
