/*
 * Keeps one constant table with a row for each mixer parameter and answers lookups from it by id,
 * by typed name, or by owner and kind. Lookup by id indexes the table directly, so row order must
 * follow the Id values, and this is checked at compile time. Typed names go through same() and
 * named(), which accept a row's key, its MIDI word or an alias, and findMidi() narrows the result
 * of find(). Strip and bus kinds come from the index instead, through fixed ranges and kBuses.
 * Nothing here changes after start-up, so callers may keep pointers and references to rows.
 */
#include "model/parameters.h"

#include <algorithm>
#include <cctype>

namespace Param {

namespace {

using namespace On;

// Every row has exactly three alias slots, and null marks an unused one. Code that walks the
// aliases has to allow for null, as same() and names() do.
constexpr std::array<const char*, 3> kNone = {nullptr, nullptr, nullptr};

// clang-format off
constexpr std::array<Row, kIdCount> kRows = {{
    // id, owner, kind, effect, on, key, midi word, aliases, caption, spoken, range, default, choices
    {Id::gain,         Owner::strip, Kind::level,    Effect::engine,  allStrips,   "gainDb",       "gain",  kNone,                           "",      "hangerő",           gainDb,     0, {}},
    {Id::pan,          Owner::strip, Kind::level,    Effect::engine,  allStrips,   "pan",          "pan",   kNone,                           "",      "panoráma",          Param::pan, 0, {}},
    {Id::eqLow,        Owner::strip, Kind::level,    Effect::engine,  allStrips,   "eqLow",        "low",   kNone,                           "MÉLY",  "mély",              eqDb,       0, {}},
    {Id::eqMid,        Owner::strip, Kind::level,    Effect::engine,  allStrips,   "eqMid",        "mid",   kNone,                           "KÖZÉP", "közép",             eqDb,       0, {}},
    {Id::eqHigh,       Owner::strip, Kind::level,    Effect::engine,  allStrips,   "eqHigh",       "high",  kNone,                           "MAGAS", "magas",             eqDb,       0, {}},
    {Id::gate,         Owner::strip, Kind::level,    Effect::engine,  allStrips,   "gate",         "gate",  kNone,                           "KAPU",  "kapu",              dynamics,   0, {}},
    {Id::comp,         Owner::strip, Kind::level,    Effect::engine,  allStrips,   "comp",         "comp",  kNone,                           "KOMP",  "kompresszor",       dynamics,   0, {}},
    {Id::mute,         Owner::strip, Kind::toggle,   Effect::engine,  allStrips,   "mute",         "mute",  kNone,                           "M",     "némítás",           {},         0, {}},
    {Id::solo,         Owner::strip, Kind::toggle,   Effect::engine,  allStrips,   "solo",         "solo",  kNone,                           "S",     "szóló",             {},         0, {}},
    {Id::mono,         Owner::strip, Kind::toggle,   Effect::engine,  allStrips,   "mono",         "mono",  kNone,                           "MONO",  "mono",              {},         0, {}},
    {Id::routes,       Owner::strip, Kind::routes,   Effect::engine,  allStrips,   "routes",       nullptr, {"route", nullptr, nullptr},     "",      "útvonal",           {},         0, {}},
    {Id::denoise,      Owner::strip, Kind::choice,   Effect::engine,  hardware,    "denoise",      nullptr, {"zajszures", nullptr, nullptr}, "",      "zajszűrés",         {},         0, kDenoiseWords},
    {Id::name,         Owner::strip, Kind::text,     Effect::save,    allStrips,   "name",         nullptr, kNone,                           "",      "név",               {},         0, {}},
    {Id::device,       Owner::strip, Kind::device,   Effect::rebuild, hardware,    "deviceUID",    nullptr, {"device", nullptr, nullptr},    "",      "bemeneti eszköz",   {},         0, {}},
    {Id::channels,     Owner::strip, Kind::channels, Effect::rebuild, hardware,    "channels",     nullptr, {"channel", nullptr, nullptr},   "",      "csatorna",          {},         0, {}},
    {Id::loopSource,   Owner::strip, Kind::source,   Effect::rebuild, loopback,    "loopSource",   nullptr, {"loop", nullptr, nullptr},      "",      "loopback forrás",   {},         0, {}},
    {Id::muteOriginal, Owner::strip, Kind::toggle,   Effect::rebuild, loopback,    "muteOriginal", nullptr, kNone,                           "",      "eredeti némítása",  {},         0, {}},
    {Id::duckBy,       Owner::strip, Kind::strip,    Effect::engine,  allStrips,   "duckBy",       nullptr, {"duck-by", nullptr, nullptr},   "",      "halkító sáv",       {},         0, {}},
    {Id::duckDb,       Owner::strip, Kind::level,    Effect::engine,  allStrips,   "duckDb",       "duck",  {"duck-db", nullptr, nullptr},   "HALK",  "halkítás mértéke",  duckDepthDb, -12, {}},
    {Id::duckThresholdDb, Owner::strip, Kind::level, Effect::engine,  allStrips,   "duckThresholdDb", "duck-threshold", {"duck-threshold-db", nullptr, nullptr}, "", "halkítás küszöbe", Param::duckThresholdDb, -40, {}},
    {Id::busGain,      Owner::bus,   Kind::level,    Effect::engine,  allBuses,    "gainDb",       "gain",  kNone,                           "",      "hangerő",           gainDb,     0, {}},
    {Id::busMute,      Owner::bus,   Kind::toggle,   Effect::engine,  allBuses,    "mute",         "mute",  kNone,                           "M",     "némítás",           {},         0, {}},
    {Id::busMono,      Owner::bus,   Kind::toggle,   Effect::engine,  allBuses,    "mono",         "mono",  kNone,                           "MONO",  "mono",              {},         0, {}},
    {Id::busDevice,    Owner::bus,   Kind::device,   Effect::rebuild, hardwareBus, "deviceUID",    nullptr, {"device", nullptr, nullptr},    "",      "kimeneti eszköz",   {},         0, {}},
    {Id::busChannels,  Owner::bus,   Kind::channels, Effect::rebuild, hardwareBus, "channels",     nullptr, {"channel", nullptr, nullptr},   "",      "kimeneti csatorna", {},         0, {}},
    {Id::busLimiter,   Owner::bus,   Kind::toggle,   Effect::engine,  allBuses,    "limiter",      "limiter", kNone,                         "LIM",   "limiter",           {},         0, {}},
    {Id::busCeiling,   Owner::bus,   Kind::level,    Effect::engine,  allBuses,    "ceilingDb",    "ceiling", kNone,                         "PLAFON", "limiter plafonja", ceilingDb, -1, {}},
}};
// clang-format on

constexpr bool inIdOrder() {
    // Row i must carry the id whose value is i. A row left out of the middle shifts the later ones
    // and fails here just as two swapped rows do.
    for (size_t i = 0; i < kRows.size(); ++i)
        if (size_t(kRows[i].id) != i) return false;
    return true;
}
// Without this, a new Id placed differently from its row would make row() return another
// parameter's range and default without any error.
static_assert(inIdOrder(), "rows are looked up by their id");

// ASCII letter case and surrounding spaces aside; other letters as written.
bool same(std::string_view typed, const char* name) {
    // Many rows have no MIDI word or alias. Null matches nothing, not even empty input, and must
    // be caught before the string_view below measures its length.
    if (!name) return false;
    const std::string_view n(name);
    // The cast matters: bytes of accented UTF-8 letters can be negative as plain char, which
    // isspace() and tolower() do not accept. Only the typed text is trimmed, so table names must
    // be written without surrounding spaces.
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front())))
        typed.remove_prefix(1);
    while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back())))
        typed.remove_suffix(1);
    // Giving both end iterators makes the lengths count too: " GAIN " matches "gain", but "gai"
    // does not.
    return std::equal(typed.begin(), typed.end(), n.begin(), n.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// The caption and spoken texts are not matched, so they can be reworded without changing what
// input is accepted. "duckDb", "duck" and "duck-db" all reach the same row.
bool named(const Row& r, std::string_view name) {
    if (same(name, r.key) || same(name, r.midi)) return true;
    return std::any_of(r.aliases.begin(), r.aliases.end(),
                       [&](const char* alias) { return same(name, alias); });
}

} // namespace

