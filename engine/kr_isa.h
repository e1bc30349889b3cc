// The engine's hot code is compiled once per instruction set, each copy in a
// namespace of its own (kr::portable, kr::v3) so that no inline function of
// one copy can stand in for the other's at link time. kr_engine_create picks
// one copy's chunk procedure for the lifetime of the instance.
#pragma once

#include "engine/kr_engine.h"

#include <cstdint>

namespace kr {

using ChunkProc = void (*)(kr_engine* e, const AudioBufferList* in, AudioBufferList* out,
                           uint32_t start, uint32_t n);

namespace portable {
void processChunk(kr_engine* e, const AudioBufferList* in, AudioBufferList* out, uint32_t start,
                  uint32_t n);
}
#if defined(KORBELIN_ENGINE_V3)
namespace v3 {
void processChunk(kr_engine* e, const AudioBufferList* in, AudioBufferList* out, uint32_t start,
                  uint32_t n);
}
#endif

} // namespace kr
