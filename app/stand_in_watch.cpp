#include "app/stand_in_watch.h"

#include "audio/hal/system.h"

namespace {
constexpr int kLookMs = 2000;
} // namespace

StandInWatch::StandInWatch(std::function<bool()> mayRestart, QObject* parent)
    : QObject(parent), m_mayRestart(std::move(mayRestart)) {
    if (!hal::isStandIn()) return;
    m_timer.setInterval(kLookMs);
    connect(&m_timer, &QTimer::timeout, this, &StandInWatch::look);
    m_timer.start();
}

void StandInWatch::look() {
    if (!hal::realSystemAnswers()) return;
    // A refusal leaves the timer running, so the question is asked again at the next look.
    if (m_mayRestart && !m_mayRestart()) return;
    m_timer.stop();
    Q_EMIT serverAppeared();
}