std::span<const Row> rows() {
    return kRows;
}

// The id is used as the index without a check, so it must be below kIdCount.
const Row& row(Id id) {
    return kRows[size_t(id)];
}

// The owner is needed because strips and buses share names: "gain" is Id::gain for a strip and
// Id::busGain for a bus. The first match wins, so a name repeated within one owner would hide the
// later row.
const Row* find(Owner owner, std::string_view name) {
    for (const Row& r : kRows)
        if (r.owner == owner && named(r, name)) return &r;
    return nullptr;
}

// Any of the row's names will do, but the row must have a MIDI word: "gainDb" finds the gain row,
// while "routes" gives null although find() knows it.
const Row* findMidi(Owner owner, std::string_view name) {
    const Row* r = find(owner, name);
    return r && r->midi ? r : nullptr;
}

// Strips 0 to 2 are hardware, 3 and 4 virtual, 5 the player, and anything higher loopback. The
// index is not checked, so a negative one counts as hardware.
uint8_t stripKind(int index) {
    if (index <= 2) return On::hardware;
    if (index <= 4) return On::virtualInput;
    if (index == 5) return On::player;
    return On::loopback;
}

uint8_t busKind(int index) {
    // The range tests come first so that kBuses is never read out of bounds. An index outside it,
    // such as the -1 from busIndex(), gives virtualBus.
    return index >= 0 && size_t(index) < kBuses.size() && kBuses[size_t(index)].hardware
               ? On::hardwareBus
               : On::virtualBus;
}

