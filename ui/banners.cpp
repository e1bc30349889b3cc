/*
 * Shows the notices as a column of tinted rows, made anew whenever something they depend on
 * changes. Signals of the model, the updater and the MIDI control lead to rebuild(), which takes a
 * snapshot with State::of(), turns it into an ordered list with notices() and makes one BannerRow
 * per entry. notices() works on the snapshot alone, so its conditions can be evaluated without a
 * model or a window. The buttons run the callbacks made by actions(); a click removes no row
 * itself, that happens when a signal leads back to rebuild().
 */
#include "ui/banners.h"

#include "model/midi_control.h"
#include "model/mixer_model.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/midi_menu.h"
#include "ui/painting.h"
#include "ui/theme.h"
#include "update/updater.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace {

constexpr int kIconSize = 16;

// One notice: icon, text of at most two lines, and its button, on a tinted
// rounded rectangle with a border in the notice's colour.
class BannerRow : public QWidget {
public:
    BannerRow(const Banners::Notice& notice, QWidget* parent)
        : QWidget(parent), m_color(notice.color), m_icon(notice.icon) {
        auto* row = new QHBoxLayout(this);
        // The left margin keeps the text clear of the icon that paintEvent() draws at x = 12: 12 +
        // 16 + 10 = 38 pixels.
        row->setContentsMargins(12 + kIconSize + 10, 8, 12, 8);
        row->setSpacing(10);
        auto* text = new QLabel(notice.text, this);
        text->setWordWrap(true);
        text->setFont(Fonts::font(12, QFont::Normal));
        // Room for two lines and 2 pixels more: a line spacing of 15 gives 32. Longer text, such
        // as long release notes, is clipped.
        text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * 2 + 2);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Theme::text());
        text->setPalette(palette);
        row->addWidget(text, 1);
        auto* button = new QPushButton(notice.action, this);
        button->setFont(Fonts::font(11, QFont::Normal));
        // Reachable with Tab, while a mouse click leaves the focus where it was.
        button->setFocusPolicy(Qt::TabFocus);
        // The button's title alone ("Bezárás") does not say what it acts on.
        button->setAccessibleDescription(notice.text);
        // The callback is copied, since `notice` refers to an entry of a list that the next
        // rebuild() replaces. The timer has no context object, so the action runs even if this row
        // has been deleted in the meantime.
        connect(button, &QPushButton::clicked, this, [perform = notice.perform] {
            if (!perform) return;
            // Clicking may remove this very banner; let the click finish first.
            QTimer::singleShot(0, perform);
        });
        row->addWidget(button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::faded(m_color, 0.10));
        p.drawPath(Paint::roundedRect(rect(), 8));
        Paint::strokeInside(p, rect(), 8, 1, Theme::faded(m_color, 0.35));
        // Centred vertically: a row 41 pixels high puts the icon at (41 − 16) / 2.0 = 12.5, where
        // an integer division would drop the half.
        Icons::paint(p, m_icon, QRectF(12, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                     m_color);
    }

private:
    QColor m_color;
    QString m_icon;
};

} // namespace

Banners::State Banners::State::of(MixerModel& model) {
    State s;
    const Updater& updater = model.updater();
    // The release is taken over in the ready phase alone. In other phases readyRelease stays empty
    // and no restart is offered, whatever available() holds.
    if (updater.phase().kind == Updater::Phase::Kind::ready) s.readyRelease = updater.available();
    s.autoInstall = updater.autoInstall();
    s.driverInstalled = model.driverInstalled();
    s.driverUpdateAvailable = model.driverUpdateAvailable();
    s.driverTapsReachable = model.driverTapsReachable();
    s.mic = model.micPermission();
    // midiLinked is worked out only while a target is being learned; otherwise it stays false even
    // with a linked controller plugged in.
    if (const MidiControl* midi = model.midi(); midi && midi->learning()) {
        s.learning = MidiMenu::targetLabel(model, *midi->learning());
        const QStringList present = model.midiSources();
        // One match is enough: with controllers A and B and only B present, the result is true.
        for (const QString& name : midi->settings().controllers)
            s.midiLinked = s.midiLinked || present.contains(name);
    }
    s.message = model.message();
    return s;
}

