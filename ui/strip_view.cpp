/*
 * Builds one strip's panel and keeps its controls and its StripModel in step. The constructor
 * stacks the sections from top to bottom, mostly through the make… helpers, which also fill in the
 * member pointers. attachMidi and nameControls read those pointers, so they run last. Name edits
 * go into the model as they are typed, and onChange callbacks bring model changes back to the name
 * field and the pan slider. The reduction dot lies outside the layouts: an event filter on the
 * dynamics row moves it along with that row.
 */
#include "ui/strip_view.h"

#include "model/midi_control.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "ui/chip_toggle.h"
#include "ui/control_names.h"
#include "ui/duck_field.h"
#include "ui/fader.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/midi_menu.h"
#include "ui/model_binding.h"
#include "ui/painting.h"
#include "ui/pan_slider.h"
#include "ui/reduction_dot.h"
#include "ui/route_grid.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kSpacing = 9;
constexpr int kPanInset = 6;
constexpr int kDotSize = 7;
constexpr int kChipHeight = 22;
constexpr int kSmallChip = 26;
// The order must match m_eq and eqKnob(): the loops below use one index for both arrays, 0 low, 1
// mid, 2 high.
constexpr Param::Id kBands[] = {Param::Id::eqLow, Param::Id::eqMid, Param::Id::eqHigh};

