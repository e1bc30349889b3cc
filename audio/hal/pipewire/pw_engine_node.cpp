/*
 * Runs a PipeWire filter whose callback wraps the port buffers in buffer lists, passes them to the
 * registered procedures and then serves MIDI. The main thread prepares port tables, procedures and
 * MIDI objects and installs them through onDataLoop, which waits until the data-loop thread has
 * run the given function, so the callback needs no lock. A new layout goes through stagePorts,
 * which adds ports, then switchPorts, which makes the callback read them, then dropUnused, which
 * keeps the leftover ports as spares. Rate, quantum, cycle count and switch position come back
 * through atomics that process writes at the end of a cycle.
 */
#include "audio/hal/pipewire/pw_engine_node.h"

#include "audio/hal/core_audio_types.h"
#include "audio/hal/pipewire/pw_connection.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

namespace hal {

namespace {

constexpr uint32_t kMaxFrames = hal::kMaxBufferFrames;
constexpr double kDefaultRate = 48000;
// This is 1/sqrt(2): its square is 0.5, so a centre signal added to two sides keeps its total
// power.
constexpr float kMinus3dB = 0.70710678f;

// AudioBufferList already declares one buffer, so the size never drops below the whole struct,
// even for zero buffers. Rounding up to 8-byte words gives the alignment the data pointers need:
// with 16-byte buffers starting at offset 8, three buffers take 56 bytes, or 7 words.
std::vector<uint64_t> makeList(size_t buffers) {
    const size_t bytes = std::max(sizeof(AudioBufferList), offsetof(AudioBufferList, mBuffers) +
                                                               buffers * sizeof(AudioBuffer));
    std::vector<uint64_t> list((bytes + 7) / 8, 0);
    auto* l = reinterpret_cast<AudioBufferList*>(list.data());
    l->mNumberBuffers = uint32_t(buffers);
    for (size_t i = 0; i < buffers; ++i) l->mBuffers[i].mNumberChannels = 1;
    return list;
}

AudioBufferList* asList(std::vector<uint64_t>& storage) {
    return reinterpret_cast<AudioBufferList*>(storage.data());
}

// The port asks for no user data (size 0), so the returned pointer serves purely as the handle for
// pw_filter_get_dsp_buffer. The filter takes ownership of props.
void* addPort(pw_filter* filter, pw_direction direction, const QByteArray& name) {
    pw_properties* props = pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                             PW_KEY_PORT_NAME, name.constData(), nullptr);
    return pw_filter_add_port(filter, direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0, props, nullptr,
                              0);
}

} // namespace

