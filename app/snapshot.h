// The snapshot mode: the window with made-up meter values and a made-up
// running engine, rendered to a PNG.
#pragma once

#include "model/engine_status.h"

#include <QString>

class MixerModel;
class QTemporaryDir;
class QWidget;

namespace Snapshot {

inline constexpr int kDelayMs = 1200;

// [main] Points the preferences at `dir`, holding a copy of the user's, so
// the made-up values are never saved over the user's mixer.
void isolateSettings(const QTemporaryDir& dir);
// [main] The made-up levels and strip settings.
void fakeMeters(MixerModel& model);
// [any] The made-up running engine: 48000 Hz, 512 frames, "Snapshot".
EngineStatus fakeStatus();
// [main] Renders `content` into `path` as PNG. Returns the line to print,
// "snapshot written: PATH WxH", or nothing when no picture could be written.
std::optional<QString> write(QWidget& content, const QString& path);

} // namespace Snapshot
