/*
 * Builds the controls that choose where a strip's sound comes from. makeStripSource() creates the
 * area, lets one builder per strip kind fill it and then gives it a common height. The widgets
 * hold no setting of their own: callbacks read the strip and mixer models, clicks write to the
 * strip, and change signals ask the widgets to refresh. The callbacks hold the models through
 * QPointer because a widget may outlive them. The denoise functions at the end depend on their
 * arguments alone.
 */
#include "ui/strip_source.h"

#include "model/engine_status.h"
#include "model/mixer_model.h"
#include "ui/chip_toggle.h"
#include "ui/control_names.h"
#include "ui/device_menus.h"
#include "ui/field_menu.h"
#include "ui/model_binding.h"
#include "ui/source_field.h"
#include "ui/theme.h"

#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

const QString kLoopHelp = QStringLiteral(
    "Loopback: a számítógép kimenő hangját veszi fel – a teljes rendszerhangot vagy egy "
    "alkalmazásét. A Korbelin saját kimenete sosem kerül bele.");

namespace {

constexpr int kSpacing = 4;
// Every kind's area is as tall as the hardware strip's three rows, so the
// knobs and faders below line up across the strips.
constexpr int kRows = 3;
// U+25B6 with the text-style selector U+FE0E, then a space.
const QString kPlayingMark = QString(QChar(0x25B6)) + QChar(0xFE0E) + QLatin1Char(' ');

// The layout becomes the area's own, which is where makeStripSource() finds it again to add the
// stretch.
QVBoxLayout* column(QWidget* area) {
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    return layout;
}

// Needs a strip and a model that are not null: they are read directly while building, and only the
// callbacks check them later.
void hardware(StripSource& out, StripModel* strip, MixerModel* model) {
    QPointer<StripModel> s(strip);
    QPointer<MixerModel> m(model);
    // True only while the mixer knows a device with the strip's UID. Both menus pass its negation,
    // so the channel menu changes state together with the device menu.
    auto present = [s, m] { return s && m && m->device(s->deviceUID()).has_value(); };
    out.deviceMenu = new FieldMenu({[s, m] {
                                        if (!s || !m) return QString();
                                        return DeviceMenus::deviceTitle(
                                            s->deviceUID(), m->device(s->deviceUID()),
                                            QStringLiteral("Nincs bemenet"));
                                    },
                                    QStringLiteral("mic"),
                                    [present] { return !present(); },
                                    [s, m](QMenu& menu) {
                                        if (s && m) DeviceMenus::fillInputDeviceMenu(menu, s, m);
                                    },
                                    {}},
                                   out.area);
    out.channelMenu = new FieldMenu(
        {[s, m] { return s && m ? DeviceMenus::inputChannelTitle(*s, *m) : QString(); },
         QStringLiteral("waveform"),
         [present] { return !present(); },
         [s, m](QMenu& menu) {
             if (s && m) DeviceMenus::fillInputChannelMenu(menu, s, m);
         },
         {}},
        out.area);
    // The title tells the chosen strength, while the lit state tells whether it takes effect. With
    // "erős" chosen and a running engine that reports no denoise latency, the chip still reads
    // ERŐS but is not lit.
    out.denoise = new ChipToggle(
        {denoiseTitle(strip->denoise()), Theme::hardware(), std::nullopt, FieldMenu::kHeight,
         denoiseHelp(model->status())},
        [s, m] { return s && m && denoiseWorking(s->denoise(), m->status()); },
        [s] {
            // The next strength is taken modulo the size of kDenoiseWords, so the enum's values
            // must run from 0 without gaps and match that table in number.
            if (!s) return;
            // off, mild, strong, off again
            s->setDenoise(
                Param::Denoise((int(s->denoise()) + 1) % int(Param::kDenoiseWords.size())));
        },
        out.area);
    // An empty string means no warning. The name is asked of the mixer by UID, as the device
    // itself is not there to give it.
    out.deviceMenu->setWarning([s, m] {
        if (!s || !m || !s->deviceMissing()) return QString();
        return DeviceMenus::missingHelp(m->deviceName(s->deviceUID()), false);
    });
    QVBoxLayout* layout = column(out.area);
    layout->addWidget(out.deviceMenu);
    layout->addWidget(out.channelMenu);
    layout->addWidget(out.denoise);
    ControlNames::forStrip(out.deviceMenu, strip, Param::Id::device);
    ControlNames::forStrip(out.channelMenu, strip, Param::Id::channels);
    // The strength is in the name: on or off alone would not tell it.
    ControlNames::forStrip(out.denoise, strip,
                           [s] {
                               return ControlNames::spoken(Param::Id::denoise) +
                                      QStringLiteral(", ") +
                                      denoiseWord(s ? s->denoise() : Param::Denoise::off);
                           },
                           {Param::Id::denoise});

    // One refresh for both menus, because the channel menu's title and state depend on the device
    // too. A change of device, channels, missing state or device list runs it.
    auto refresh = [menus = QList<FieldMenu*>{out.deviceMenu, out.channelMenu}] {
        for (FieldMenu* f : menus) f->refresh();
    };
    onChange(strip, Param::Id::device, out.area, refresh);
    onChange(strip, Param::Id::channels, out.area, refresh);
    // The area is the context object, so these connections end when it is destroyed and the raw
    // menu pointers in the lambda are not used after that.
    QObject::connect(strip, &StripModel::deviceMissingChanged, out.area, refresh);
    QObject::connect(model, &MixerModel::devicesChanged, out.area, refresh);
    ChipToggle* chip = out.denoise;
    // The title was passed to the chip as a plain string, so it has to be set again here;
    // refresh() alone covers the lit state.
    onChange(strip, Param::Id::denoise, chip, [chip, s] {
        if (s) chip->setText(denoiseTitle(s->denoise()));
        chip->refresh();
    });
    // The help quotes the delay at the running rate, and the lit state depends on the status as
    // well, so both are renewed when the engine starts, stops or changes.
    QObject::connect(model, &MixerModel::statusChanged, chip, [chip](const EngineStatus& status) {
        chip->setToolTip(denoiseHelp(status));
        chip->refresh();
    });
}

void virtualInput(StripSource& out, StripModel* strip, MixerModel* model) {
    // The strip at index 3 is the main virtual input; a virtual input at another index gets the
    // AUX name and hint.
    const bool main = strip->index() == 3;
    QPointer<MixerModel> m(model);
    out.virtualField = new SourceField(
        QStringLiteral("speaker.wave.2"),
        main ? QStringLiteral("Korbelin Input") : QStringLiteral("Korbelin AUX Input"),
        [m] { return m && m->driverTapsReachable(); }, 5, out.area);
    QVBoxLayout* layout = column(out.area);
    layout->addWidget(out.virtualField);
    layout->addWidget(makeHint(main ? QStringLiteral("Állítsd be rendszer-\nkimenetnek")
                                    : QStringLiteral("Válaszd ki egy app\nhangkimenetének"),
                               out.area));
    // The field asks for reachability only when it paints, so the signal just has to cause a
    // repaint.
    QObject::connect(model, &MixerModel::driverTapsReachableChanged, out.virtualField,
                     &SourceField::refresh);
}

// The marks and the application list are those of the moment of filling; the menu does not follow
// later changes.
void fillLoopMenu(QMenu& menu, StripModel* strip, MixerModel* model) {
    QPointer<StripModel> s(strip);
    QPointer<MixerModel> m(model);
    const CA::LoopSource current = strip->loopSource();
    // Returns a separate action for each entry, holding its own copy of the source. If the strip
    // is gone by the time of the click, nothing happens.
    auto choose = [s](CA::LoopSource source) {
        return [s, source] {
            if (s) s->setLoopSource(source);
        };
    };
    menu.addAction(
        DeviceMenus::marked(QStringLiteral("Ki"), current.kind() == CA::LoopSource::Kind::off),
        choose(CA::LoopSource::off()));
    menu.addAction(DeviceMenus::marked(QStringLiteral("Teljes rendszerhang"),
                                       current.kind() == CA::LoopSource::Kind::system),
                   choose(CA::LoopSource::system()));
    menu.addSection(QStringLiteral("Alkalmazás hangja"));
    for (const CA::AudioProcessInfo& app : model->loopApps()) {
        const QString label = (app.isPlaying ? kPlayingMark : QString()) + app.name;
        // The kind is compared first, as the bundle ID has a meaning only for an application
        // source. If the chosen application is not in loopApps(), no entry is marked.
        const bool chosen =
            current.kind() == CA::LoopSource::Kind::app && current.bundleID() == app.bundleID;
        menu.addAction(DeviceMenus::marked(label, chosen),
                       choose(CA::LoopSource::app(app.bundleID)));
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Rendszerhang-felvételi engedély…"), [m] {
        if (m) m->openAudioCapturePrivacy();
    });
}

