/*
 * Draws and drives the player's seek bar and keeps the time labels on either side of it in step.
 * The bar holds an optional scrub position in seconds; while it is set, it replaces the meter's
 * reading in the bar and the labels, and the mouse release hands it to the model as one seek.
 * Keyboard and assistive input bypass that state and seek at once. The labels re-read the bar when
 * it signals a scrub change, so the scrub must be updated before the signal goes out.
 */
#include "ui/player_progress.h"

#include "model/meter_model.h"
#include "model/mixer_model.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

PositionBar::PositionBar(MixerModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    if (!model) return;
    connect(model->meters(), &MeterModel::playerSecondsChanged, this, [this] { update(); });
    connect(model, &MixerModel::playerDurationChanged, this, [this] { update(); });
    auto follow = [this] {
        // An empty player ignores the pointer; a drag under way ends unseen.
        const bool loaded = m_model && m_model->playerState() != TapePlayer::State::empty;
        setEnabled(loaded);
        // A disabled widget gets no mouse events, so the release that normally clears the scrub
        // would never arrive and the bar would stay stuck at the dragged position.
        if (!loaded && m_scrub) {
            m_scrub.reset();
            Q_EMIT scrubChanged();
        }
        update();
    };
    connect(model, &MixerModel::playerStateChanged, this, follow);
    // Run once by hand, since the signal reports later changes but not the state the player is in
    // now.
    follow();
}

double PositionBar::duration() const {
    // The floor of a millisecond keeps fraction() from dividing by zero while there is no length.
    return std::max(m_model ? m_model->playerDuration() : 0.0, 0.001);
}

double PositionBar::shownSeconds() const {
    if (m_scrub) return *m_scrub;
    return m_model ? m_model->meters()->playerSeconds() : 0.0;
}

double PositionBar::fraction() const {
    return std::clamp(shownSeconds() / duration(), 0.0, 1.0);
}

void PositionBar::scrubTo(qreal x) {
    const qreal w = std::max<qreal>(width(), 1);
    // On a bar 200 wide with a 120 s file, x = 50 gives 30 s. A pointer dragged past either edge
    // stays at 0 or at the full length.
    m_scrub = std::clamp(x / w, qreal(0), qreal(1)) * duration();
    Q_EMIT scrubChanged();
    update();
}

PositionBar::Reading PositionBar::accessibleReading() const {
    // Takes the model's length and not duration(), whose floor would report 0.001 s for a length
    // of zero.
    const double length = m_model ? m_model->playerDuration() : 0.0;
    const double at = shownSeconds();
    return {at, 0, length, kKeyStep,
            formatShortTime(at) + QStringLiteral(" / ") + formatShortTime(length)};
}

void PositionBar::setAccessibleValue(double seconds) {
    if (isEnabled()) seek(seconds);
}

void PositionBar::seek(double seconds) {
    if (!m_model) return;
    m_model->seekPlayer(std::clamp(seconds, 0.0, m_model->playerDuration()));
    update();
}

void PositionBar::keyPressEvent(QKeyEvent* e) {
    const SliderKey key = SliderKey::of(e);
    // Keys are passed on during a drag, so a key seek cannot compete with the position the release
    // will set.
    if (key.move == SliderKey::Move::none || !m_model || m_scrub) {
        QWidget::keyPressEvent(e);
        return;
    }
    // From where the player is, not from the last meter reading.
    const double step = isFine(e->modifiers()) ? kKeyStep / 5 : kKeyStep;
    switch (key.move) {
    case SliderKey::Move::steps:
        // From 12 s, a key.steps of 2 asks for 22 s, or 14 s with the fine modifier; seek() clamps
        // the result to the file.
        seek(m_model->player().position() + key.steps * step);
        break;
    case SliderKey::Move::toLow:
        seek(0);
        break;
    case SliderKey::Move::toHigh:
        seek(m_model->playerDuration());
        break;
    case SliderKey::Move::none:
        break;
    }
}

void PositionBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    scrubTo(e->position().x()); // a press alone counts as a change
}

void PositionBar::mouseMoveEvent(QMouseEvent* e) {
    // A move event's button() is always empty, so the held buttons are tested instead.
    if (e->buttons() & Qt::LeftButton) scrubTo(e->position().x());
}

void PositionBar::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_scrub) return;
    // Copied because reset() discards the value. The scrub ends before the seek, so a slot that
    // runs during the seek sees the bar following the player again.
    const double target = *m_scrub;
    m_scrub.reset();
    if (m_model) m_model->seekPlayer(target);
    Q_EMIT scrubChanged();
    update();
}

void PositionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, (height() - kTrack) / 2, width(), kTrack);
    p.setBrush(Theme::well());
    p.drawPath(Paint::capsule(track));
    const qreal filled = fraction() * track.width();
    if (filled > 0) {
        p.setBrush(Theme::player());
        p.drawPath(Paint::capsule(QRectF(track.left(), track.top(), filled, kTrack)));
    }
    if (m_focusRing.shown(this)) Paint::focusRing(p, rect(), -1, Theme::panel());
}

PlayerProgress::PlayerProgress(MixerModel* model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto timeLabel = [this] {
        auto* label = new QLabel(this);
        label->setFont(Fonts::font(10, QFont::Normal, Fonts::Design::monospaced));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Theme::dim());
        label->setPalette(palette);
        return label;
    };
    m_position = timeLabel();
    row->addWidget(m_position);
    m_bar = new PositionBar(model, this);
    row->addWidget(m_bar, 1);
    m_length = timeLabel();
    row->addWidget(m_length);
    connect(m_bar, &PositionBar::scrubChanged, this, &PlayerProgress::refresh);
    if (model) {
        connect(model->meters(), &MeterModel::playerSecondsChanged, this, &PlayerProgress::refresh);
        connect(model, &MixerModel::playerDurationChanged, this, &PlayerProgress::refresh);
    }
    // Needs both labels and the bar, so it comes after all three are made.
    refresh();
}

void PlayerProgress::refresh() {
    // Asks the bar and not the meter, so a meter tick during a drag leaves the label at the
    // pointer's time.
    m_position->setText(formatShortTime(m_bar->shownSeconds()));
    m_length->setText(formatShortTime(m_model ? m_model->playerDuration() : 0));
}