// The order of the tests is the order on screen, so a new notice belongs where it should appear.
// The conditions are independent except for the driver's, and several notices can show together.
QList<Banners::Notice> Banners::notices(const State& state, const Actions& actions) {
    QList<Notice> out;
    if (const std::optional<ReleaseInfo>& release = state.readyRelease) {
        QString text = QStringLiteral("Letöltve: Korbelin ") + release->version +
                       QStringLiteral(". ") +
                       (state.autoInstall ? QStringLiteral("Kilépéskor automatikusan települ.")
                                          : QStringLiteral("Telepítésre kész."));
        // Absent notes must not be dereferenced, and empty ones would leave a dash with nothing
        // after it.
        if (release->notes && !release->notes->isEmpty())
            text += QStringLiteral(" \u2013 ") + *release->notes;
        out.append({QStringLiteral("arrow.down.circle.fill"), Theme::busA(), text,
                    QStringLiteral("Újraindítás most"), actions.restartNow});
    }
    // Can appear together with the unreachable-connections notice below, when an installed driver
    // is both outdated and out of reach.
    if (state.driverInstalled && state.driverUpdateAvailable) {
        out.append({QStringLiteral("puzzlepiece.extension"), Theme::virtualInput(),
                    QStringLiteral("Új verzió érhető el a virtuális hangeszköz-driverből. A "
                                   "frissítés rendszergazdai jelszót kér, és pár másodpercre "
                                   "megszakítja a hangot."),
                    QStringLiteral("Driver frissítése…"), actions.installDriver});
    }
    // A missing driver takes precedence over unreachable connections, so with both flags false the
    // user is asked to install and not also to reinstall.
    if (!state.driverInstalled) {
        out.append({QStringLiteral("puzzlepiece.extension"), Theme::virtualInput(),
                    QStringLiteral("A Korbelin virtuális hangeszközei még nincsenek telepítve. "
                                   "Enélkül a virtuális bemenetek és a B1/B2 kimenetek nem "
                                   "működnek."),
                    QStringLiteral("Telepítés…"), actions.installDriver});
    } else if (!state.driverTapsReachable) {
        out.append({QStringLiteral("exclamationmark.triangle"), Theme::solo(),
                    QStringLiteral("A virtuális eszközök telepítve vannak, de a keverő nem éri el "
                                   "a belső csatlakozókat. Telepítsd újra a drivert."),
                    QStringLiteral("Újratelepítés…"), actions.installDriver});
    }
    // Just these two values count as a refusal; a permission in another state gives no notice.
    if (state.mic == MixerModel::MicPermission::denied ||
        state.mic == MixerModel::MicPermission::restricted) {
        out.append({QStringLiteral("mic.slash"), Theme::mute(),
                    QStringLiteral("Nincs mikrofon-hozzáférés, ezért a bemenetek némák. "
                                   "Engedélyezd a Korbelinet az Adatvédelem › Mikrofon alatt."),
                    QStringLiteral("Beállítások…"), actions.openMicrophonePrivacy});
    }
    if (state.learning) {
        const QString what = QStringLiteral("MIDI-tanulás – „%1”. ").arg(*state.learning);
        out.append(
            {QStringLiteral("slider.vertical.3"), Theme::busA(),
             what + (state.midiLinked
                         ? QStringLiteral("Mozdíts meg egy vezérlőt vagy nyomj meg egy "
                                          "gombot a MIDI-eszközön.")
                         : QStringLiteral("Nincs összekapcsolt MIDI-vezérlő: a beállítások "
                                          "menü „MIDI” almenüjében kapcsolhatsz össze egyet.")),
             QStringLiteral("Mégse"), actions.cancelLearning});
    }
    if (state.message) {
        out.append({QStringLiteral("info.circle"), Theme::dim(), *state.message,
                    QStringLiteral("Bezárás"), actions.closeMessage});
    }
    return out;
}

