/*
 * Lays out the window's top row: brand, status pill, sample rate and buffer fields, settings gear
 * and power button. The engine state shown here is read from the pill, so the pill is built first
 * and the rate field and power button are refreshed after its status changes. Choices made in the
 * menus go to the MixerModel, whose signals bring the fields up to date. Menus are filled when
 * they open, and their actions check that the model still exists before they use it.
 */
#include "ui/header_bar.h"

#include "model/autostart.h"
#include "model/midi_control.h"
#include "model/mixer_limits.h"
#include "model/mixer_model.h"
#include "ui/app_output_menu.h"
#include "ui/field_menu.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/midi_menu.h"
#include "ui/painting.h"
#include "ui/section_label.h"
#include "ui/status_pill.h"
#include "ui/styled_label.h"
#include "ui/theme.h"
#include "update/install_location.h"
#include "update/updater.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kLogo = 30;
// Marks the current rate or buffer size as part of the item's text; the on/off entries of the
// settings menu use checkable actions instead.
const QString kCheck = QStringLiteral("  \u2713");

// The brand's rounded square: a diagonal gradient with the mixer icon.
class Logo : public QWidget {
public:
    explicit Logo(QWidget* parent) : QWidget(parent) { setFixedSize(kLogo, kLogo); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, kLogo, kLogo);
        gradient.setColorAt(0, Theme::virtualInput());
        gradient.setColorAt(1, Theme::busB());
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawPath(Paint::roundedRect(rect(), 8));
        Icons::paint(p, QStringLiteral("slider.vertical.3"), QRectF(7, 7, 16, 16),
                     Theme::black(0.8), 1.3);
    }
};

// The gear: an icon without button chrome that opens the settings menu.
class GearButton : public QAbstractButton {
public:
    explicit GearButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(HeaderBar::kSettingsWidth, PowerButton::kHeight);
        setToolTip(QStringLiteral("Beállítások"));
        setAccessibleName(QStringLiteral("Beállítások"));
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = underMouse() ? Theme::text() : Theme::dim();
        Icons::paint(p, QStringLiteral("gearshape"),
                     QRectF(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16), colour, 1.1);
        if (m_focusRing.shown(this)) Paint::focusRing(p, rect(), 6, Theme::panel());
    }
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    // The icon's colour depends on underMouse() at paint time, so entering and leaving must each
    // cause a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    FocusRing m_focusRing;
};

} // namespace

QString rateLabel(double hertz) {
    // Whole kilohertz go without a decimal: 48000 gives "48 kHz", 44100 gives "44.1 kHz".
    if (std::fmod(hertz, 1000.0) != 0) return QString::asprintf("%.1f kHz", hertz / 1000);
    return QStringLiteral("%1 kHz").arg(qint64(hertz) / 1000);
}

QString bufferItemText(qint64 frames, double sampleRate, bool current) {
    // 512 frames at 48000 Hz last 10.7 ms. A rate of 0 or less gives 0.0 instead of a division by
    // zero.
    const double ms = sampleRate > 0 ? double(frames) / sampleRate * 1000 : 0;
    return QStringLiteral("%1 minta (%2 ms)").arg(frames).arg(QString::asprintf("%.1f", ms)) +
           (current ? kCheck : QString());
}

PowerButton::PowerButton(MixerModel* model, std::function<bool()> running, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_running(std::move(running)) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_model) return;
        // Decided at the moment of the click, so the button does the opposite of the state it
        // shows.
        if (showsRunning())
            m_model->stopEngine();
        else
            m_model->startEngine(); // clears userStopped, then rebuilds at once
    });
    setAccessibleName(QStringLiteral("Hangmotor"));
    // Set before refresh(), which therefore fills in the tooltip without announcing the initial
    // state as a change.
    m_announcedOn = showsRunning();
    refresh();
}

