// Which audio backend a process uses, from the KORBELIN_AUDIO variable.
#pragma once

#include <QByteArray>

namespace hal {

enum class BackendChoice {
    Automatic, // PipeWire when its server answers, else null
    PipeWire,
    Null,
};

// [any] "null" and "pipewire" (any case, surrounding blanks ignored) force a
// backend; anything else, or nothing, leaves the choice automatic.
BackendChoice backendChoice(const QByteArray& variable);

} // namespace hal
