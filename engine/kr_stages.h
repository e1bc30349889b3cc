// The per-chunk strip and bus stages of one compiled copy of the hot code.
// [rt] only.
#pragma once

#include "engine/kr_chain.h"
#include "engine/kr_front.h"

namespace kr::KR_ISA {

// Input, mono fold, front, then the rest of strip index on the chunk in l / r.
void processStrip(kr_engine* e, uint32_t index, const ChunkConstants& c, uint32_t n, bool anySolo,
                  float* l, float* r, float* env);

// Fills l / r with strip index's input for frames [start, start + n) and folds mono.
void stripInput(kr_engine* e, uint32_t index, const AudioBufferList* in, uint32_t start, uint32_t n,
                float* l, float* r);

// Everything after the front: compressor gains, reduction reading, gain and
// pan, meters, sends. lowest is the front's lowest gate gain.
void finishStrip(kr_engine* e, Strip& s, const FrontPlan& p, const ChunkConstants& c, float* l,
                 float* r, const float* env, uint32_t n, float lowest, bool anySolo);

// finishStrip in two halves, for ducking to come between them: compressor
// gains and reduction reading; then gain and pan, meters, sends.
void stripDynamics(kr_engine* e, Strip& s, const FrontPlan& p, float* l, float* r, const float* env,
                   uint32_t n, float lowest);
void stripOutput(kr_engine* e, Strip& s, const ChunkConstants& c, float* l, float* r, uint32_t n,
                 bool anySolo);

// Applies the compressor of amount v given its detector values env; returns
// the lowest gain of its gain computer (make-up not counted).
float compressorGains(float v, const float* env, float* l, float* r, uint32_t n, Scratch& scratch);

// Bus b's gain, mono, clip, meters, outputs and recorder feed.
void processBus(kr_engine* e, uint32_t b, const ChunkConstants& c, AudioBufferList* out,
                uint32_t start, uint32_t n);

// Bus b's limiter over its chunk in place, from its first chunk after being
// turned on (or after a rate change) with a fresh state. Turned on or off
// while the bus sounds, it crossfades with the clipped bus over 5 ms; it runs
// until its fade out ends. keepLimiterHistory keeps the clipped bus's last
// frames while it is off, to start from.
void limitBus(kr_engine* e, Bus& b, double rate, uint32_t n, bool on);
void keepLimiterHistory(Bus& b, double rate, uint32_t n);

// Fader law: silent at or below -59.9 dB.
float faderGain(float db);

} // namespace kr::KR_ISA