void PowerButton::refresh() {
    const bool on = showsRunning();
    // The tooltip names what a click will do, not the present state; the state itself goes out
    // through announceChecked().
    setToolTip(on ? QStringLiteral("Hangmotor leállítása") : QStringLiteral("Hangmotor indítása"));
    update();
    if (on != m_announcedOn) {
        m_announcedOn = on;
        Accessibility::announceChecked(this);
    }
}

void PowerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = showsRunning();
    p.setPen(Qt::NoPen);
    p.setBrush(on ? Theme::busA() : Theme::well());
    p.drawPath(Paint::roundedRect(rect(), 6));
    Icons::paint(p, QStringLiteral("power"), QRectF(width() / 2.0 - 7, height() / 2.0 - 7, 14, 14),
                 on ? Theme::black(0.8) : Theme::dim(), 1.3);
    if (m_focusRing.shown(this)) Paint::focusRing(p, rect(), 6, on ? Theme::busA() : Theme::well());
}

HeaderBar::HeaderBar(MixerModel* model, SceneMenu scenes, QWidget* parent)
    : QWidget(parent), m_model(model), m_scenes(std::move(scenes)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(14);
    row->addWidget(makeBrand());
    // Must exist before the rate field and the power button: FieldMenu calls its title function
    // while being constructed, and that leads through shownRate() to the pill.
    m_pill = new StatusPill(model, this);
    row->addWidget(m_pill);
    row->addStretch(1);

    auto* format = new QHBoxLayout;
    format->setSpacing(8);
    format->addWidget(new SectionLabel(QStringLiteral("MINTAVÉTEL"), Theme::dim(), this));
    // The entries are title, icon, dimming, items and help in the order of FieldMenu::Params.
    // Without a dimming function the field is never dimmed, and with empty help the tip shows the
    // title.
    m_rate = new FieldMenu({[this] { return m_model ? rateLabel(shownRate()) : QString(); },
                            QString(),
                            nullptr,
                            [this](QMenu& menu) { fillRateMenu(menu); },
                            {}},
                           this);
    m_rate->setFixedWidth(kFieldWidth);
    m_rate->setWarning([this] {
        // shownRate() differs from the model's rate only while the engine runs at a rate other
        // than the requested one. With 96000 requested and 48000 granted, the field reads "48 kHz"
        // and carries the warning; when the two agree, the empty text means no warning.
        if (!m_model || shownRate() == m_model->sampleRate()) return QString();
        return grantedRateText(shownRate(), m_model->sampleRate());
    });
    m_rate->setAccessibleName(QStringLiteral("Hangmotor: mintavételi frekvencia"));
    format->addWidget(m_rate);
    format->addWidget(new SectionLabel(QStringLiteral("PUFFER"), Theme::dim(), this));
    m_buffer = new FieldMenu(
        {[this] {
             return m_model ? QStringLiteral("%1 minta").arg(m_model->bufferFrames()) : QString();
         },
         QString(),
         nullptr,
         [this](QMenu& menu) { fillBufferMenu(menu); },
         {}},
        this);
    m_buffer->setFixedWidth(kFieldWidth);
    m_buffer->setAccessibleName(QStringLiteral("Hangmotor: pufferméret"));
    format->addWidget(m_buffer);
    row->addLayout(format);

    m_settings = new GearButton(this);
    connect(m_settings, &QAbstractButton::clicked, this, &HeaderBar::popupSettings);
    row->addWidget(m_settings);

    // Follows the status the pill shows, so one set through setFixedStatus() governs the button as
    // well.
    m_power = new PowerButton(
        model, [pill = m_pill] { return pill->shownStatus().isRunning(); }, this);
    row->addWidget(m_power);

    if (model) {
        connect(model, &MixerModel::sampleRateChanged, this, [this] {
            m_rate->refresh();
            m_buffer->refresh();
        });
        connect(model, &MixerModel::bufferFramesChanged, m_buffer, &FieldMenu::refresh);
        connect(model, &MixerModel::statusChanged, m_power, &PowerButton::refresh);
        // The granted rate arrives with the status, so the field's title and warning can change
        // although the requested rate did not.
        connect(model, &MixerModel::statusChanged, m_rate, &FieldMenu::refresh);
    }
}

