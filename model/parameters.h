// Every value a person sets on a strip or a bus, one row each: its names,
// its range and default, the strips or buses it belongs to and what a change
// does. The saved state, the remote control, MIDI, the window and the help
// texts all read these rows, so a name or a range exists once; a new value is
// a new row and its engine setter. Standard library only: korbelinctl shares
// the names without linking the model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Param {

enum class Owner : uint8_t { strip, bus };

enum class Kind : uint8_t {
    level,    // a number in a range: faders and knobs
    toggle,   // on or off
    routes,   // one switch per bus
    choice,   // one of a few words
    text,     // a name
    device,   // a device's UID, or none
    channels, // which of the device's channels
    source,   // what the loopback strip captures: off, system or app:<id>
    strip,    // another strip of the mixer, or none
};

// What a change does besides announcing itself.
enum class Effect : uint8_t {
    engine,  // written to the engine at once, saved later
    rebuild, // changes what feeds or leaves the engine: the routing is built again
    save,    // only saved
};

enum class Id : uint8_t {
    // strips
    gain,
    pan,
    eqLow,
    eqMid,
    eqHigh,
    gate,
    comp,
    mute,
    solo,
    mono,
    routes,
    denoise,
    name,
    device,
    channels,
    loopSource,
    muteOriginal,
    duckBy,
    duckDb,
    duckThresholdDb,
    // buses
    busGain,
    busMute,
    busMono,
    busDevice,
    busChannels,
    busLimiter,
    busCeiling,
};
inline constexpr int kIdCount = int(Id::busCeiling) + 1;

// Which strips or buses a row belongs to, as bits.
namespace On {
inline constexpr uint8_t hardware = 1, virtualInput = 2, player = 4, loopback = 8;
inline constexpr uint8_t allStrips = hardware | virtualInput | player | loopback;
inline constexpr uint8_t hardwareBus = 1, virtualBus = 2, allBuses = hardwareBus | virtualBus;
} // namespace On

// A closed interval of a level.
struct Range {
    float lo = 0;
    float hi = 0;
    // [any] The nearest value inside; the caller has already refused NaN.
    constexpr float clamp(float v) const { return v < lo ? lo : v > hi ? hi : v; }
    // [any] Where v sits, 0 at lo … 1 at hi, and back.
    constexpr float position(float v) const {
        const float p = (v - lo) / (hi - lo);
        return p < 0 ? 0 : p > 1 ? 1 : p;
    }
    constexpr float at(float position) const { return lo + position * (hi - lo); }
};

// The levels' ranges; the window's controls, the remote control, MIDI and the
// saved state's repair all take them from here.
inline constexpr Range gainDb{-60, 12};
inline constexpr Range pan{-1, 1};
inline constexpr Range eqDb{-12, 12};
inline constexpr Range dynamics{0, 10};
inline constexpr Range ceilingDb{-12, 0}; // a bus limiter's, dBTP
inline constexpr Range duckDepthDb{-40, 0};
inline constexpr Range duckThresholdDb{-60, 0};

// A hardware strip's noise suppression.
enum class Denoise : uint8_t { off, mild, strong };
inline constexpr std::array<const char*, 3> kDenoiseWords = {"off", "mild", "strong"};

struct Row {
    Id id;
    Owner owner;
    Kind kind;
    Effect effect;
    uint8_t on;      // On:: bits
    const char* key; // in the saved document and on the remote control
    // The word of a MIDI target ("strip 0 low"); none: not a MIDI target.
    const char* midi;
    // Further names a person may type anywhere, any letter case.
    std::array<const char*, 3> aliases;
    const char* caption;                  // the window's label over the control; "" for none
    const char* spoken;                   // the value in a sentence, Hungarian: "mély"
    Range range;                          // levels only
    float fallback;                       // a level's default; a toggle's as 0 or 1
    std::span<const char* const> choices; // choices only: the saved words, in enum order
};

// [any] Every row, strips' first, in Id order.
std::span<const Row> rows();
// [any] The row of id.
const Row& row(Id id);
// [any] The owner's row called `name` by its key, MIDI word or an alias, letter
// case and surrounding spaces aside; none when no row is.
const Row* find(Owner owner, std::string_view name);
// [any] The row a MIDI target word names, by any of its names; none when it
// is no MIDI target.
const Row* findMidi(Owner owner, std::string_view name);
// [any] Whether the row belongs to a strip of kind bits `on` (one On:: bit)
// or to a bus.
inline bool appliesTo(const Row& r, uint8_t on) {
    return (r.on & on) != 0;
}
// [any] The On:: bit of strip `index` (0-2 hardware, 3-4 virtual inputs, 5
// the player, 6 the loopback) and of bus `index`.
uint8_t stripKind(int index);
uint8_t busKind(int index);
// [any] Every name of the row, the key first.
std::vector<std::string> names(const Row& r);
// [any] The shortest names of the owner's rows of `kind` (the MIDI word where
// there is one), comma separated, for help texts; only MIDI targets' when
// midiWords.
std::string keys(Owner owner, Kind kind, bool midiWords = false);
// [any] A choice's word, and the choice a word names.
std::optional<int> choiceIndex(const Row& r, std::string_view word);

// The buses: their labels and whether they drive hardware outputs.
struct BusInfo {
    const char* label;
    bool hardware;
};
inline constexpr std::array<BusInfo, 5> kBuses = {
    {{"A1", true}, {"A2", true}, {"A3", true}, {"B1", false}, {"B2", false}}};
// [any] The bus a label names ("a1", "B2"); -1 for none.
int busIndex(std::string_view label);

} // namespace Param
