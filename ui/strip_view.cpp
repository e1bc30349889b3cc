/*
 * Stacks a strip's controls from header to switches and ties them to the strip model. A control's
 * edit calls a setter, and the model's change signal then updates that control. The constructor
 * builds the sections in display order and calls attachMidi last, because it reaches into the
 * finished controls. The reduction dot is the exception to the stacking: it lies over the dynamics
 * row and is moved by an event filter.
 */
#include "ui/strip_view.h"

#include "model/midi_control.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "ui/chip_toggle.h"
#include "ui/fader.h"
#include "ui/fonts.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/midi_menu.h"
#include "ui/model_binding.h"
#include "ui/pan_slider.h"
#include "ui/reduction_dot.h"
#include "ui/route_grid.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSpacing = 9;
constexpr int kPanInset = 6;
constexpr int kDotSize = 7;
constexpr int kChipHeight = 22;
constexpr int kSmallChip = 26;

// The strip's coloured dot in the header, glowing in its own colour.
class HeaderDot : public QWidget {
public:
    // The zero offset below keeps the glow even on every side. setGraphicsEffect hands the effect
    // to the widget, which deletes it.
    HeaderDot(QColor colour, QWidget* parent) : QWidget(parent), m_colour(std::move(colour)) {
        setFixedSize(kDotSize, kDotSize);
        auto* glow = new QGraphicsDropShadowEffect(this);
        glow->setOffset(0, 0);
        glow->setBlurRadius(3 * 2.5); // as the chips' glow: Qt's radius reaches about 3 sigma
        glow->setColor(Theme::faded(m_colour, 0.7));
        setGraphicsEffect(glow);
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
    QColor m_colour;
};

// Values that would print as "0.0" read "ki": 0.04 gives "ki", 2.34 gives "2.3".
QString dynamicsText(float v) {
    return v < 0.05f ? QStringLiteral("ki") : QString::asprintf("%.1f", double(v));
}

// The sign is always shown outside the dead zone, so 3 gives "+3.0". Within it, "0 dB" replaces
// what would be "+0.0" or "-0.0".
QString equaliserText(float v) {
    return std::fabs(v) < 0.05f ? QStringLiteral("0 dB") : QString::asprintf("%+.1f", double(v));
}

// The layout has no parent yet; the caller must pass it to setLayout or addLayout, which takes
// ownership.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// The switch names each kind and has no default, so a compiler can warn when a new kind is added.
// The final return covers values outside the enumeration.
const QColor& StripView::accentFor(StripModel::Kind kind) {
    switch (kind) {
    case StripModel::Kind::hardware:
        return Theme::hardware();
    case StripModel::Kind::virtualInput:
        return Theme::virtualInput();
    case StripModel::Kind::player:
        return Theme::player();
    case StripModel::Kind::loopback:
        return Theme::loop();
    }
    return Theme::hardware();
}

// The strip's kind is read before the body runs, so strip must not be null. The accent is fixed
// here, as a strip's kind is taken not to change.
StripView::StripView(StripModel* strip, MixerModel* model, QWidget* parent)
    : PanelBackground(accentFor(strip->kind()), parent), m_strip(strip),
      m_accent(accentFor(strip->kind())) {
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 12, 10, 10);
    stack->setSpacing(kSpacing);

    stack->addWidget(makeHeader());
    m_source = makeStripSource(strip, model, this);
    // The player strip has no source area; skipping it also avoids an empty gap in the stack.
    if (m_source.area) stack->addWidget(m_source.area);
    stack->addWidget(makeDynamics(model), 0, Qt::AlignHCenter);
    stack->addWidget(makeEqualiser(), 0, Qt::AlignHCenter);

    m_pan = new PanSlider(bindFloat(strip, &StripModel::pan, &StripModel::setPan), m_accent, this);
    // The lambda picks the update() without arguments, which is overloaded in QWidget. Using m_pan
    // as context ends the connection with the slider.
    connect(strip, &StripModel::panChanged, m_pan, [pan = m_pan] { pan->update(); });
    auto* panRow = row(0);
    panRow->setContentsMargins(kPanInset, 0, kPanInset, 0);
    panRow->addWidget(m_pan);
    stack->addLayout(panRow);