void HeaderBar::setFixedStatus(std::optional<EngineStatus> status) {
    // The pill comes first: the two refreshes below read the new status from it. The buffer field
    // does not depend on the status.
    m_pill->setFixedStatus(std::move(status));
    m_power->refresh();
    m_rate->refresh();
}

double HeaderBar::shownRate() const {
    const EngineStatus status = m_pill->shownStatus();
    // The engine's reported rate counts only while it runs, no rebuild is pending and the report
    // holds a positive rate. During a rebuild the requested rate is shown, so a fresh choice
    // appears at once and without a warning. Callers must have checked m_model.
    if (status.isRunning() && !m_model->rebuildPending() && status.report.sampleRate > 0)
        return status.report.sampleRate;
    return m_model->sampleRate();
}

QWidget* HeaderBar::makeBrand() {
    // Parented to the bar, while the logo and the labels belong to the returned widget, so Qt's
    // ownership deletes them all together.
    auto* brand = new QWidget(this);
    auto* row = new QHBoxLayout(brand);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Logo(brand));
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(styledLabel(QStringLiteral("Korbelin"),
                                 Fonts::font(15, QFont::Bold, Fonts::Design::rounded),
                                 Theme::text(), brand));
    names->addWidget(styledLabel(QStringLiteral("virtuális hangkeverő"),
                                 Fonts::font(10, QFont::Normal), Theme::dim(), brand));
    row->addLayout(names);
    return brand;
}

void HeaderBar::fillRateMenu(QMenu& menu) const {
    if (!m_model) return;
    for (const double rate : MixerLimits::sampleRates) {
        // The tick follows the rate shown in the field, which can be the granted one, whereas
        // choosing an item sets the requested rate.
        const bool current = rate == shownRate();
        menu.addAction(rateLabel(rate) + (current ? kCheck : QString()), [m = m_model, rate] {
            if (m) m->setSampleRate(rate);
        });
    }
}

void HeaderBar::fillBufferMenu(QMenu& menu) const {
    if (!m_model) return;
    for (const qint64 frames : MixerLimits::bufferFrames) {
        menu.addAction(
            bufferItemText(frames, m_model->sampleRate(), frames == m_model->bufferFrames()),
            [m = m_model, frames] {
                // Only the model is written here; the field's text follows through
                // bufferFramesChanged.
                if (m) m->setBufferFrames(frames);
            });
    }
}

bool confirmReset(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Alapbeállítások visszaállítása"),
                    QStringLiteral("Minden sáv és busz visszakapja az alapbeállításait, és ez nem "
                                   "vonható vissza. A jelenetek és a MIDI-hozzárendelések "
                                   "megmaradnak."),
                    QMessageBox::NoButton, parent);
    QPushButton* reset =
        box.addButton(QStringLiteral("Visszaállítás"), QMessageBox::DestructiveRole);
    // A stray Enter keeps the mixer as it is.
    box.setDefaultButton(box.addButton(QStringLiteral("Mégse"), QMessageBox::RejectRole));
    // Blocks in its own event loop until the box is closed. Cancel, Escape and closing the window
    // leave a clicked button other than `reset`, or none, and so return false. The comparison
    // needs the box alive, since it owns the buttons.
    box.exec();
    return box.clickedButton() == reset;
}

