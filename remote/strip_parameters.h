// The parameters a bus client may read and write on a strip or a bus: the
// parameter table's rows, by any of their names ("gainDb", "eqLow",
// "deviceUID", or the short ones a person types: "gain", "low", "device",
// "channels", "loop"). Every value is checked before anything is written, so
// a refused call changes nothing. [main]
#pragma once

#include "model/engine_status.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

class MixerModel;
class StripModel;
class BusModel;

namespace Remote {

// Every value of the strip or bus the parameter table gives it, by its key.
QVariantMap describe(const StripModel& strip);
QVariantMap describe(const MixerModel& model, const BusModel& bus);

// Throws Remote::Error for an unknown parameter, a value of the wrong kind
// or out of range, a device the strip or bus may not use.
void setStripParameter(MixerModel& model, StripModel& strip, const QString& parameter,
                       const QVariant& value);
void setBusParameter(MixerModel& model, BusModel& bus, const QString& parameter,
                     const QVariant& value);
// mute, solo, mono (and muteOriginal on the loopback strip); the new value.
bool toggleStripSwitch(StripModel& strip, const QString& parameter);
// mute, mono, limiter; the new value.
bool toggleBusSwitch(BusModel& bus, const QString& parameter);

// "Fut · 48000 Hz · 256 minta (5.3 ms)", "Leállítva" or the failure.
QString statusText(const EngineStatus& status);

} // namespace Remote