    m_routes = new RouteGrid(strip, this);
    stack->addWidget(m_routes);
    m_fader = new StripFader(strip, model ? model->meters() : nullptr, m_accent, this);
    // The fader alone has a stretch factor, so it takes the height the other sections leave.
    stack->addWidget(m_fader, 1, Qt::AlignHCenter);
    stack->addWidget(makeSwitches());
    // Must come after every section is built, since it uses the fader, the route chips, the knobs
    // and the switches.
    attachMidi(model);
}

// Gives each control a target made of the strip scope, the strip's index and a parameter name.
// Without a model, midi is null and is passed on as such.
void StripView::attachMidi(MixerModel* model) {
    MidiControl* midi = model ? model->midi() : nullptr;
    const int i = m_strip->index();
    auto target = [i](const char* parameter) {
        return MidiTarget{MidiTarget::Scope::strip, i, QString::fromLatin1(parameter), {}};
    };
    MidiMenu::attach(m_fader->fader(), midi, target("gain"));
    MidiMenu::attach(m_pan, midi, target("pan"));
    MidiMenu::attach(m_gate, midi, target("gate"));
    MidiMenu::attach(m_comp, midi, target("comp"));
    // In the order of m_eq: 0 low, 1 mid, 2 high. Changing one order without the other would tie a
    // knob to the wrong band.
    const char* bands[] = {"low", "mid", "high"};
    for (int b = 0; b < 3; ++b) MidiMenu::attach(m_eq[b], midi, target(bands[b]));
    MidiMenu::attach(m_monoChip, midi, target("mono"));
    MidiMenu::attach(m_soloChip, midi, target("solo"));
    MidiMenu::attach(m_muteChip, midi, target("mute"));
    // A bus send is named by its bus label instead of a fixed word.
    for (int b = 0; b < KR_BUSES; ++b)
        MidiMenu::attach(m_routes->chip(b), midi,
                         {MidiTarget::Scope::strip, i, BusModel::label(b), {}});
}

QWidget* StripView::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = row(6);
    header->setLayout(layout);
    layout->addWidget(new HeaderDot(m_accent, header));

    m_name = new QLineEdit(m_strip->name(), header);
    m_name->setPlaceholderText(QStringLiteral("Név"));
    m_name->setMaxLength(MixerLimits::nameLength);
    m_name->setFrame(false);
    m_name->setFocusPolicy(Qt::ClickFocus); // never the focus a new window hands out
    m_name->setFont(Fonts::font(12, QFont::DemiBold));
    m_name->setTextMargins(0, 0, 0, 0);
    // Works on a copy of the field's palette; the transparent base lets the panel show through
    // behind the name.
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::text());
    palette.setColor(QPalette::PlaceholderText, Theme::faint());
    palette.setColor(QPalette::Highlight, Theme::faded(m_accent, 0.5));
    m_name->setPalette(palette);
    layout->addWidget(m_name);

    QPointer<StripModel> s(m_strip);
    // textEdited fires for the user's typing but not for setText, so a name coming from the model
    // is not sent back to it.
    connect(m_name, &QLineEdit::textEdited, this, [s](const QString& text) {
        if (s) s->setName(text);
    });
    // Typing comes back here through the model. setText would move the cursor to the end, so an
    // equal text is skipped and editing in the middle of a name stays possible.
    connect(m_strip, &StripModel::nameChanged, m_name, [name = m_name](const QString& text) {
        if (name->text() != text) name->setText(text);
    });
    return header;
}

