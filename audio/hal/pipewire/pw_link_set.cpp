/*
 * Keeps PipeWire links between ports in step with a wanted list. reconcile() drops links that are
 * no longer wanted, creates missing ones and replaces refused ones once their delay has passed.
 * Proxy events mark a Link as bound or failed, and link events tell whether it is active. A
 * failure calls the refused callback with the milliseconds to wait; it does not retry by itself,
 * so the owner must call reconcile() again after that time. Links are keyed by output and input
 * port, and attempts are counted per key so that the delay grows.
 */
#include "audio/hal/pipewire/pw_link_set.h"

#include "audio/hal/pipewire/pw_connection.h"

#include <QByteArray>
#include <algorithm>
#include <pipewire/pipewire.h>
#include <set>

namespace hal {

// One requested link, whose address is the listeners' data. The two callback pointers refer to
// members of the owning set, so the set must stay in place and outlive its links.
struct PwLinkSet::Link {
    const std::function<void(int)>* refused = nullptr; // the owning set's
    const std::function<void()>* active = nullptr;     // the owning set's
    std::chrono::steady_clock::time_point retryFrom;
    pw_proxy* proxy = nullptr;
    spa_hook hook{};
    spa_hook linkHook{};
    bool bound = false;
    bool failed = false;
    bool carrying = false; // the server reports the link active