// The key comes first, then the MIDI word and the aliases, each text once: pan, whose key and MIDI
// word are equal, yields a single entry.
std::vector<std::string> names(const Row& r) {
    std::vector<std::string> out{r.key};
    auto add = [&out](const char* name) {
        // Comparing a std::string with the pointer compares text, case included, so "gainDb" and
        // "gain" both stay.
        if (name && std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
    };
    add(r.midi);
    for (const char* alias : r.aliases) add(alias);
    return out;
}

// Joins the names in table order, or returns an empty string when no row fits. For strip toggles
// it gives "mute, solo, mono", and muteOriginal follows only when midiWords is false.
std::string keys(Owner owner, Kind kind, bool midiWords) {
    std::string out;
    for (const Row& r : kRows) {
        if (r.owner != owner || r.kind != kind) continue;
        if (midiWords && !r.midi) continue;
        // The MIDI word is preferred even when midiWords is false; the key stands in only for rows
        // without one.
        const char* word = r.midi ? r.midi : r.key;
        if (!out.empty()) out += ", ";
        out += word;
    }
    return out;
}

// The result is the position in the row's choices, so reordering them changes what an index means.
// A row without choices gives nullopt for any word.
std::optional<int> choiceIndex(const Row& r, std::string_view word) {
    for (size_t i = 0; i < r.choices.size(); ++i)
        if (same(word, r.choices[i])) return int(i);
    return std::nullopt;
}

// Labels are matched as loosely as parameter names, ignoring case and outer spaces. Callers must
// test for -1 before using the result as an index.
int busIndex(std::string_view label) {
    for (size_t b = 0; b < kBuses.size(); ++b)
        if (same(label, kBuses[b].label)) return int(b);
    return -1;
}

} // namespace Param
