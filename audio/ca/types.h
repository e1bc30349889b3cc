// Small value types describing what the audio layer offers: devices,
// processes, the loopback source and the product's virtual device UIDs.
#pragma once

#include "audio/hal/core_audio_types.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace CA {

// One audio device; identity in lists is `id`.
struct AudioDeviceInfo {
    AudioObjectID id = 0;
    QString uid;
    QString name; // the UID when the name cannot be read
    int inputChannels = 0;
    int outputChannels = 0;
    uint32_t transportType = 0; // 0 when it cannot be read
    // The hardware behind it, to know it again under another UID; empty
    // when unknown (virtual devices).
    QString busPath{};
    QString serial{};
    bool operator==(const AudioDeviceInfo&) const = default;
};

// One process known to the audio layer; identity in lists is `id`.
struct AudioProcessInfo {
    AudioObjectID id = 0; // what a process tap names
    int32_t pid = 0;
    QString bundleID; // never empty
    QString name;
    bool isPlaying = false;
    bool operator==(const AudioProcessInfo&) const = default;
};

// What the loopback strip captures. Text forms: "off", "system",
// "app:" + bundle identifier.
class LoopSource {
public:
    enum class Kind { off, system, app };

    LoopSource() = default; // system
    static LoopSource off() { return LoopSource(Kind::off, {}); }
    static LoopSource system() { return LoopSource(Kind::system, {}); }
    static LoopSource app(const QString& bundleID) { return LoopSource(Kind::app, bundleID); }

    // [any] No text, or any text that is neither "off" nor "app:…", is system.
    static LoopSource parse(const std::optional<QString>& text);
    // [any]
    QString text() const;

    Kind kind() const { return m_kind; }
    // Empty unless kind() is app.
    const QString& bundleID() const { return m_bundleID; }

    bool operator==(const LoopSource& other) const {
        return m_kind == other.m_kind && (m_kind != Kind::app || m_bundleID == other.m_bundleID);
    }

private:
    LoopSource(Kind kind, QString bundleID) : m_kind(kind), m_bundleID(std::move(bundleID)) {}
    Kind m_kind = Kind::system;
    QString m_bundleID;
};

// UIDs of the devices the product's virtual audio driver publishes.
namespace VirtualDeviceUID {
inline const QString input = QStringLiteral("Korbelin_Input");        // apps play into strip 3
inline const QString aux = QStringLiteral("Korbelin_AUX");            // apps play into strip 4
inline const QString b1 = QStringLiteral("Korbelin_B1");              // apps record bus B1
inline const QString b2 = QStringLiteral("Korbelin_B2");              // apps record bus B2
inline const QString inputTap = QStringLiteral("Korbelin_Input_Tap"); // strip 3 reads it
inline const QString auxTap = QStringLiteral("Korbelin_AUX_Tap");     // strip 4 reads it
inline const QString b1Feed = QStringLiteral("Korbelin_B1_Feed");     // bus B1 writes it
inline const QString b2Feed = QStringLiteral("Korbelin_B2_Feed");     // bus B2 writes it
inline const QString prefix = QStringLiteral("Korbelin_");

// [any] All eight, in the order above.
QStringList all();
// [any] True for a UID of the product's own virtual devices.
bool isVirtual(const QString& uid);
} // namespace VirtualDeviceUID

} // namespace CA