    ~Link() {
        // Without a proxy no hook was ever added. Otherwise the hooks go first, so destroying the
        // proxy cannot call back into a Link that is being torn down.
        if (!proxy) return;
        spa_hook_remove(&linkHook);
        spa_hook_remove(&hook);
        pw_proxy_destroy(proxy);
    }
};

namespace {
// A port can refuse while the session manager is still configuring its
// node, which on a busy machine takes seconds; a port that is gone for good
// is asked for every few seconds only.
constexpr int kFirstRetryMs = 150;
constexpr int kLastRetryMs = 5000;
constexpr int kWarnAfter = 4;

int retryDelayMs(int attempts) {
    // Doubles from 150 ms: attempts 1 to 6 give 150, 300, 600, 1200, 2400 and 4800, and the
    // seventh gives 9600, cut to 5000. Capping the shift at 6 prevents overflow for large counts.
    // attempts must be at least 1, since a negative shift is undefined.
    return std::min(kLastRetryMs, kFirstRetryMs << std::min(attempts - 1, 6));
}

int msUntil(std::chrono::steady_clock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
    // The cast drops fractions, so 1 ms is added to keep a timer from firing just before t: 149.6
    // ms left becomes 150. A time already past gives 1.
    return int(std::max<int64_t>(left.count(), 0)) + 1;
}
} // namespace

// Once per link: a refused link hears both the error and its removal.
void PwLinkSet::fail(Link* link) {
    if (link->failed) return;
    link->failed = true;
    if (*link->refused) (*link->refused)(msUntil(link->retryFrom));
}

PwLinkSet::PwLinkSet(PwConnection& connection, std::function<void(int ms)> refused)
    : m_connection(connection), m_refused(std::move(refused)) {}

PwLinkSet::~PwLinkSet() {
    clear();
}

void PwLinkSet::clear() {
    m_links.clear();
    // Forgetting the counts makes the next request for any pair start again at the shortest delay.
    m_attempts.clear();
}

bool PwLinkSet::established(const Want& w) const {
    const auto it = m_links.find({w.outPort, w.inPort});
    // Bound means that the server has created the link, not that audio flows yet; carrying()
    // answers that.
    return it != m_links.end() && it->second->bound && !it->second->failed;
}

bool PwLinkSet::carrying(const Want& w) const {
    const auto it = m_links.find({w.outPort, w.inPort});
    return it != m_links.end() && it->second->carrying && !it->second->failed;
}

void PwLinkSet::reconcile(const std::vector<Want>& wanted) {
    static const pw_proxy_events events = [] {
        pw_proxy_events e{};
        e.version = PW_VERSION_PROXY_EVENTS;
        e.bound = [](void* data, uint32_t) { static_cast<Link*>(data)->bound = true; };
        e.error = [](void* data, int, int, const char*) { fail(static_cast<Link*>(data)); };
        // The server removed the link: one of its ports went away.
        e.removed = [](void* data) {
            static_cast<Link*>(data)->bound = false;
            fail(static_cast<Link*>(data));
        };
        return e;
    }();
    static const pw_link_events linkEvents = [] {
        pw_link_events e{};
        e.version = PW_VERSION_LINK_EVENTS;
        e.info = [](void* data, const pw_link_info* info) {
            auto* link = static_cast<Link*>(data);
            // Without the state bit this update says nothing new about the state, so carrying
            // keeps its value.
            if (!(info->change_mask & PW_LINK_CHANGE_MASK_STATE)) return;
            const bool was = link->carrying;
            link->carrying = info->state == PW_LINK_STATE_ACTIVE;
            // Only the step from inactive to active is announced; leaving the active state just
            // updates the flag.
            if (link->carrying && !was && *link->active) (*link->active)();
        };
        return e;
    }();
    std::set<Key> keys;
    for (const Want& w : wanted) keys.insert({w.outPort, w.inPort});
    int nextRetry = -1;
    const Clock::time_point now = Clock::now();
    for (auto it = m_links.begin(); it != m_links.end();) {
        Link& link = *it->second;
        const bool want = keys.count(it->first) > 0;
        const bool retry = link.failed && now >= link.retryFrom;
        // A refused link that is still waiting stays in the map, which stops the loop below from
        // asking again too early. The shortest wait is kept: 300 and 120 give 120.
        if (want && link.failed && !retry) {
            const int ms = msUntil(link.retryFrom);
            nextRetry = nextRetry < 0 ? ms : std::min(nextRetry, ms);
        }
        // The count stands at 4 for just one retry, because creating the replacement raises it to
        // 5. The warning therefore appears once and not on every later refusal.
        if (want && retry && m_attempts[it->first] == kWarnAfter)
            qWarning("Korbelin: PipeWire refused the link from port %u to port %u %d times; "
                     "still asking",
                     it->first.first, it->first.second, kWarnAfter);
        // A link due for retry is erased like an unwanted one, which destroys its proxy and lets
        // the creation loop make a new one for the same key.
        it = want && !retry ? std::next(it) : m_links.erase(it);
    }
    // A pair that is no longer wanted loses its history, so it starts at 150 ms if it is wanted
    // again.
    for (auto it = m_attempts.begin(); it != m_attempts.end();)
        it = keys.count(it->first) ? std::next(it) : m_attempts.erase(it);
    if (nextRetry >= 0 && m_refused) m_refused(nextRetry);
    if (!m_connection.core()) return;

    for (const Want& w : wanted) {
        const Key key{w.outPort, w.inPort};
        // Covers live links, refused ones still waiting, and a pair listed twice in wanted.
        if (m_links.count(key)) continue;
        const int attempts = ++m_attempts[key];
        const QByteArray outNode = QByteArray::number(w.outNode);
        const QByteArray outPort = QByteArray::number(w.outPort);
        const QByteArray inNode = QByteArray::number(w.inNode);
        const QByteArray inPort = QByteArray::number(w.inPort);
        // With linger off, the server removes the link when this client goes away.
        pw_properties* props = pw_properties_new(
            PW_KEY_LINK_OUTPUT_NODE, outNode.constData(), PW_KEY_LINK_OUTPUT_PORT,
            outPort.constData(), PW_KEY_LINK_INPUT_NODE, inNode.constData(), PW_KEY_LINK_INPUT_PORT,
            inPort.constData(), PW_KEY_OBJECT_LINGER, "false", nullptr);
        auto link = std::make_unique<Link>();
        link->refused = &m_refused;
        link->active = &m_active;
        // The delay runs from the request, not from the failure. A link that worked for a minute
        // and then lost a port is already past it and may be retried almost at once.
        link->retryFrom = Clock::now() + std::chrono::milliseconds(retryDelayMs(attempts));
        link->proxy = static_cast<pw_proxy*>(
            pw_core_create_object(m_connection.core(), "link-factory", PW_TYPE_INTERFACE_Link,
                                  PW_VERSION_LINK, &props->dict, 0));
        pw_properties_free(props);
        if (link->proxy) {
            pw_proxy_add_listener(link->proxy, &link->hook, &events, link.get());
            pw_link_add_listener(reinterpret_cast<pw_link*>(link->proxy), &link->linkHook,
                                 &linkEvents, link.get());
        } else {
            link->failed = true;
        }
        m_links.emplace(key, std::move(link));
    }
}

} // namespace hal