void loopback(StripSource& out, StripModel* strip, MixerModel* model) {
    QPointer<StripModel> s(strip);
    QPointer<MixerModel> m(model);
    // A strip that is gone counts as off, so the menu and the mute switch take their off state.
    auto isOff = [s] { return !s || s->loopSource().kind() == CA::LoopSource::Kind::off; };
    out.loopMenu =
        new FieldMenu({[s, m] { return s && m ? m->loopSourceName(s->loopSource()) : QString(); },
                       QStringLiteral("arrow.triangle.2.circlepath"), isOff,
                       [s, m](QMenu& menu) {
                           if (s && m) fillLoopMenu(menu, s, m);
                       },
                       kLoopHelp},
                      out.area);
    out.muteOriginal = new ChipToggle(
        {QStringLiteral("EREDETI NÉMÍTÁSA"), Theme::mute(), std::nullopt, 24,
         QStringLiteral("Bekapcsolva az eredeti hang nem szól a hangszórón, csak a keverőn "
                        "keresztül (A1-re irányítva). Kikapcsolva a hang a szokott helyén is "
                        "szól.")},
        [s] { return s && s->muteOriginal(); },
        [s] {
            if (s) s->setMuteOriginal(!s->muteOriginal());
        },
        out.area);
    // Change signals do not tell the state at the start, so it is set here; the loopSource handler
    // below keeps it up to date. With the source off there is no original sound to mute, but the
    // stored setting is left as it is.
    out.muteOriginal->setEnabled(!isOff());
    QVBoxLayout* layout = column(out.area);
    layout->addWidget(out.loopMenu);
    layout->addWidget(out.muteOriginal);
    ControlNames::forStrip(out.loopMenu, strip, Param::Id::loopSource);
    ControlNames::forStrip(out.muteOriginal, strip, Param::Id::muteOriginal);

    ChipToggle* chip = out.muteOriginal;
    FieldMenu* menu = out.loopMenu;
    // The switch is enabled or disabled here and the menu's title renewed, since both follow from
    // the source.
    onChange(strip, Param::Id::loopSource, out.area, [chip, menu, isOff] {
        chip->setEnabled(!isOff());
        menu->refresh();
    });
    onChange(strip, Param::Id::muteOriginal, chip, [chip] { chip->refresh(); });
    // An application's name comes from the process list.
    QObject::connect(model, &MixerModel::audioProcessesChanged, menu, &FieldMenu::refresh);
}

} // namespace

