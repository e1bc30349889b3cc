/*
 * Lays out the tape player's panel: transport and file name on the left, then routing with solo
 * and mute, the volume knob and the level meter. Clicks call the model and change nothing in the
 * panel themselves; the model's player signals lead back to refresh, which rereads state, file
 * name and loading name together. The knob, the chips and the route grid work on the strip
 * instead. Model and strip may both be null, and the panel then shows its empty state.
 */
#include "ui/player_panel.h"

#include "model/meter_model.h"
#include "model/midi_control.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "ui/chip_toggle.h"
#include "ui/control_names.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/icons.h"
#include "ui/knob.h"
#include "ui/level_meter.h"
#include "ui/midi_menu.h"
#include "ui/model_binding.h"
#include "ui/painting.h"
#include "ui/player_progress.h"
#include "ui/route_grid.h"
#include "ui/section_label.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTransportMinWidth = 260;
constexpr int kRoutingWidth = 110;
// Also the height of the level meter, so that the two match in the row.
constexpr int kSeparatorHeight = 70;
constexpr int kMeterWidth = 10;

class Separator : public QWidget {
public:
    explicit Separator(QWidget* parent) : QWidget(parent) { setFixedSize(1, kSeparatorHeight); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border()); }
};

// A one-line label shortened in the middle to whatever width it gets.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        // Ignored makes the layout disregard the text's width, so a long file name cannot push the
        // panel wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // A width of 1 lets the label shrink below the length of its text; the height remains QLabel's
    // own.
    QSize minimumSizeHint() const override { return {1, QLabel::minimumSizeHint().height()}; }

protected:
    // Only the drawing is shortened, to the width of the moment; text() keeps the whole string,
    // and a resized label gets a fitting cut with its next paint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
    }
};

} // namespace

// The icon is a function asked at each paint, so a button whose picture depends on state needs
// only an update(). It must not be empty, since paintEvent calls it without checking.
TransportButton::TransportButton(std::function<QString()> icon, QWidget* parent)
    : QAbstractButton(parent), m_icon(std::move(icon)) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::TabFocus);
}

void TransportButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawPath(Paint::roundedRect(rect(), 6));
    Icons::paint(p, m_icon(), QRectF(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12),
                 isEnabled() ? Theme::player() : Theme::faint(), 1.3);
    if (m_focusRing.shown(this)) Paint::focusRing(p, rect(), 6, Theme::well());
}

// The two column makers run first because they create the buttons, chips and progress display that
// the MIDI menus, nameControls and refresh use further down.
PlayerPanel::PlayerPanel(MixerModel* model, StripModel* strip, QWidget* parent)
    : PanelBackground(Theme::player(), parent), m_model(model), m_strip(strip) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);
    row->addWidget(makeTransportColumn(), 1);
    row->addWidget(new Separator(this), 0, Qt::AlignVCenter);
    row->addWidget(makeRoutingColumn(), 0, Qt::AlignVCenter);

    Knob::Params volume = knobParams(Param::Id::gain, Theme::player(), 40, false,
                                     [](float v) { return formatDb(v) + QStringLiteral(" dB"); });
    // Range, default and format stay those of the gain row; only the caption differs from it.
    volume.label = QStringLiteral("HANGERŐ");
    m_volume = boundKnob(std::move(volume), strip, Param::Id::gain, this);
    row->addWidget(m_volume, 0, Qt::AlignVCenter);

    m_meter = new LevelMeter(true, this);
    m_meter->setFixedSize(kMeterWidth, kSeparatorHeight);
    row->addWidget(m_meter, 0, Qt::AlignVCenter);
    if (model) {
        const int index = strip ? strip->index() : 5;
        auto showLevel = [this, index](const QList<StereoLevel>& levels) {
            // A list too short for this strip leaves the meter as it is.
            if (index < levels.size()) m_meter->setLevel(levels[index]);
        };
        connect(model->meters(), &MeterModel::stripsChanged, m_meter, showLevel);
        // The signal reports changes only, so the current levels are shown once by hand; otherwise
        // the meter would wait for the next change.
        showLevel(model->meters()->strips());
        // All three signals share one slot that rereads everything, so the order in which they
        // arrive does not matter.
        connect(model, &MixerModel::playerStateChanged, this, &PlayerPanel::refresh);
        connect(model, &MixerModel::playerFileNameChanged, this, &PlayerPanel::refresh);
        connect(model, &MixerModel::playerLoadingChanged, this, &PlayerPanel::refresh);
    }
    // Without a model this is null, and attach then gives the controls no menu.
    MidiControl* midi = model ? model->midi() : nullptr;
    // The player is a single target, so the index stays 0 and the parameter alone tells the
    // controls apart.
    auto target = [](const char* parameter) {
        return MidiTarget{MidiTarget::Scope::player, 0, QString::fromLatin1(parameter), {}};
    };
    MidiMenu::attach(m_volume, midi, target("volume"));
    MidiMenu::attach(m_play, midi, target("play"));
    MidiMenu::attach(m_stop, midi, target("stop"));
    nameControls();
    refresh();
}

