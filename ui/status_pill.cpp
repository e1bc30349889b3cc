/*
 * Shows the engine's state as a coloured dot, a text and a CPU reading on a capsule. A status
 * change in the model or a call of setFixedStatus() leads to refresh(), which takes shownStatus()
 * and sets the dot, text, CPU visibility and tool tip from it. The CPU label follows the meter
 * model by itself; the pill only shows or hides it.
 */
#include "ui/status_pill.h"

#include "model/meter_model.h"
#include "model/mixer_model.h"
#include "ui/fonts.h"
#include "ui/help_tip.h"
#include "ui/painting.h"
#include "ui/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 7;
constexpr qreal kGlowBlur = 3;

// The status dot; its glow reaches past its rectangle, so it is an effect.
class StatusDot : public QWidget {
public:
    // setGraphicsEffect() hands the effect to the widget, which deletes it; m_glow is only a
    // handle for recolouring.
    explicit StatusDot(QWidget* parent) : QWidget(parent), m_glow(new QGraphicsDropShadowEffect) {
        setFixedSize(StatusPill::kDot, StatusPill::kDot);
        m_glow->setOffset(0, 0);
        // 3 × 2.5 gives a radius of 7.5.
        m_glow->setBlurRadius(kGlowBlur * 2.5); // Qt's radius reaches about 3 sigma
        setGraphicsEffect(m_glow);
    }
    void setColour(const QColor& colour) {
        m_colour = colour;
        m_glow->setColor(colour);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(rect());
    }

private:
    QGraphicsDropShadowEffect* m_glow;
    QColor m_colour;
};

} // namespace

QString statusText(const EngineStatus& status) {
    return status.text();
}

QString statusHelp(const EngineStatus& status) {
    if (!status.isRunning()) return statusText(status);
    return QStringLiteral("Csatlakoztatva: ") + status.report.connected.join(QStringLiteral(", "));
}

QString cpuText(float load) {
    const double percent = std::isfinite(load) ? std::round(double(load) * 100) : 0;
    return QStringLiteral("CPU %1%").arg(qint64(percent));
}

CPULabel::CPULabel(MeterModel* meters, QWidget* parent) : QLabel(parent), m_meters(meters) {
    setFont(Fonts::font(10, QFont::Normal, Fonts::Design::monospaced));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Theme::dim());
    setPalette(palette);
    // Run once by hand for the first text, then at each change signal. Without a meter model it
    // shows 0%.
    auto show = [this] { setText(cpuText(m_meters ? m_meters->cpuLoad() : 0.0f)); };
    show();
    if (meters) connect(meters, &MeterModel::cpuLoadChanged, this, show);
}

StatusPill::StatusPill(MixerModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(kSpacing);
    m_dot = new StatusDot(this);
    row->addWidget(m_dot);
    m_text = new QLabel(this);
    m_text->setFont(Fonts::font(11, QFont::Medium));
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, Theme::text());
    m_text->setPalette(palette);
    row->addWidget(m_text);
    m_cpu = new CPULabel(model ? model->meters() : nullptr, this);
    row->addWidget(m_cpu);
    if (model) connect(model, &MixerModel::statusChanged, this, &StatusPill::refresh);
    // Must come after the dot, text and CPU label are made, as refresh() uses the three of them.
    refresh();
}

// A fixed status wins even while the model's signals keep arriving: refresh() runs, but finds the
// same fixed value. Without a model or a fixed status the engine counts as stopped.
EngineStatus StatusPill::shownStatus() const {
    if (m_fixed) return *m_fixed;
    return m_model ? m_model->status() : EngineStatus::stopped();
}

// Passing nullopt returns the pill to the model's status.
void StatusPill::setFixedStatus(std::optional<EngineStatus> status) {
    m_fixed = std::move(status);
    refresh();
}

QString StatusPill::text() const {
    return m_text->text();
}

// Stopped leaves the switch by break and shares the final return with a kind that has no case.
const QColor& StatusPill::dotColour() const {
    switch (shownStatus().kind) {
    case EngineStatus::Kind::running:
        return Theme::busA();
    case EngineStatus::Kind::failed:
        return Theme::mute();
    case EngineStatus::Kind::stopped:
        break;
    }
    return Theme::faint();
}

void StatusPill::refresh() {
    const EngineStatus status = shownStatus();
    // The cast holds because the constructor puts nothing but a StatusDot into m_dot; it is kept
    // as QWidget since the class is local to this source file.
    static_cast<StatusDot*>(m_dot)->setColour(dotColour());
    m_text->setText(statusText(status));
    m_cpu->setVisible(status.isRunning());
    setToolTip(statusHelp(status));
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawPath(Paint::capsule(rect()));
}

// Tool tip events with a text go to showHelp(); the rest, an empty tip included, keep Qt's
// handling.
bool StatusPill::event(QEvent* e) {
    // The tip wraps: some of these explain at length.
    if (e->type() == QEvent::ToolTip && !toolTip().isEmpty())
        return showHelp(e, this, rect(), [this] { return toolTip(); });
    return QWidget::event(e);
}
