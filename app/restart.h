// Korbelin starting itself again in the same process, after a run's normal
// shutdown: used when the stand-in audio system ran and PipeWire has come.
#pragma once

namespace Restart {

// [main] Asks for a restart once this run has shut down.
void request();
// [main] Whether a restart was asked for.
bool requested();
// [main] Replaces this process with Korbelin started with argv (the
// original arguments). Returns only when that failed, having said why.
void execute(char** argv);

} // namespace Restart
