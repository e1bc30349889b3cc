#include "audio/hal/pipewire/pw_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <sched.h>
#include <spa/utils/result.h>

namespace hal {

struct PwConnection::Hooks {
    spa_hook core{};
    pw_core_events coreEvents{};
};

PwConnection::PwConnection() : m_hooks(std::make_unique<Hooks>()) {
    pw_init(nullptr, nullptr);
    m_deferred = std::make_unique<QObject>();
    m_loop = pw_loop_new(nullptr);
    // The context starts its data loop thread; our filter's process callback
    // runs there. The client-rt configuration loads the real-time module, as
    // PipeWire's own tools do: it raises that thread to SCHED_FIFO directly
    // or through rtkit, and a mixer at normal priority drops audio whenever
    // the machine is busy.
    m_context =
        pw_context_new(m_loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    pw_loop_enter(m_loop);
    m_notifier = std::make_unique<QSocketNotifier>(pw_loop_get_fd(m_loop), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_deferred.get(),
                     [this] { dispatch(); });

    m_hooks->coreEvents.version = PW_VERSION_CORE_EVENTS;
    m_hooks->coreEvents.done = [](void* data, uint32_t id, int seq) {
        static_cast<PwConnection*>(data)->coreDone(id, seq);
    };
    m_hooks->coreEvents.error = [](void* data, uint32_t id, int, int res, const char*) {
        static_cast<PwConnection*>(data)->coreError(id, res);
    };
}

PwConnection::~PwConnection() {
    close();
    m_notifier.reset();
    pw_loop_leave(m_loop);
    if (m_context) pw_context_destroy(m_context);
    pw_loop_destroy(m_loop);
}

std::optional<bool> PwConnection::dataThreadRealtime() const {
    if (!m_context) return std::nullopt;
    pw_data_loop* loop = pw_context_get_data_loop(m_context);
    spa_thread* thread = loop ? pw_data_loop_get_thread(loop) : nullptr;
    if (!thread) return std::nullopt;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(reinterpret_cast<pthread_t>(thread), &policy, &param) != 0)
        return std::nullopt;
    // The real-time module also asks for SCHED_RESET_ON_FORK, which comes
    // back as a flag on the policy.
    policy &= ~SCHED_RESET_ON_FORK;
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

void PwConnection::dispatch() {
    pw_loop_iterate(m_loop, 0);
}

void PwConnection::iterate(int timeoutMs) {
    pw_loop_iterate(m_loop, timeoutMs);
}

bool PwConnection::open() {
    if (m_core) return true;
    if (!m_context) return false;
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) return false;
    m_lostPosted = false;
    spa_zero(m_hooks->core);
    pw_core_add_listener(m_core, &m_hooks->core, &m_hooks->coreEvents, this);
    m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    return true;
}

uint32_t PwConnection::clientId() const {
    // Our own client object learns its global id from the server's answer.
    return m_core ? pw_proxy_get_bound_id(reinterpret_cast<pw_proxy*>(pw_core_get_client(m_core)))
                  : SPA_ID_INVALID;
}

void PwConnection::close() {
    if (!m_core) return;
    if (m_registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
    m_registry = nullptr;
    spa_hook_remove(&m_hooks->core);
    pw_core_disconnect(m_core);
    m_core = nullptr;
    m_lastDone = -1;
}

int PwConnection::beginSync() {
    if (!m_core) return -1;
    // The server answers round trips in order, with rising sequence numbers.
    return SPA_RESULT_ASYNC_SEQ(pw_core_sync(m_core, PW_ID_CORE, 0));
}

bool PwConnection::synced(int ticket) const {
    return ticket >= 0 && m_core && !m_lostPosted && m_lastDone >= ticket;
}

bool PwConnection::sync(int timeoutMs) {
    const int ticket = beginSync();
    QElapsedTimer timer;
    timer.start();
    while (ticket >= 0 && !synced(ticket) && m_core && !m_lostPosted) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0) break;
        pw_loop_iterate(m_loop, int(left));
    }
    return synced(ticket);
}

void PwConnection::coreDone(uint32_t id, int seq) {
    if (id == PW_ID_CORE) m_lastDone = std::max(m_lastDone, SPA_RESULT_ASYNC_SEQ(seq));
}

void PwConnection::coreError(uint32_t id, int res) {
    // Only a broken pipe on the core itself means the server is gone;
    // other errors belong to single objects and are handled by their owners.
    if (id != PW_ID_CORE || res != -EPIPE || m_lostPosted) return;
    m_lostPosted = true;
    QTimer::singleShot(0, m_deferred.get(), [this] {
        if (onLost) onLost();
        close();
    });
}

} // namespace hal
