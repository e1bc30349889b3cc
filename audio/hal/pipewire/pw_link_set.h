// Links this program owns, kept equal to a wanted set: reconcile() creates
// the missing ones and destroys the unwanted ones. Links are not lingering,
// so they vanish with their proxies, and with this client if it dies.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace hal {

class PwConnection;

class PwLinkSet {
public:
    struct Want {
        uint32_t outNode = 0;
        uint32_t outPort = 0; // global ids
        uint32_t inNode = 0;
        uint32_t inPort = 0;
    };

    // refused: [main] told when the server refuses or removes one of the
    // links, with the milliseconds after which the owner should reconcile
    // again. Nothing else would: a refused link changes nothing in the graph.
    explicit PwLinkSet(PwConnection& connection,
                       std::function<void(int ms)> refused = {}); // [main]
    ~PwLinkSet();                                                 // [main] destroys every link
    PwLinkSet(const PwLinkSet&) = delete;
    PwLinkSet& operator=(const PwLinkSet&) = delete;

    // [main] Makes the owned links exactly `wanted`. A link the server
    // refused is asked for again, at growing intervals, for as long as it is
    // wanted.
    void reconcile(const std::vector<Want>& wanted);
    // [main] The link exists on the server.
    bool established(const Want& want) const;
    // [main] The server reports the link active: it carries data.
    bool carrying(const Want& want) const;
    // [main] Told each time one of the links becomes active, that is, once
    // it carries data.
    void setOnActive(std::function<void()> active) { m_active = std::move(active); }
    // [main] Destroys every link.
    void clear();
    size_t size() const { return m_links.size(); } // [main]

private:
    struct Link;
    using Clock = std::chrono::steady_clock;
    static void fail(Link* link);
    using Key = std::pair<uint32_t, uint32_t>; // output port, input port

    PwConnection& m_connection;
    std::function<void(int ms)> m_refused;
    std::function<void()> m_active;
    std::map<Key, std::unique_ptr<Link>> m_links;
    std::map<Key, int> m_attempts;
};

} // namespace hal
