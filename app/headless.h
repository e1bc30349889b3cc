// The mixer without a window: the whole model with audio on the core event
// loop, for machines without a desktop and for end-to-end tests.
#pragma once

#include "model/engine_status.h"

#include <QString>

namespace Headless {

// [main] Starts the engine from the saved state (or the defaults), writes
// one line to standard error for every later start of the engine, every
// status change and every new message,
// and on SIGINT or SIGTERM shuts the mixer down and saves its state:
// returns 0 and says "state saved" only when the save succeeded, else says
// why and returns 1. Needs a QCoreApplication.
int run();

// [any] The line written for a status, e.g. "korbelin: engine running at
// 48000 Hz, 512 frames".
QString describe(const EngineStatus& status);

} // namespace Headless