PwEngineNode::PwEngineNode(PwConnection& connection, AudioObjectID device,
                           const QByteArray& nodeName, uint32_t inputs, uint32_t outputs,
                           bool foldCentre)
    : m_connection(connection), m_device(device), m_silence(kMaxFrames, 0.0f),
      m_discard(kMaxFrames, 0.0f) {
    // The listener keeps a pointer to this struct, so it has to outlive every node. It can be
    // shared because the instance arrives separately, as the data argument.
    static const pw_filter_events events = [] {
        pw_filter_events e{};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = &PwEngineNode::onProcess;
        e.state_changed = [](void* data, pw_filter_state old, pw_filter_state state,
                             const char* error) {
            PwEngineNode::onState(data, int(old), int(state), error);
        };
        return e;
    }();
    // No media.class: WirePlumber then neither links nor moves this node,
    // and it can never become a default device. always-process keeps it
    // scheduled before the first link exists.
    pw_properties* props = pw_properties_new(
        PW_KEY_NODE_NAME, nodeName.constData(), PW_KEY_NODE_DESCRIPTION, "Korbelin Engine",
        PW_KEY_MEDIA_NAME, "Korbelin Engine", PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
        "Filter", PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
    // Made before the failure return below, so inputs(), outputs() and portNames() have a table to
    // read even when no filter could be created.
    m_table = std::make_unique<Table>();
    m_rtTable = m_table.get(); // nothing runs before connect
    m_filter = pw_filter_new(connection.core(), "Korbelin Engine", props);
    if (!m_filter) {
        m_failed = true;
        return;
    }
    pw_filter_add_listener(m_filter, &m_hook, &events, this);
    // Every entry is -1, so each channel gets a new port, numbered from 0 in channel order: in_0,
    // in_1 and so on.
    addPorts(*m_table, std::vector<int>(inputs, -1), false);
    addPorts(*m_table, std::vector<int>(outputs, -1), true);
    if (foldCentre && inputs >= 2) {
        m_centrePort = addPort(m_filter, PW_DIRECTION_INPUT, kCentrePortName);
        for (auto& side : m_folded) side.assign(kMaxFrames, 0.0f);
        m_table->fold = true;
    }
}

// Appends one port per entry of keep, taken from the first source that has one: the running
// table's port at that index, then the most recently spared port, then a new one. With four
// running inputs and keep {0, 1, -1}, the table gets in_0, in_1 and either a spare or in_4. A
// spare keeps its old name, so a port's number says nothing about its channel.
void PwEngineNode::addPorts(Table& t, const std::vector<int>& keep, bool output) {
    auto& ports = output ? t.out : t.in;
    auto& names = output ? t.outNames : t.inNames;
    // Null while the constructor fills the running table itself, as there is no earlier layout to
    // keep ports from.
    const Table* now = m_table && m_table.get() != &t ? m_table.get() : nullptr;
    for (const int k : keep) {
        const std::vector<void*>* from = now ? (output ? &now->out : &now->in) : nullptr;
        if (from && k >= 0 && size_t(k) < from->size()) {
            ports.push_back((*from)[size_t(k)]);
            names.push_back((output ? now->outNames : now->inNames)[size_t(k)]);
            continue;
        }
        auto& spare = output ? m_spareOut : m_spareIn;
        if (!spare.empty()) {
            ports.push_back(spare.back().first);
            names.push_back(spare.back().second);
            spare.pop_back();
            continue;
        }
        uint32_t& next = output ? m_nextOut : m_nextIn;
        names.push_back((output ? "out_" : "in_") + QByteArray::number(next++));
        ports.push_back(
            addPort(m_filter, output ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT, names.back()));
        if (!output) m_allIn.push_back(ports.back());
    }
    (output ? t.outList : t.inList) = makeList(ports.size());
}

// The invoke blocks until f has run, which is why callers may capture locals by reference and f
// may be passed as a bare pointer. Whatever f does delays the audio cycle, so allocations and
// frees belong outside it where possible.
void PwEngineNode::onDataLoop(const std::function<void()>& f) {
    pw_loop* loop = pw_data_loop_get_loop(pw_context_get_data_loop(m_connection.context()));
    pw_loop_invoke(
        loop,
        [](spa_loop*, bool, uint32_t, const void*, size_t, void* user) -> int {
            (*static_cast<const std::function<void()>*>(user))();
            return 0;
        },
        0, nullptr, 0, true, const_cast<std::function<void()>*>(&f));
}

// The filter's port list is walked by the data thread, so ports are added
// and removed there, between cycles.
bool PwEngineNode::stagePorts(const std::vector<int>& keepIn, const std::vector<int>& keepOut,
                              bool foldCentre) {
    // Folding needs two tap sides: foldCentre subtracts 2 from the unsigned input count, which
    // would wrap below that.
    if (!m_filter || m_failed || (foldCentre && keepIn.size() < 2)) return false;
    // An earlier staged or replaced table is given up first, so that its unused ports are spares
    // by the time addPorts looks for some.
    if (m_staged) dropUnused();
    auto staged = std::make_unique<Table>();
    staged->fold = foldCentre;
    // Sized here: nothing is allocated for them on the data loop.
    if (foldCentre)
        for (auto& side : m_folded) side.resize(kMaxFrames, 0.0f);
    // At most one new input per entry can be added, so the push_back in addPorts does not
    // reallocate this vector on the data loop.
    m_allIn.reserve(m_allIn.size() + keepIn.size());
    std::vector<void*> idle;
    // Room for every input that can exist after this call, plus one for the centre port, so
    // listIdle can fill it on the data loop without allocating.
    idle.reserve(m_allIn.capacity() + 1);
    onDataLoop([&] {
        if (foldCentre && !m_centrePort)
            m_centrePort = addPort(m_filter, PW_DIRECTION_INPUT, kCentrePortName);
        addPorts(*staged, keepIn, false);
        addPorts(*staged, keepOut, true);
        // Measured against the running table, not the staged one: until the switch the callback
        // does not read the new inputs, so they have to be taken as idle ones.
        listIdle(*m_table, idle);
        // The swap leaves the previous list in the local vector, which is freed on the main thread
        // when this method returns.
        std::swap(m_rtIdle, idle);
    });
    m_staged = std::move(staged);
    m_switched = false;
    return true;
}

// Works once per staged layout; after a successful switch it returns false until stagePorts is
// called again. When atSwitch declines, nothing has changed and the staged table stays, so the
// call can be repeated.
bool PwEngineNode::switchPorts(const std::function<bool()>& atSwitch) {
    if (!m_staged || m_switched) return false;
    Table* next = m_staged.get();
    std::vector<void*> idle;
    idle.reserve(m_allIn.size() + 1);
    listIdle(*next, idle);
    bool wanted = true;
    onDataLoop([&] {
        wanted = !atSwitch || atSwitch();
        if (!wanted) return;
        // Table, switch flag and idle list change in the same invoke, so a cycle sees either all
        // of the old layout or all of the new one.
        m_rtTable = next;
        m_rtSwitching = true;
        std::swap(m_rtIdle, idle);
    });
    if (!wanted) return false;
    // Only the owning pointers trade places. The tables keep their addresses, so m_rtTable stays
    // valid, and the replaced one lives on in m_staged until dropUnused.
    std::swap(m_table, m_staged);
    m_switched = true;
    return true;
}

PwEngineNode::Switched PwEngineNode::switched() const {
    Switched s;
    // The acquire load comes first and pairs with the release in process, so the position is at
    // least as recent as the count. It may belong to a later switch if one lands between the two
    // loads.
    s.count = m_switches.load(std::memory_order_acquire);
    s.position = m_switchPosition.load(std::memory_order_relaxed);
    return s;
}

// clear() keeps the capacity the caller reserved, which is what makes this usable on the data
// loop.
void PwEngineNode::listIdle(const Table& t, std::vector<void*>& into) const {
    into.clear();
    for (void* port : m_allIn)
        if (std::find(t.in.begin(), t.in.end(), port) == t.in.end()) into.push_back(port);
    if (m_centrePort && !t.fold) into.push_back(m_centrePort);
}

// Unused ports stay, unlinked, for the next layout rather than be removed:
// later reshapes seldom add any, and no table ever points at a freed port.
void PwEngineNode::dropUnused() {
    if (!m_staged) return;
    // Compares port handles, so a port that both layouts share stays with the running table and is
    // not offered twice. If the staged inputs are A, B, C and the running ones A, C, only B
    // becomes a spare.
    const auto spare = [&](const std::vector<void*>& ports, const std::vector<QByteArray>& names,
                           const std::vector<void*>& kept, auto& into) {
        for (size_t i = 0; i < ports.size(); ++i)
            if (std::find(kept.begin(), kept.end(), ports[i]) == kept.end())
                into.emplace_back(ports[i], names[i]);
    };
    spare(m_staged->in, m_staged->inNames, m_table->in, m_spareIn);
    spare(m_staged->out, m_staged->outNames, m_table->out, m_spareOut);
    m_staged.reset();
    m_switched = false;
}

PwEngineNode::~PwEngineNode() {
    if (!m_filter) return;
    // The procedures go first: this waits for the data loop, so none of them can be running while
    // the filter is taken down.
    setProcs({});
    // Removed before the filter is destroyed, so state changes during the teardown no longer reach
    // onState.
    spa_hook_remove(&m_hook);
    pw_filter_destroy(m_filter);
}

bool PwEngineNode::connect() {
    if (!m_filter) return false;
    // With RT_PROCESS the process callback runs directly on the data-loop thread, which the
    // onDataLoop hand-over relies on. m_failed is never cleared, so a node that failed once stays
    // failed.
    if (pw_filter_connect(m_filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) m_failed = true;
    return !m_failed;
}

uint32_t PwEngineNode::nodeId() const {
    return m_filter ? pw_filter_get_node_id(m_filter) : SPA_ID_INVALID;
}

void PwEngineNode::onState(void* data, int, int state, const char*) {
    auto* self = static_cast<PwEngineNode*>(data);
    if (state == PW_FILTER_STATE_ERROR || state == PW_FILTER_STATE_UNCONNECTED)
        self->m_failed = true;
}

void PwEngineNode::requestRate(double hz) {
    m_askedRate = hz;
    updateProps();
}

void PwEngineNode::requestFrames(uint32_t frames) {
    m_askedFrames = frames;
    updateProps();
}

// Each request sends both wishes again, leaving out one that is 0. If 48000 Hz and 512 frames are
// asked for while the graph runs at 44100, the node asks for rate 1/48000 and latency 512/44100;
// over 48000, the same latency would come to about 470 frames at the running rate.
void PwEngineNode::updateProps() {
    if (!m_filter) return;
    // node.rate is a wish the graph grants when the rate is allowed and the
    // driver is free to switch; node.latency asks for a quantum (the smallest
    // wish on a driver wins). What was granted is read back from the cycle.
    const uint32_t rate = uint32_t(m_askedRate > 0 ? m_askedRate : 0);
    // The latency is a time, and the buffer size is frames at the rate the
    // graph runs at, which need not be the rate asked for: the graph may
    // refuse it. So the frames are taken at the running rate.
    const uint32_t running = m_rate.load(std::memory_order_relaxed);
    const uint32_t denom = running ? running : rate ? rate : uint32_t(kDefaultRate);
    const QByteArray rateText = "1/" + QByteArray::number(rate);
    const QByteArray latency = QByteArray::number(m_askedFrames) + "/" + QByteArray::number(denom);
    // The items only point into rateText and latency, so both strings must live until the update
    // call below.
    std::vector<spa_dict_item> items;
    if (rate) items.push_back(SPA_DICT_ITEM_INIT(PW_KEY_NODE_RATE, rateText.constData()));
    if (m_askedFrames)
        items.push_back(SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.constData()));
    if (items.empty()) return;
    const spa_dict dict = SPA_DICT_INIT(items.data(), uint32_t(items.size()));
    pw_filter_update_properties(m_filter, nullptr, &dict);
}

double PwEngineNode::rate() const {
    // Never the wish itself: until a cycle ran, PipeWire's default rate.
    const uint32_t r = m_rate.load(std::memory_order_relaxed);
    return r ? double(r) : kDefaultRate;
}

uint32_t PwEngineNode::frames() const {
    return m_quantum.load(std::memory_order_relaxed);
}

void PwEngineNode::setProcs(const Procs& procs) {
    if (!m_filter) return;
    onDataLoop([&] { m_rtProcs = procs; });
}

// The first successful call creates the MIDI object and its two ports; later calls only hand that
// object back to the callback and do not use their own arguments.
bool PwEngineNode::serveMidi(MidiPort& port, std::function<void()> arrived) {
    if (!m_filter || m_failed) return false;
    if (m_midi) {
        onDataLoop([&] { m_rtMidi = m_midi.get(); });
        m_servesMidi = true;
        return true;
    }
    auto io = std::make_unique<PwMidiIo>(m_connection.loop(), port, std::move(arrived));
    if (!io->ok()) return false;
    bool added = false;
    onDataLoop([&] {
        m_midiIn = PwMidiIo::addPort(m_filter, false);
        m_midiOut = PwMidiIo::addPort(m_filter, true);
        added = m_midiIn && m_midiOut;
        // Published only when both ports exist, so the callback never runs MIDI with half a pair.
        if (added) m_rtMidi = io.get();
    });
    if (!added) return false;
    // Moving the owner does not move the object, so the pointer the callback already holds stays
    // valid.
    m_midi = std::move(io);
    m_servesMidi = true;
    return true;
}

// Another node serves the ports now: what waits to be sent goes there only.
void PwEngineNode::stopMidi() {
    if (!m_servesMidi) return;
    // After this blocking call the callback no longer touches the object. It stays in m_midi with
    // its ports, ready for the next serveMidi.
    onDataLoop([&] { m_rtMidi = nullptr; });
    m_servesMidi = false;
}

// Runs after process has filled the input list, and redirects the last two entries to m_folded.
// The sums are not written in place because a side without a buffer points at m_silence, which
// other inputs share. Without a centre buffer, or with more frames than m_folded holds, the sides
// pass unchanged.
void PwEngineNode::foldCentre(AudioBufferList* in, uint32_t frames) {
    const auto* centre = static_cast<const float*>(pw_filter_get_dsp_buffer(m_centrePort, frames));
    if (!centre || frames > kMaxFrames) return;
    // With six inputs the sides are channels 4 and 5. A centre sample of 0.5 adds about 0.354 to
    // each.
    const size_t first = m_rtTable->in.size() - 2;
    for (size_t side = 0; side < 2; ++side) {
        AudioBuffer& b = in->mBuffers[first + side];
        const auto* src = static_cast<const float*>(b.mData);
        float* dst = m_folded[side].data();
        for (uint32_t i = 0; i < frames; ++i) dst[i] = src[i] + kMinus3dB * centre[i];
        b.mData = dst;
        b.mDataByteSize = frames * sizeof(float);
    }
}

void PwEngineNode::onProcess(void* data, spa_io_position* position) {
    static_cast<PwEngineNode*>(data)->process(position);
}

void PwEngineNode::process(spa_io_position* position) {
    if (!position) return;
    const uint32_t frames = uint32_t(position->clock.duration);
    Table& t = *m_rtTable;
    AudioBufferList* in = asList(t.inList);
    AudioBufferList* out = asList(t.outList);
    const uint32_t bytes = frames * sizeof(float);
    // m_silence and m_discard hold kMaxFrames samples, so in a longer cycle an entry that uses
    // them reports fewer bytes than the entries with real buffers.
    const uint32_t spare = std::min(frames, kMaxFrames) * sizeof(float);

    for (size_t i = 0; i < t.in.size(); ++i) {
        float* buf = static_cast<float*>(pw_filter_get_dsp_buffer(t.in[i], frames));
        in->mBuffers[i].mData = buf ? buf : m_silence.data();
        in->mBuffers[i].mDataByteSize = buf ? bytes : spare;
    }
    // The port's mixer lends a linked input one buffer, and the filter gives
    // it back only at a cycle whose buffer was taken: one cycle with data
    // left unread (a port linked before the switch to it) silences the port
    // for good. So the inputs the table does not read are taken too.
    for (void* port : m_rtIdle) pw_filter_get_dsp_buffer(port, frames);
    for (size_t i = 0; i < t.out.size(); ++i) {
        float* buf = static_cast<float*>(pw_filter_get_dsp_buffer(t.out[i], frames));
        // All outputs without a buffer share m_discard, so the procedures always get a writable
        // pointer and whatever they write there is lost.
        out->mBuffers[i].mData = buf ? buf : m_discard.data();
        out->mBuffers[i].mDataByteSize = buf ? bytes : spare;
        // Cleared before the procedures run, so a channel that none of them writes plays silence
        // rather than old buffer contents.
        std::memset(out->mBuffers[i].mData, 0, out->mBuffers[i].mDataByteSize);
    }

    if (t.fold && m_centrePort) foldCentre(in, frames);

    AudioTimeStamp now{};
    now.mSampleTime = double(position->clock.position);
    now.mHostTime = position->clock.nsec;
    now.mRateScalar = position->clock.rate_diff;
    now.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    // Slots run in array order on the same lists, so a later procedure finds in the outputs what
    // earlier ones wrote. Empty slots are skipped.
    for (const Proc& p : m_rtProcs)
        if (p.proc) p.proc(m_device, &now, in, &now, out, &now, p.clientData);
    if (m_rtMidi) m_rtMidi->cycle(m_midiIn, m_midiOut);

    // Counted after the procedures have run, so a raised count means a full cycle on the new table
    // is done. The position is stored before the release increment, so a reader that sees the
    // count sees the position too.
    if (m_rtSwitching) {
        m_rtSwitching = false;
        m_switchPosition.store(position->clock.position, std::memory_order_relaxed);
        m_switches.fetch_add(1, std::memory_order_release);
    }
    // The clock's rate is a fraction such as 1/48000, so its denominator is the sample rate in Hz.
    m_rate.store(position->clock.rate.denom, std::memory_order_relaxed);
    m_quantum.store(frames, std::memory_order_relaxed);
    m_cycles.fetch_add(1, std::memory_order_relaxed);
}

} // namespace hal
