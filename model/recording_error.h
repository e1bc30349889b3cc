// Why writing the current or last recording failed, when the recorder can
// tell; nothing otherwise.
#pragma once

#include "media/recorder.h"

#include <QString>
#include <optional>

// [main]
template <class R> std::optional<QString> recordingWriteError(const R& recorder) {
    if constexpr (requires { recorder.writeError(); })
        return recorder.writeError();
    else
        return std::nullopt;
}
