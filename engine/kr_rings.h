// The real-time side of the three rings. [rt] only.
#pragma once

#include "engine/kr_state.h"

namespace kr {

// Writes n interleaved frames from e->transfer into the recorder ring;
// what does not fit is counted as dropped.
void recorderWrite(kr_engine* e, uint32_t n);
// Writes n frames of every bus (their chunk buffers) into the loudness ring;
// what does not fit is counted as dropped.
void loudnessWrite(kr_engine* e, uint32_t n);
// Moves up to n frames from the player ring into e->transfer; returns how many.
uint32_t playerRead(kr_engine* e, uint32_t n);
// Carries out a deferred flush that was asked for since the last chunk.
void playerFlushCheck(kr_engine* e);
// Its second half: flush, then acknowledge request unless the acknowledgement
// moved on from seenAck meanwhile (a direct flush came in between).
void playerFlushApply(kr_engine* e, uint32_t request, uint32_t seenAck);

} // namespace kr
