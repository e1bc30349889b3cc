/*
 * Builds the recorder's controls and keeps them in step with the mixer model. Clicks call the
 * model, and its change signals bring the new state back through the panel's refresh(), which
 * passes it on to the button, clock, chips, format field and file line. The clock also follows the
 * meter's seconds by itself. The callbacks hold guarded pointers, so they do nothing once the
 * model is gone. The child widgets must be built before the signals are connected, because
 * refresh() uses them without a null check.
 */
#include "ui/recorder_panel.h"

#include "model/meter_model.h"
#include "model/midi_control.h"
#include "model/mixer_model.h"
#include "ui/chip_toggle.h"
#include "ui/field_menu.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/icons.h"
#include "ui/midi_menu.h"
#include "ui/painting.h"
#include "ui/section_label.h"
#include "ui/theme.h"

#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by the format field, the file line and the shortening of its text, so that the shortened
// name fits its label.
constexpr int kFileWidth = 140;
// The position in this list is the bus number given to the model and to the colour lookup, so the
// order matters.
const char* const kBusNames[] = {"A1", "A2", "A3", "B1", "B2"};

void setColour(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, colour);
    w->setPalette(palette);
}

QPushButton* smallButton(const QString& icon, const QString& title, QWidget* parent) {
    auto* button = new QPushButton(Icons::icon(icon, Theme::text(), 14), title, parent);
    button->setFont(Fonts::font(11, QFont::Normal));
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// QFileInfo gives an empty name for a path that ends in a slash, so trailing slashes are cut
// first: "/a/b//" gives "b". The size test keeps a lone "/", which has no file name and is
// returned as it is.
QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return QFileInfo(p).fileName().isEmpty() ? p : QFileInfo(p).fileName();
}

RecordClock::RecordClock(MeterModel* meters, std::function<bool()> recording, QWidget* parent)
    : QLabel(parent), m_meters(meters), m_recording(std::move(recording)) {
    setFont(Fonts::font(22, QFont::Medium, Fonts::Design::monospaced));
    if (meters) connect(meters, &MeterModel::recordSecondsChanged, this, &RecordClock::refresh);
    refresh();
}

void RecordClock::refresh() {
    // An empty callback counts as not recording. The meter is read only while a recording runs, so
    // an old time does not linger after the stop.
    const bool on = m_recording && m_recording();
    setText(formatTime(on && m_meters ? m_meters->recordSeconds() : 0));
    setColour(this, on ? Theme::text() : Theme::faint());
}

RecordButton::RecordButton(MixerModel* model, QWidget* parent)
    : QAbstractButton(parent), m_model(model) {
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::TabFocus);
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(8 * 2.5);
    glow->setColor(Theme::faded(Theme::rec(), 0.7));
    // The button takes ownership of the effect. It is made once, and refresh() switches it on and
    // off with the recording.
    setGraphicsEffect(glow);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_model) return;
        // The choice comes from the model at the moment of the click; the button keeps no switch
        // state of its own to fall out of step.
        if (m_model->isRecording())
            m_model->stopRecording();
        else
            m_model->startRecording();
    });
    setAccessibleName(QStringLiteral("Felvétel"));
    // Set before the first refresh(), so that building the button during a recording announces
    // nothing.
    m_announcedOn = accessibleChecked();
    refresh();
}

bool RecordButton::accessibleChecked() const {
    return m_model && m_model->isRecording();
}

void RecordButton::refresh() {
    const bool on = accessibleChecked();
    graphicsEffect()->setEnabled(on);
    setToolTip(on ? QStringLiteral("Felvétel leállítása") : QStringLiteral("Felvétel indítása"));
    update();
    // The panel also calls this for a new source, folder or file, so the comparison limits
    // announcements to real changes of state.
    if (on != m_announcedOn) {
        m_announcedOn = on;
        Accessibility::announceChecked(this);
    }
}

void RecordButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::well());
    p.drawEllipse(r);
    Paint::strokeInside(p, r, -1, 2, Theme::faded(Theme::rec(), 0.6));
    p.setBrush(Theme::rec());
    const QPointF c = r.center();
    // A 16 by 16 square while recording, otherwise a disc 20 across, both centred in the well.
    if (m_model && m_model->isRecording())
        p.drawPath(Paint::roundedRect(QRectF(c.x() - 8, c.y() - 8, 16, 16), 3));
    else
        p.drawEllipse(c, 10, 10);
    if (m_focusRing.shown(this)) Paint::focusRing(p, r, -1, Theme::well());
}

RecorderPanel::RecorderPanel(MixerModel* model, QWidget* parent)
    : PanelBackground(Theme::rec(), parent), m_model(model) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(16);
    m_button = new RecordButton(model, this);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    row->addWidget(makeStatusColumn(), 0, Qt::AlignVCenter);
    row->addWidget(makeFileColumn(), 0, Qt::AlignVCenter);
    if (model) {
        connect(model, &MixerModel::isRecordingChanged, this, &RecorderPanel::refresh);
        connect(model, &MixerModel::recordSourceChanged, this, &RecorderPanel::refresh);
        // A new format affects just this field, so it skips the panel's refresh(). The field must
        // already exist here, which makeFileColumn() has seen to.
        connect(model, &MixerModel::recordFormatChanged, m_format, &FieldMenu::refresh);
        connect(model, &MixerModel::recordFolderChanged, this, &RecorderPanel::refresh);
        connect(model, &MixerModel::lastRecordingChanged, this, &RecorderPanel::refresh);
    }
    // Attached with or without a model; the MIDI side is then null.
    MidiMenu::attach(m_button, model ? model->midi() : nullptr,
                     MidiTarget{MidiTarget::Scope::record, 0, {}, {}});
    refresh();
}

