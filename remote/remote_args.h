// Reading what a bus client sent: strip and bus names, numbers, switches and
// channel pairs, each refused with a Hungarian reason. [main]
#pragma once

#include <QString>
#include <QVariant>
#include <exception>
#include <optional>

class MixerModel;
class StripModel;
class BusModel;

namespace Remote {

// A refused call: the error name of the reply and its text.
struct Error : std::exception {
    Error(const char* name, QString text) : name(name), text(std::move(text)) {}
    const char* name;
    QString text;
};
// The usual refusal: an argument is unknown or out of range.
[[noreturn]] void invalid(const QString& text);

// A strip by index "0"-"6" or by name (case ignored).
StripModel& findStrip(const MixerModel& model, const QString& key);
// A bus by label "A1"-"B2" (case ignored) or index "0"-"4"; its index.
int findBus(const MixerModel& model, const QString& key);

// A finite number from a number or a text ("-6", "+1.5", "−3" with U+2212);
// refused outside [low, high].
double number(const QVariant& value, const QString& parameter, double low, double high);
// A whole number from an integer or a text.
qlonglong integer(const QVariant& value, const QString& parameter);
// true/false, on/off, 1/0, be/ki, igen/nem, or a boolean.
bool boolean(const QVariant& value, const QString& parameter);
// A text argument (a number is refused).
QString text(const QVariant& value, const QString& parameter);

// A channel as a person numbers it, 1 to MixerLimits::channelCount; its
// 0-based index, or nothing for anything else.
std::optional<int> channelIndex(const QString& written);

// A channel choice as a person writes it: "1+2" (stereo) or "3" (mono), 1-based.
struct Channels {
    int left = 0;
    std::optional<int> right;
};
Channels channels(const QVariant& value, const QString& parameter);

} // namespace Remote