void PlayerPanel::nameControls() {
    using ControlNames::forStrip;
    StripModel* s = m_strip.data();
    const QPointer<MixerModel> m = m_model;
    // The play button's name depends on the player's state, so the function forStrip returns is
    // run again at each state change. The condition matches the one for the icon in
    // makeTransportColumn: the name says pause exactly when the pause icon is shown.
    const std::function<void()> renamePlay = forStrip(m_play, s, [m] {
        return m && m->playerState() == TapePlayer::State::playing ? QStringLiteral("szünet")
                                                                   : QStringLiteral("lejátszás");
    });
    if (m_model) connect(m_model, &MixerModel::playerStateChanged, m_play, renamePlay);
    forStrip(m_stop, s, [] { return QStringLiteral("leállítás"); });
    forStrip(m_open, s, [] { return QStringLiteral("fájl megnyitása"); });
    forStrip(m_progress->bar(), s, [] { return QStringLiteral("pozíció"); });
    forStrip(m_volume, s, Param::Id::gain);
    forStrip(m_solo, s, Param::Id::solo);
    forStrip(m_mute, s, Param::Id::mute);
}

// Creates m_open, m_name, m_play, m_stop and m_progress. The column is a child of the panel, which
// therefore owns it and everything in it.
QWidget* PlayerPanel::makeTransportColumn() {
    auto* column = new QWidget(this);
    column->setMinimumWidth(kTransportMinWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new SectionLabel(QStringLiteral("MAGNÓ / LEJÁTSZÓ"),
                                      Theme::faded(Theme::player(), 0.9), column));
    title->addStretch(1);
    m_open = new QPushButton(Icons::icon(QStringLiteral("folder"), Theme::text(), 14),
                             QStringLiteral("Fájl…"), column);
    m_open->setFont(Fonts::font(11, QFont::Normal));
    m_open->setFocusPolicy(Qt::TabFocus);
    // The handlers capture this weak pointer and test it at each click, since the model may be
    // gone before the panel.
    const QPointer<MixerModel> m = m_model;
    connect(m_open, &QPushButton::clicked, this, [m] {
        if (m) m->openPlayerFile();
    });
    title->addWidget(m_open);
    stack->addLayout(title);

    m_name = new ElidedLabel(column);
    m_name->setFont(Fonts::font(12, QFont::Medium));
    stack->addWidget(m_name);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(8);
    // Reads the state while painting; refresh calls update() on the button so that a new state
    // becomes visible.
    m_play = new TransportButton(
        [m] {
            return m && m->playerState() == TapePlayer::State::playing
                       ? QStringLiteral("pause.fill")
                       : QStringLiteral("play.fill");
        },
        column);
    connect(m_play, &QAbstractButton::clicked, this, [m] {
        if (!m) return;
        // One button for both directions: playing leads to pause, while stopped and paused lead to
        // play. With nothing loaded, refresh keeps the button disabled.
        if (m->playerState() == TapePlayer::State::playing)
            m->pausePlayer();
        else
            m->playPlayer();
    });
    transport->addWidget(m_play);
    m_stop = new TransportButton([] { return QStringLiteral("stop.fill"); }, column);
    connect(m_stop, &QAbstractButton::clicked, this, [m] {
        if (m) m->stopPlayer();
    });
    transport->addWidget(m_stop);
    m_progress = new PlayerProgress(m_model, column);
    // The only stretching item in the row, so the progress display takes the width the two
    // fixed-size buttons leave.
    transport->addWidget(m_progress, 1);
    stack->addLayout(transport);
    return column;
}

// Creates m_routes, m_solo and m_mute, all working on the strip. The chips hold it weakly and read
// as off when there is none.
QWidget* PlayerPanel::makeRoutingColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(kRoutingWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    m_routes = new RouteGrid(m_strip, column);
    stack->addWidget(m_routes);
    auto* switches = new QHBoxLayout;
    switches->setSpacing(4);
    m_solo = boundChip(
        {caption(Param::Id::solo), Theme::solo(), std::nullopt, 20, QStringLiteral("Szóló")},
        m_strip.data(), Param::Id::solo, column);
    m_mute = boundChip(
        {caption(Param::Id::mute), Theme::mute(), std::nullopt, 20, QStringLiteral("Némítás")},
        m_strip.data(), Param::Id::mute, column);
    switches->addWidget(m_solo);
    switches->addWidget(m_mute);
    stack->addLayout(switches);
    return column;
}

// Brings name, colours and buttons in line with the model. Without a model the state is empty and
// there is no file, so the placeholder text appears and both buttons are disabled.
void PlayerPanel::refresh() {
    const TapePlayer::State state = m_model ? m_model->playerState() : TapePlayer::State::empty;
    const std::optional<QString> file = m_model ? m_model->playerFileName() : std::nullopt;
    const std::optional<QString> loading = m_model ? m_model->playerLoading() : std::nullopt;
    QString name = file.value_or(QStringLiteral("Nincs betöltött fájl"));
    // A file being loaded takes precedence over the one already there: with a.wav loaded and b.wav
    // on its way, the label reads "Betöltés: b.wav…".
    if (loading) name = QStringLiteral("Betöltés: %1…").arg(*loading);
    // Carries the bare name in full, because the label may show it shortened.
    m_name->setToolTip(loading ? *loading : file.value_or(QString()));
    m_name->setText(name);
    QPalette palette = m_name->palette();
    // The normal text colour is kept for a file that is present while nothing is loading; the
    // placeholder and the loading text are faint.
    palette.setColor(QPalette::WindowText, file && !loading ? Theme::text() : Theme::faint());
    m_name->setPalette(palette);
    m_play->setEnabled(state != TapePlayer::State::empty);
    m_stop->setEnabled(state == TapePlayer::State::playing || state == TapePlayer::State::paused);
    // Needed besides setEnabled, which repaints only when the enabled state changes: going from
    // playing to paused leaves the button enabled, yet its icon has to change.
    m_play->update();
}