void HeaderBar::fillSettingsMenu(QMenu& menu) const {
    if (!m_model) return;
    // A guarded pointer that the actions capture by value: it turns null if the model is destroyed
    // while the menu still exists.
    const QPointer<MixerModel> m = m_model;
    menu.addAction(QStringLiteral("Hangbeállítások megnyitása…"), [m] {
        if (m) m->openSoundSettings();
    });
    menu.addAction(QStringLiteral("Driver újratelepítése…"), [m] {
        if (m) m->installDriver();
    });
    QAction* login = menu.addAction(QStringLiteral("Indítás bejelentkezéskor"));
    login->setCheckable(true);
    // Read from the system each time the menu is built, so after a failed change the next menu
    // shows the actual state.
    login->setChecked(Autostart::enabled());
    // triggered, unlike toggled, is not emitted by setChecked(), so ticking the item above writes
    // nothing back. An error text goes to the model as its message.
    QObject::connect(login, &QAction::triggered, login, [m](bool on) {
        const std::optional<QString> failed =
            Autostart::setEnabled(on, QCoreApplication::applicationFilePath());
        if (failed && m) m->setMessage(*failed);
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Frissítések keresése…"), [m] {
        if (m) m->updater().check(true);
    });
    Updater& updater = m_model->updater();
    QAction* automatic = menu.addAction(QStringLiteral("Frissítések automatikus telepítése"));
    automatic->setCheckable(true);
    automatic->setChecked(updater.autoInstall());
    // The package manager decides when its updates are installed.
    automatic->setEnabled(!packageManagerNotice(updater.bundle()));
    // With the updater as context object, Qt drops the connection when the updater is destroyed,
    // which keeps the raw pointer in the lambda valid. The stored setting is inverted; the item's
    // own tick is not consulted.
    QObject::connect(automatic, &QAction::triggered, &updater,
                     [u = &updater] { u->setAutoInstall(!u->autoInstall()); });
    // Information only, hence disabled.
    menu.addAction(QStringLiteral("Verzió: %1 (%2)")
                       .arg(updater.currentVersion())
                       .arg(updater.currentBuild()))
        ->setEnabled(false);
    menu.addSeparator();
    QAction* loudness = menu.addAction(QStringLiteral("Hangosságmérés (LUFS) a buszokon"));
    loudness->setCheckable(true);
    loudness->setChecked(m_model->loudnessOn());
    QObject::connect(loudness, &QAction::triggered, loudness, [m](bool on) {
        if (m) m->setLoudnessOn(on);
    });
    QMenu* scenes = menu.addMenu(QStringLiteral("Jelenetek"));
    QObject::connect(scenes, &QMenu::aboutToShow, scenes, [scenes, s = m_scenes] {
        // The submenu is filled below and again each time it opens; without clear() its items
        // would appear twice.
        scenes->clear();
        s.fill(*scenes, true);
    });
    m_scenes.fill(*scenes, true); // so that the submenu can be read before it opens
    QMenu* apps = menu.addMenu(QString::fromUtf8(AppOutputMenu::kTitle));
    QObject::connect(apps, &QMenu::aboutToShow, apps, [apps, m] { AppOutputMenu::fill(*apps, m); });
    AppOutputMenu::fill(*apps, m);
    QMenu* midi = menu.addMenu(QStringLiteral("MIDI"));
    QObject::connect(midi, &QMenu::aboutToShow, midi, [midi, m] {
        midi->clear();
        if (m) MidiMenu::fillSettings(*midi, m);
    });
    // Filled ahead of opening too, like the scenes submenu, so its entries can be read at once.
    MidiMenu::fillSettings(*midi, m_model);
    menu.addSeparator();
    // Filling a menu leaves the bar unchanged, so the method is const, but a dialog needs a
    // non-const parent.
    QWidget* parent = const_cast<HeaderBar*>(this);
    menu.addAction(QStringLiteral("Alapbeállítások visszaállítása"), [m, parent] {
        if (m && confirmReset(parent)) m->resetToDefaults();
    });
}

void HeaderBar::popupSettings() {
    // Ignores further clicks while a menu is open. Nothing here resets m_openSettings, so it has
    // to become null by itself when the closed menu is deleted, or the gear would work only once.
    if (m_openSettings) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillSettingsMenu(*menu);
    m_openSettings = menu;
    menu->popup(m_settings->mapToGlobal(QPoint(0, m_settings->height())));
}

void HeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::faded(Theme::panel(), 0.6));
    // A one-pixel line along the bottom edge, drawn after the background so that it stays visible.
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
}