// Builds the gate and compressor knobs, which differ in label and bound property but share range,
// accent and text format.
QWidget* StripView::makeDynamics(MixerModel* model) {
    m_dynamics = new QWidget(this);
    auto* layout = row(2);
    m_dynamics->setLayout(layout);
    auto params = [this](const char* label) {
        return Knob::Params{QString::fromUtf8(label),
                            MixerLimits::dynamics.lo,
                            MixerLimits::dynamics.hi,
                            0,
                            m_accent,
                            34,
                            false,
                            dynamicsText};
    };
    m_gate = boundKnob(params("KAPU"), m_strip.data(), &StripModel::gate, &StripModel::setGate,
                       &StripModel::gateChanged, m_dynamics);
    m_comp = boundKnob(params("KOMP"), m_strip.data(), &StripModel::comp, &StripModel::setComp,
                       &StripModel::compChanged, m_dynamics);
    layout->addWidget(m_gate);
    layout->addWidget(m_comp);

    // Laid over the row's top-right corner, outside the layout.
    m_dot = new ReductionDot(model ? model->meters() : nullptr, m_strip->index(), this);
    // Installed after the dot exists, because the filter moves m_dot. The dot is a child of the
    // panel, not of this row, so it can stick out past the row's edge.
    m_dynamics->installEventFilter(this);
    return m_dynamics;
}

QWidget* StripView::makeEqualiser() {
    auto* equaliser = new QWidget(this);
    auto* layout = row(0);
    equaliser->setLayout(layout);
    // Labels are decoded as UTF-8, which "MÉLY" and "KÖZÉP" need.
    auto params = [this](const char* label) {
        return Knob::Params{QString::fromUtf8(label),
                            MixerLimits::eqDb.lo,
                            MixerLimits::eqDb.hi,
                            0,
                            m_accent,
                            28,
                            true,
                            equaliserText};
    };
    StripModel* s = m_strip.data();
    m_eq[0] = boundKnob(params("MÉLY"), s, &StripModel::eqLow, &StripModel::setEqLow,
                        &StripModel::eqLowChanged, equaliser);
    m_eq[1] = boundKnob(params("KÖZÉP"), s, &StripModel::eqMid, &StripModel::setEqMid,
                        &StripModel::eqMidChanged, equaliser);
    m_eq[2] = boundKnob(params("MAGAS"), s, &StripModel::eqHigh, &StripModel::setEqHigh,
                        &StripModel::eqHighChanged, equaliser);
    for (Knob* k : m_eq) layout->addWidget(k);
    return equaliser;
}

// Binds the three switches to their strip properties. S and M share the fixed kSmallChip, while
// MONO leaves that value open.
QWidget* StripView::makeSwitches() {
    auto* switches = new QWidget(this);
    auto* layout = row(4);
    switches->setLayout(layout);
    StripModel* s = m_strip.data();
    m_monoChip =
        boundChip({QStringLiteral("MONO"), Theme::mono(), std::nullopt, kChipHeight,
                   QStringLiteral("Mono összevonás")},
                  s, &StripModel::mono, &StripModel::setMono, &StripModel::monoChanged, switches);
    m_soloChip = boundChip(
        {QStringLiteral("S"), Theme::solo(), kSmallChip, kChipHeight, QStringLiteral("Szóló")}, s,
        &StripModel::solo, &StripModel::setSolo, &StripModel::soloChanged, switches);
    m_muteChip = boundChip(
        {QStringLiteral("M"), Theme::mute(), kSmallChip, kChipHeight, QStringLiteral("Némítás")}, s,
        &StripModel::mute, &StripModel::setMute, &StripModel::muteChanged, switches);
    layout->addWidget(m_monoChip);
    layout->addWidget(m_soloChip);
    layout->addWidget(m_muteChip);
    return switches;
}

void StripView::placeReductionDot() {
    // The dot's top-right corner on the row's, then 2 pt right and 2 pt up.
    const QRect r = m_dynamics->geometry();
    // For a row at x 20, y 50 and 100 wide, the dot's right edge lands at 122 and its top at 48.
    m_dot->move(r.x() + r.width() - ReductionDot::kSize + 2, r.y() - 2);
    // Siblings created after the dot, such as the equaliser row, would otherwise be stacked above
    // it.
    m_dot->raise();
}

// Only watches: the event always goes on to the base class. Move and resize arrive after the
// geometry has changed, so the row's new position can be read directly.
bool StripView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dynamics && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeReductionDot();
    return PanelBackground::eventFilter(watched, event);
}