// Off is reached by break, so a value outside the enum also reads "ki".
QString denoiseWord(Param::Denoise strength) {
    switch (strength) {
    case Param::Denoise::mild:
        return QStringLiteral("enyhe");
    case Param::Denoise::strong:
        return QStringLiteral("erős");
    case Param::Denoise::off:
        break;
    }
    return QStringLiteral("ki");
}

// For strong: "ZAJSZŰRÉS: ERŐS". QString's toUpper() works on Unicode, so the accented ő is raised
// too.
QString denoiseTitle(Param::Denoise strength) {
    return QStringLiteral("ZAJSZŰRÉS: ") + denoiseWord(strength).toUpper();
}

// Three outcomes: the general text alone while the engine is not running, the delay added when the
// report has a latency, or a note that the rate is not supported.
QString denoiseHelp(const EngineStatus& status) {
    QString help = QStringLiteral(
        "Zajszűrés: a beszéd szüneteiben elnyomja az állandó háttérzajt (ventilátor, zúgás, "
        "sistergés). Kattintás: ki → enyhe → erős.");
    if (!status.isRunning()) return help;
    const EngineReport& r = status.report;
    // The rate is checked before it divides. 480 frames at 48000 Hz give 480 × 1000 / 48000, shown
    // as "10.0 ms-mal (480 mintával)".
    if (r.denoiseLatencyFrames > 0 && r.sampleRate > 0)
        return help + QStringLiteral(" Bekapcsolva ezt a sávot %1 ms-mal (%2 mintával) késlelteti.")
                          .arg(double(r.denoiseLatencyFrames) * 1000.0 / r.sampleRate, 0, 'f', 1)
                          .arg(r.denoiseLatencyFrames);
    return help + QStringLiteral(" %1 Hz-en nem működik: a sáv szűretlenül szól.")
                      .arg(qint64(r.sampleRate));
}

// While the engine is not running there is no rate to rule it out, so a chosen strength counts as
// working. Once it runs, a latency of 0 frames means the rate cannot be processed: mild is true
// when stopped, false when running with 0.
bool denoiseWorking(Param::Denoise strength, const EngineStatus& status) {
    if (strength == Param::Denoise::off) return false;
    return !status.isRunning() || status.report.denoiseLatencyFrames > 0;
}

StripSource makeStripSource(StripModel* strip, MixerModel* model, QWidget* parent) {
    StripSource out;
    // Returns before a widget is made, so for the player each pointer stays null and callers must
    // check area before using it.
    if (strip->kind() == StripModel::Kind::player) return out;
    out.area = new QWidget(parent);
    switch (strip->kind()) {
    case StripModel::Kind::hardware:
        hardware(out, strip, model);
        break;
    case StripModel::Kind::virtualInput:
        virtualInput(out, strip, model);
        break;
    case StripModel::Kind::loopback:
        loopback(out, strip, model);
        break;
    case StripModel::Kind::player:
        break;
    }
    // Three rows and the two gaps of 4 between them, whatever the kind. Loopback and virtual
    // inputs have only two rows; the stretch takes up the rest, so that they stay at the top
    // instead of spreading out.
    out.area->setFixedHeight(kRows * FieldMenu::kHeight + (kRows - 1) * kSpacing);
    if (auto* layout = qobject_cast<QVBoxLayout*>(out.area->layout())) layout->addStretch();
    return out;
}
