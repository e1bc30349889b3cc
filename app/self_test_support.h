// Pieces the self tests share: printing, waiting with the event loop running,
// the default output and the basic routing plan.
#pragma once

#include "audio/routing_plan.h"

class EngineController;

#include <QString>
#include <optional>

namespace SelfTest::detail {

// [main] One line on standard output, UTF-8, flushed at once.
void print(const QString& line);

// [main] Runs the event loop for seconds, in slices of slice seconds.
void spin(double seconds, double slice);

// [main] UID of the default output device; prints "FAIL no default output"
// and gives nothing when there is none.
std::optional<QString> defaultOutputUID();

// [any] Seven empty strips, bus A1 on outputUID at channel 0, 48000 Hz,
// 512 frames, no loopback, no fallback clock.
RoutingPlan basicPlan(const QString& outputUID);

// [main] Starts the controller on plan; on an error prints "FAIL " and the
// error's description, stops the controller and gives nothing.
std::optional<EngineReport> startEngine(EngineController& controller, const RoutingPlan& plan,
                                        bool startIO);

// [any] "[\"a\", \"b\"]".
QString quotedList(const QStringList& items);

} // namespace SelfTest::detail