// The strip's coloured dot in the header, glowing in its own colour.
class HeaderDot : public QWidget {
public:
    HeaderDot(QColor colour, QWidget* parent) : QWidget(parent), m_colour(std::move(colour)) {
        setFixedSize(kDotSize, kDotSize);
        auto* glow = new QGraphicsDropShadowEffect(this);
        // Qt's default shadow offset points down and right; zero centres the glow on the dot.
        glow->setOffset(0, 0);
        glow->setBlurRadius(3 * 2.5); // as the chips' glow: Qt's radius reaches about 3 sigma
        glow->setColor(Theme::faded(m_colour, 0.7));
        setGraphicsEffect(glow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The default pen would draw a dark outline around the dot.
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

// Values that would round to "0.0" read "ki" (off) instead: 0.04 gives "ki", 0.05 already gives
// "0.1".
QString dynamicsText(float v) {
    return v < 0.05f ? QStringLiteral("ki") : QString::asprintf("%.1f", double(v));
}

// The dead band of 0.05 either side of zero keeps "+0.0" and "-0.0" from showing; 3 gives "+3.0",
// -0.04 gives "0 dB".
QString equaliserText(float v) {
    return std::fabs(v) < 0.05f ? QStringLiteral("0 dB") : QString::asprintf("%+.1f", double(v));
}

// The caption leaves out the unit; a screen reader should not.
QString equaliserSpoken(float v) {
    // The zero text already carries its unit, so it must not go through the branch that appends "
    // dB".
    return std::fabs(v) < 0.05f ? QStringLiteral("0 dB")
                                : spoken(equaliserText(v)) + QStringLiteral(" dB");
}

// The layout has no parent yet: the caller hands it over with setLayout or addLayout, which takes
// ownership.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The strip's name: Escape takes back the edit, a double-click selects it
// all, a name left empty goes back to the one before, and a name too long
// for the strip ends in "…" while it is not being edited.
class NameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent* event) override {
        // While editing, Escape is the field's, not a window shortcut's.
        if (event->type() == QEvent::ShortcutOverride && hasFocus() &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Once the override is accepted, Qt delivers Escape as an ordinary key press, and
            // keyPressEvent can take the edit back.
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        // The text to return to is taken anew at each gain of focus, so Escape undoes only the
        // current edit.
        m_before = text();
        setTextMargins(kRingRoom, 0, kRingRoom, 0); // the text clear of the ring
        QLineEdit::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        // QLineEdit ends its own editing first; the margins then go back to zero, which gives
        // paintEvent the full width to elide in.
        QLineEdit::focusOutEvent(event);
        setTextMargins(0, 0, 0, 0);
        // A name of spaces counts as empty too, the same test that keeps such text out of the
        // model in makeHeader.
        if (text().trimmed().isEmpty()) restore();
        setCursorPosition(0);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && hasFocus()) {
            // Restoring comes before the focus is dropped, so that focusOutEvent already finds the
            // old name in place.
            restore();
            clearFocus();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && hasFocus()) {
            // QLineEdit sees the key first, so its own signals for Return still go out before the
            // edit ends.
            QLineEdit::keyPressEvent(event);
            clearFocus();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override { selectAll(); }
    void paintEvent(QPaintEvent* event) override {
        if (hasFocus()) {
            // A frameless field shows that it is being edited by the ring.
            QLineEdit::paintEvent(event);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            Paint::focusRing(p, rect(), 4, Theme::panel());
            return;
        }
        // QLineEdit draws the placeholder for an empty field; the elided drawing below handles
        // real text only.
        if (text().isEmpty()) {
            QLineEdit::paintEvent(event);
            return;
        }
        // QLineEdit's own text box: the contents less the margins it keeps.
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect box = style()
                              ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                              .marginsRemoved(textMargins())
                              .adjusted(2, 1, -2, -1);
        QPainter p(this);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(box, int(Qt::AlignLeft | Qt::AlignVCenter),
                   fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }

private:
    static constexpr int kRingRoom = 3;

    // Puts the old name back in the field and in the model. The model follows each edit, so
    // clearing "Bass" letter by letter leaves it at "B", the last text that was not empty. setText
    // does not emit textEdited, so the signal is sent by hand to carry "Bass" to the model again.
    void restore() {
        // m_before is null until the field first gets the focus: there is nothing to go back to
        // yet.
        if (m_before.isNull() || text() == m_before) return;
        setText(m_before);
        Q_EMIT textEdited(m_before);
    }

    QString m_before;
};

} // namespace

// The switch has no default, so a compiler can warn when a new kind is left out; the return after
// it covers values outside the enum.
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

// strip must not be null, as its kind is read in the initialiser list. A null model is passed on
// as null meters and a null MIDI control.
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
    // A strip without a source area simply has no such section, and the next one moves up.
    if (m_source.area) stack->addWidget(m_source.area);
    stack->addWidget(makeDynamics(model), 0, Qt::AlignHCenter);
    stack->addWidget(makeEqualiser(), 0, Qt::AlignHCenter);

    m_pan = new PanSlider(bindLevel(strip, Param::Id::pan), m_accent, this);
    onChange(strip, Param::Id::pan, m_pan, [pan = m_pan] { pan->refresh(); });
    auto* panRow = row(0);
    // The 140 wide strip less 10 on each side leaves 120; the inset of 6 on each side leaves the
    // slider 108.
    panRow->setContentsMargins(kPanInset, 0, kPanInset, 0);
    panRow->addWidget(m_pan);
    stack->addLayout(panRow);

    m_routes = new RouteGrid(strip, this);
    stack->addWidget(m_routes);
    m_duck = new DuckField(strip, model, this);
    stack->addWidget(m_duck);
    m_fader = new StripFader(strip, model ? model->meters() : nullptr, m_accent, this);
    // The only section with a stretch factor, so the fader takes up the spare height when the
    // strip grows.
    stack->addWidget(m_fader, 1, Qt::AlignHCenter);
    stack->addWidget(makeSwitches());
    attachMidi(model);
    nameControls();
}

// Needs every pointer used here to be set, including m_fader, whose inner fader gets the name
// rather than the StripFader around it.
void StripView::nameControls() {
    StripModel* s = m_strip.data();
    using ControlNames::forStrip;
    forStrip(m_name, s, Param::Id::name);
    forStrip(m_gate, s, Param::Id::gate);
    forStrip(m_comp, s, Param::Id::comp);
    for (int b = 0; b < 3; ++b) forStrip(m_eq[b], s, kBands[b]);
    forStrip(m_pan, s, Param::Id::pan);
    forStrip(m_fader->fader(), s, Param::Id::gain);
    forStrip(m_monoChip, s, Param::Id::mono);
    forStrip(m_soloChip, s, Param::Id::solo);
    forStrip(m_muteChip, s, Param::Id::mute);
}

void StripView::attachMidi(MixerModel* model) {
    MidiControl* midi = model ? model->midi() : nullptr;
    // The index is read once and copied into the targets, so they go on naming this position even
    // if the strip's index were to change later.
    const int i = m_strip->index();
    auto target = [i](Param::Id id) {
        return MidiTarget{
            MidiTarget::Scope::strip, i, QString::fromLatin1(Param::row(id).midi), {}};
    };
    MidiMenu::attach(m_fader->fader(), midi, target(Param::Id::gain));
    MidiMenu::attach(m_pan, midi, target(Param::Id::pan));
    MidiMenu::attach(m_gate, midi, target(Param::Id::gate));
    MidiMenu::attach(m_comp, midi, target(Param::Id::comp));
    MidiMenu::attach(m_duck, midi, target(Param::Id::duckDb));
    for (int b = 0; b < 3; ++b) MidiMenu::attach(m_eq[b], midi, target(kBands[b]));
    MidiMenu::attach(m_monoChip, midi, target(Param::Id::mono));
    MidiMenu::attach(m_soloChip, midi, target(Param::Id::solo));
    MidiMenu::attach(m_muteChip, midi, target(Param::Id::mute));
    // Sends are addressed by their bus label, where the other controls use the MIDI name from
    // their Param row.
    for (int b = 0; b < KR_BUSES; ++b)
        MidiMenu::attach(m_routes->chip(b), midi,
                         {MidiTarget::Scope::strip, i, BusModel::label(b), {}});
}

QWidget* StripView::makeHeader() {
    auto* header = new QWidget(this);
    auto* layout = row(6);
    header->setLayout(layout);
    layout->addWidget(new HeaderDot(m_accent, header));

    m_name = new NameField(m_strip->name(), header);
    m_name->setPlaceholderText(QStringLiteral("Név"));
    m_name->setMaxLength(MixerLimits::nameLength);
    m_name->setFrame(false);
    m_name->setFocusPolicy(Qt::StrongFocus);
    m_name->setFont(Fonts::font(12, QFont::DemiBold));
    m_name->setTextMargins(0, 0, 0, 0);
    QPalette palette = m_name->palette();
    // A line edit fills its background with Base; transparent lets the panel's own painting show
    // through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::text());
    palette.setColor(QPalette::PlaceholderText, Theme::faint());
    palette.setColor(QPalette::Highlight, Theme::faded(m_accent, 0.5));
    m_name->setPalette(palette);
    layout->addWidget(m_name);

    // The callbacks hold a guarded pointer, which turns null when the model is deleted, and they
    // then do nothing.
    QPointer<StripModel> s(m_strip);
    connect(m_name, &QLineEdit::textEdited, this, [s](const QString& text) {
        // A strip is never nameless; an empty field gets the old name back.
        if (s && !text.trimmed().isEmpty()) s->setName(text);
    });
    // While the user types, the model's change comes back with the text already in the field;
    // skipping the equal case keeps setText from moving the cursor. A change from elsewhere is
    // written in, and as setText emits no textEdited, it does not loop back to the model.
    onChange(m_strip.data(), Param::Id::name, m_name, [name = m_name, s] {
        if (s && name->text() != s->name()) {
            name->setText(s->name());
            if (!name->hasFocus()) name->setCursorPosition(0);
        }
    });
    return header;
}

QWidget* StripView::makeDynamics(MixerModel* model) {
    m_dynamics = new QWidget(this);
    auto* layout = row(2);
    m_dynamics->setLayout(layout);
    auto knob = [this](Param::Id id) {
        return boundKnob(knobParams(id, m_accent, 34, false, dynamicsText), m_strip.data(), id,
                         m_dynamics);
    };
    m_gate = knob(Param::Id::gate);
    m_comp = knob(Param::Id::comp);
    layout->addWidget(m_gate);
    layout->addWidget(m_comp);

    // Laid over the row's top-right corner, outside the layout.
    m_dot = new ReductionDot(model ? model->meters() : nullptr, m_strip->index(), this);
    // The dot is a child of the strip, not of the row, so it can overhang the row without being
    // clipped. No layout places it, so the row's Move and Resize events do. The filter goes in
    // after m_dot is set because placeReductionDot uses it.
    m_dynamics->installEventFilter(this);
    return m_dynamics;
}

QWidget* StripView::makeEqualiser() {
    auto* equaliser = new QWidget(this);
    auto* layout = row(0);
    equaliser->setLayout(layout);
    for (int b = 0; b < 3; ++b) {
        Knob::Params params = knobParams(kBands[b], m_accent, 28, true, equaliserText);
        // The knob shows 3 as "+3.0" without a unit, while the spoken form adds " dB". It must be
        // set before params is moved into boundKnob.
        params.spoken = equaliserSpoken;
        m_eq[b] = boundKnob(std::move(params), m_strip.data(), kBands[b], equaliser);
        layout->addWidget(m_eq[b]);
    }
    return equaliser;
}

QWidget* StripView::makeSwitches() {
    auto* switches = new QWidget(this);
    auto* layout = row(4);
    switches->setLayout(layout);
    StripModel* s = m_strip.data();
    m_monoChip = boundChip({caption(Param::Id::mono), Theme::mono(), std::nullopt, kChipHeight,
                            QStringLiteral("Mono összevonás")},
                           s, Param::Id::mono, switches);
    m_soloChip = boundChip(
        {caption(Param::Id::solo), Theme::solo(), kSmallChip, kChipHeight, QStringLiteral("Szóló")},
        s, Param::Id::solo, switches);
    m_muteChip = boundChip({caption(Param::Id::mute), Theme::mute(), kSmallChip, kChipHeight,
                            QStringLiteral("Némítás")},
                           s, Param::Id::mute, switches);
    layout->addWidget(m_monoChip);
    layout->addWidget(m_soloChip);
    layout->addWidget(m_muteChip);
    return switches;
}

void StripView::placeReductionDot() {
    // The dot's top-right corner on the row's, then 2 pt right and 2 pt up.
    const QRect r = m_dynamics->geometry();
    // Both widgets have the strip as parent, so the row's geometry needs no mapping. A row at x
    // 30, y 100 and 80 wide puts the dot's right edge at 112 and its top at 98. x() + width() is
    // used since QRect::right() is one less.
    m_dot->move(r.x() + r.width() - ReductionDot::kSize + 2, r.y() - 2);
    m_dot->raise();
}

// The filter only watches: the event still goes on to the base class and the row.
bool StripView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dynamics && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeReductionDot();
    return PanelBackground::eventFilter(watched, event);
}
