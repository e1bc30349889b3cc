// Waiting on the main thread without freezing it: the Qt event loop keeps
// running (timers, queued notifications) while a caller waits for the audio
// system to catch up.
#pragma once

#include <functional>

namespace RunLoop {

// [main] Runs the thread's event loop for the given seconds; sleeps instead
// when there is no application object or this is not its thread.
void runFor(double seconds);

// [main] Checks `done` until it holds or `timeout` seconds have passed,
// running the event loop for `slice` seconds between checks. Reaching the
// deadline is not an error: returns the last check's answer.
bool waitUntil(double timeout, double slice, const std::function<bool()>& done);

} // namespace RunLoop