// The callbacks hold a guarded model pointer and a copy of the quit function instead of `this`,
// because a click is carried out later from the event loop, when this widget or the model may be
// gone. For the same reason each one tests the pointer when it runs.
Banners::Actions Banners::actions() const {
    const QPointer<MixerModel> m = m_model;
    const std::function<void()> quit = m_quit;
    return {[m, quit] {
                // The click may come after the staged build went away.
                if (!m || m->updater().phase().kind != Updater::Phase::Kind::ready) return;
                // The installer has to be launched before the application is asked to quit, as
                // nothing would be left to start it afterwards.
                m->updater().launchInstaller(true);
                if (quit) quit();
            },
            [m] {
                if (m) m->installDriver();
            },
            [m] {
                if (m) m->openMicrophonePrivacy();
            },
            [m] {
                if (m && m->midi()) m->midi()->cancelLearning();
            },
            [m] {
                if (m) m->clearMessage();
            }};
}

// `model` may be null: no signals are connected then, and rebuild() leaves the widget hidden.
Banners::Banners(MixerModel* model, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), m_model(model), m_quit(std::move(quit)) {
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(6);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works wherever the focus is in the window, not just inside the banners. rebuild()
    // turns the shortcut on and off.
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, &Banners::cancelLearning);
    if (model) {
        // The braced list deduces a single pointer type, so a signal with a different signature
        // needs its own connect().
        for (auto signal :
             {&MixerModel::driverInstalledChanged, &MixerModel::driverTapsReachableChanged,
              &MixerModel::driverUpdateAvailableChanged})
            connect(model, signal, this, &Banners::rebuild);
        connect(model, &MixerModel::micPermissionChanged, this, &Banners::rebuild);
        connect(model, &MixerModel::messageChanged, this, &Banners::rebuild);
        if (MidiControl* midi = model->midi()) {
            connect(midi, &MidiControl::learningChanged, this, &Banners::rebuild);
            // The linked controllers are part of the settings and decide which hint the learning
            // row gives.
            connect(midi, &MidiControl::settingsChanged, this, &Banners::rebuild);
            // The new mapping is confirmed in the message row until closed.
            connect(midi, &MidiControl::learned, this, [this](const MidiMapping& mapping) {
                if (m_model)
                    m_model->setMessage(QStringLiteral("MIDI-hozzárendelés: ") +
                                        MidiMenu::mappingLabel(*m_model, mapping));
            });
        }
        Updater* updater = &model->updater();
        connect(updater, &Updater::phaseChanged, this, &Banners::rebuild);
        connect(updater, &Updater::availableChanged, this, &Banners::rebuild);
        connect(updater, &Updater::autoInstallChanged, this, &Banners::rebuild);
    }
    // Conditions that already hold at the start have no signal to announce them.
    rebuild();
}

QStringList Banners::texts() const {
    QStringList out;
    for (const Notice& n : m_shown) out << n.text;
    return out;
}

// A BannerRow has exactly one button, so findChild() is unambiguous. m_rows leaves out old rows
// still awaiting deletion, which keeps this list in step with texts().
QList<QPushButton*> Banners::buttons() const {
    QList<QPushButton*> out;
    for (QWidget* row : m_rows) out << row->findChild<QPushButton*>();
    return out;
}

void Banners::cancelLearning() {
    if (m_model && m_model->midi()) m_model->midi()->cancelLearning();
}

// Replaces all the rows instead of matching old against new. The old ones are hidden at once but
// deleted later, since the signal may arrive while one of their widgets is still handling an
// event. Without a model the list is empty.
void Banners::rebuild() {
    m_shown = m_model ? notices(State::of(*m_model), actions()) : QList<Notice>();
    for (QWidget* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const Notice& notice : m_shown) {
        auto* row = new BannerRow(notice, this);
        m_column->addWidget(row);
        m_rows << row;
    }
    // No notice, no room: the column collapses to nothing.
    m_column->setContentsMargins(18, m_shown.isEmpty() ? 0 : 10, 18, 0);
    setVisible(!m_shown.isEmpty());
    // Escape is the window's own key otherwise.
    m_escape->setEnabled(m_model && m_model->midi() && m_model->midi()->learning());
}
