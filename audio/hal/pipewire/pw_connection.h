// One connection to the PipeWire server, driven by the Qt main thread: the
// PipeWire main loop's descriptor sits on a QSocketNotifier, so every
// registry, proxy and metadata event is handled on the main thread between
// Qt events. The context's data loop is a separate real-time thread.
//
// A connection can be opened again after the server went away; objects made
// on the old one must be dropped first (see onLost).
#pragma once

#include <optional>

#include <QObject>
#include <functional>
#include <memory>

struct pw_context;
struct pw_core;
struct pw_loop;
struct pw_registry;
class QSocketNotifier;

namespace hal {

class PwConnection {
public:
    // [main] Creates the loop and context; connects nothing yet.
    PwConnection();
    // [main]
    ~PwConnection();
    PwConnection(const PwConnection&) = delete;
    PwConnection& operator=(const PwConnection&) = delete;

    // [main] Connects to the server and asks for its registry; false when no
    // server answers. Add registry listeners before the next sync.
    bool open();
    // [main] Drops the connection and every proxy made on it.
    void close();
    bool isOpen() const { return m_core != nullptr; } // [main]
    // [main] Whether the data loop's thread runs with a real-time policy;
    // nothing while it has not started.
    std::optional<bool> dataThreadRealtime() const;

    pw_loop* loop() const { return m_loop; }             // [main]
    pw_context* context() const { return m_context; }    // [main]
    pw_core* core() const { return m_core; }             // [main]
    pw_registry* registry() const { return m_registry; } // [main]
    // [main] This client's global id; its nodes carry it as client.id.
    uint32_t clientId() const;

    // [main] Round trip: true once the server has handled everything sent so
    // far, false on timeout or a lost connection. Blocks the thread, events
    // of this connection only; never call from inside a PipeWire callback.
    bool sync(int timeoutMs);
    // [main] The same round trip without waiting: asks for it and returns a
    // ticket that synced() reports done once the server's answer has been
    // dispatched (by whatever turns this connection's loop).
    int beginSync();
    bool synced(int ticket) const;
    // [main] Dispatches what is pending, waiting up to timeoutMs for it.
    void iterate(int timeoutMs);

    // [main] Called later on the main thread (never inside a callback) when
    // the server closed the connection: drop every proxy, filter and listener
    // made on it; the connection closes right after.
    std::function<void()> onLost;

private:
    struct Hooks;
    void coreDone(uint32_t id, int seq);
    void coreError(uint32_t id, int res);
    void dispatch();

    pw_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    int m_lastDone = -1; // the server's last answered round trip
    bool m_lostPosted = false;
    std::unique_ptr<Hooks> m_hooks;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QObject> m_deferred; // receiver of deferred calls
};

} // namespace hal