QWidget* RecorderPanel::makeStatusColumn() {
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(
        new SectionLabel(QStringLiteral("FELVEVŐ"), Theme::faded(Theme::rec(), 0.9), column));
    m_rec = new QLabel(QStringLiteral("\u25CF REC"), column);
    m_rec->setFont(Fonts::font(9, QFont::Bold));
    setColour(m_rec, Theme::rec());
    title->addWidget(m_rec);
    // Takes up the spare width, so the title stays at the left when the REC mark is hidden.
    title->addStretch(1);
    stack->addLayout(title);

    // The callbacks capture this guarded copy by value, so they test the model each time they run.
    const QPointer<MixerModel> m = m_model;
    m_clock = new RecordClock(
        m_model ? m_model->meters() : nullptr, [m] { return m && m->isRecording(); }, column);
    stack->addWidget(m_clock);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    // Each chip compares the model's source with its own number, so no two can be on together;
    // choosing one bus needs no code to switch off the others.
    for (int i = 0; i < 5; ++i) {
        const QString name = QString::fromLatin1(kBusNames[i]);
        m_sources[size_t(i)] = new ChipToggle(
            {name, Theme::busColor(i), 30, 20, QStringLiteral("A(z) %1 busz felvétele").arg(name)},
            [m, i] { return m && m->recordSource() == i; },
            [m, i] {
                if (m) m->setRecordSource(i);
            },
            column);
        m_sources[size_t(i)]->setAccessibleName(QStringLiteral("Felvétel: %1 busz").arg(name));
        chips->addWidget(m_sources[size_t(i)]);
    }
    stack->addLayout(chips);
    return column;
}

QWidget* RecorderPanel::makeFileColumn() {
    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    const QPointer<MixerModel> m = m_model;
    m_format = new FieldMenu({[m] { return m ? displayName(m->recordFormat()) : QString(); },
                              QStringLiteral("doc"),
                              nullptr,
                              [m](QMenu& menu) {
                                  // The tick is written into the item's text as the menu is
                                  // filled, so it shows the format current at that moment. The
                                  // model is tested again in the action, which runs later.
                                  if (!m) return;
                                  for (const RecordFormat format : allRecordFormats()) {
                                      const bool current = format == m->recordFormat();
                                      menu.addAction(
                                          displayName(format) +
                                              (current ? QStringLiteral("  \u2713") : QString()),
                                          [m, format] {
                                              if (m) m->setRecordFormat(format);
                                          });
                                  }
                              },
                              {}},
                             column);
    m_format->setFixedWidth(kFileWidth);
    m_format->setAccessibleName(QStringLiteral("Felvétel: formátum"));
    stack->addWidget(m_format);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_reveal = smallButton(QStringLiteral("folder"), QStringLiteral("Megmutat"), column);
    connect(m_reveal, &QPushButton::clicked, this, [m] {
        if (m) m->revealRecording();
    });
    m_reveal->setAccessibleName(QStringLiteral("Felvétel: megmutatás"));
    buttons->addWidget(m_reveal);
    m_folder = smallButton(QStringLiteral("ellipsis"), QString(), column);
    connect(m_folder, &QPushButton::clicked, this, [m] {
        if (m) m->chooseRecordFolder();
    });
    m_folder->setAccessibleName(QStringLiteral("Felvétel: mappa"));
    buttons->addWidget(m_folder);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    m_file = new QLabel(column);
    m_file->setFont(Fonts::font(9, QFont::Normal));
    m_file->setFixedWidth(kFileWidth);
    setColour(m_file, Theme::faint());
    stack->addWidget(m_file);
    return column;
}

void RecorderPanel::refresh() {
    const bool recording = m_model && m_model->isRecording();
    m_button->refresh();
    m_rec->setVisible(recording);
    m_clock->refresh();
    for (ChipToggle* chip : m_sources) chip->refresh();
    // The format cannot be changed from here while a recording runs.
    m_format->setEnabled(!recording);
    m_format->refresh();
    // The steps above cope with a missing model; those below read it directly.
    if (!m_model) return;
    m_folder->setToolTip(QStringLiteral("Felvételi mappa: ") + m_model->recordFolder());
    // Without a last recording the line names the folder instead, so "/x/Takes/" shows as "Takes".
    const QString name =
        lastPathComponent(m_model->lastRecording().value_or(m_model->recordFolder()));
    m_file->setToolTip(name);
    // Cutting the middle keeps the start of the name and its extension readable; the tooltip holds
    // the whole name.
    m_file->setText(QFontMetrics(m_file->font()).elidedText(name, Qt::ElideMiddle, kFileWidth));
}
