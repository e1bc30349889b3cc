// The streams a muting tap moved away from where the user had sent them,
// kept on disk while they are moved: if the program dies, the next start
// puts them back. One small JSON file in the user's state folder.
#pragma once

#include "audio/hal/pipewire/pw_graph.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>

namespace hal::MovedStreams {

// Stream object.serial → the target.object entry it had before the move.
using Moves = std::map<uint64_t, std::optional<PwGraph::MetaValue>>;

// [any] $XDG_STATE_HOME/korbelin/moved-streams.json.
QString path();
// [main] Replaces the file with `moves`; removes it when there are none.
// False when it could not be written.
bool write(const Moves& moves);
// [main] What the file holds; nothing when there is no readable file.
Moves read();

} // namespace hal::MovedStreams
