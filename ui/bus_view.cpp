/*
 * Lays out one output bus as a fixed-width strip, from its title and output target down to the
 * limiter. The constructor calls the make helpers, which create the controls and store them in
 * members, and then attaches MIDI menus and names to those members, so that part must stay after
 * the helpers. The target area comes in two kinds: a hardware bus gets pickers for device and
 * channels, a virtual one a fixed field. Titles and help texts are computed from the bus and the
 * model on demand, and change signals cause them to be computed again.
 */
#include "ui/bus_view.h"

#include "model/bus_model.h"
#include "model/midi_control.h"
#include "model/mixer_model.h"
#include "ui/chip_toggle.h"
#include "ui/control_names.h"
#include "ui/device_menus.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/fonts.h"
#include "ui/format.h"
#include "ui/gain_fader.h"
#include "ui/knob.h"
#include "ui/loudness_readout.h"
#include "ui/midi_menu.h"
#include "ui/model_binding.h"
#include "ui/reduction_dot.h"
#include "ui/source_field.h"
#include "ui/styled_label.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

constexpr int kSpacing = 9;
constexpr int kChipHeight = 22;
constexpr int kSmallChip = 26;
constexpr int kLimiterChip = 30;
constexpr int kCeilingKnob = 22;

// One decimal and no unit: −3 gives "-3.0".
QString ceilingText(float v) {
    return QString::asprintf("%.1f", double(v));
}

// Indices 0 to 2 are hardware buses. makeVirtualTarget() names index 3 Output B1 and every other
// one Output B2, so it counts on there being just two virtual buses.
bool isVirtualBus(int index) {
    return index >= 3;
}

// Removes the margins a layout gets from the style, and returns the layout so that a call can wrap
// the `new`.
QBoxLayout* stack(QBoxLayout* layout, int spacing) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// `bus` must not be null, as its index is read for the colour before the body runs. `model` may be
// null; the fader and the limiter's dot then get no meters.
BusView::BusView(BusModel* bus, MixerModel* model, QWidget* parent)
    : PanelBackground(Theme::busColor(bus->index()), parent), m_bus(bus), m_model(model) {
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(9, 12, 9, 10);
    column->setSpacing(kSpacing);
    column->addWidget(makeTitle());
    column->addWidget(isVirtualBus(bus->index()) ? makeVirtualTarget(model)
                                                 : makeHardwareTarget(model));
    m_fader =
        new BusFader(bus, model ? model->meters() : nullptr, Theme::busColor(bus->index()), this);
    // The only item with a stretch factor, so the fader takes up the height a taller window adds.
    column->addWidget(m_fader, 1, Qt::AlignHCenter);
    m_loudness = new LoudnessReadout(model, bus->index(), this);
    column->addWidget(m_loudness);
    column->addWidget(makeSwitches());
    column->addWidget(makeLimiter(model));
    MidiControl* midi = model ? model->midi() : nullptr;
    // A MIDI target is the bus index plus the parameter's MIDI name from the Param table, so a
    // change to either makes a different target.
    auto target = [b = bus->index()](Param::Id id) {
        return MidiTarget{MidiTarget::Scope::bus, b, QString::fromLatin1(Param::row(id).midi), {}};
    };
    // The device and channel pickers are left out here: they get a name below but no MIDI menu.
    MidiMenu::attach(m_fader->fader(), midi, target(Param::Id::busGain));
    MidiMenu::attach(m_muteChip, midi, target(Param::Id::busMute));
    MidiMenu::attach(m_monoChip, midi, target(Param::Id::busMono));
    MidiMenu::attach(m_limiterChip, midi, target(Param::Id::busLimiter));
    MidiMenu::attach(m_ceilingKnob, midi, target(Param::Id::busCeiling));
    ControlNames::forBus(m_deviceMenu, bus, Param::Id::busDevice);
    ControlNames::forBus(m_channelMenu, bus, Param::Id::busChannels);
    ControlNames::forBus(m_fader->fader(), bus, Param::Id::busGain);
    ControlNames::forBus(m_monoChip, bus, Param::Id::busMono);
    ControlNames::forBus(m_muteChip, bus, Param::Id::busMute);
    ControlNames::forBus(m_limiterChip, bus, Param::Id::busLimiter);
    ControlNames::forBus(m_ceilingKnob, bus, Param::Id::busCeiling);
}

QWidget* BusView::makeTitle() {
    auto* title = new QWidget(this);
    auto* layout = stack(new QHBoxLayout(title), 4);
    const int index = m_bus->index();
    m_title =
        styledLabel(BusModel::label(index), Fonts::font(18, QFont::Bold, Fonts::Design::rounded),
                    Theme::busColor(index), title);
    m_kind = styledLabel(isVirtualBus(index) ? QStringLiteral("virt.") : QStringLiteral("kimenet"),
                         Fonts::font(9, QFont::Medium), Theme::faint(), title);
    // Both labels sit on one baseline, since their font sizes, 18 and 9, differ too much for
    // centring to look aligned.
    layout->addWidget(m_title, 0, Qt::AlignBaseline);
    layout->addWidget(m_kind, 0, Qt::AlignBaseline);
    layout->addStretch(1);
    return title;
}

QWidget* BusView::makeHardwareTarget(MixerModel* model) {
    auto* area = new QWidget(this);
    auto* layout = stack(new QVBoxLayout(area), 4);
    // The pickers' callbacks can run after the bus or the model has gone, so they hold guarded
    // pointers and give an empty title then.
    QPointer<BusModel> b(m_bus);
    QPointer<MixerModel> m(model);
    // True when the bus or the model is gone, or the model has no device under the bus's UID. Both
    // pickers share the test, because channels mean nothing without a device.
    auto absent = [b, m] { return !(b && m && m->device(b->deviceUID())); };
    m_deviceMenu = new FieldMenu({[b, m] {
                                      if (!b || !m) return QString();
                                      return DeviceMenus::deviceTitle(b->deviceUID(),
                                                                      m->device(b->deviceUID()),
                                                                      QStringLiteral("Nincs"));
                                  },
                                  QStringLiteral("speaker.wave.2"),
                                  absent,
                                  [b, m](QMenu& menu) {
                                      if (b && m) DeviceMenus::fillOutputDeviceMenu(menu, b, m);
                                  },
                                  {}},
                                 area);
    m_channelMenu = new FieldMenu(
        {[b, m] { return b && m ? DeviceMenus::outputChannelTitle(*b, *m) : QString(); },
         {},
         absent,
         [b, m](QMenu& menu) {
             if (b && m) DeviceMenus::fillOutputChannelMenu(menu, b, m);
         },
         {}},
        area);
    // The name is looked up by UID, as a missing device is not there to be asked. An empty text
    // means there is nothing to warn about.
    m_deviceMenu->setWarning([b, m] {
        if (!b || !m || !b->deviceMissing()) return QString();
        return DeviceMenus::missingHelp(m->deviceName(b->deviceUID()), true);
    });
    layout->addWidget(m_deviceMenu);
    layout->addWidget(m_channelMenu);

    // Copies the picker pointers. The direct connections below have `area` as their context, and
    // `area` also owns the pickers, so they end together.
    auto refresh = [menus = QList<FieldMenu*>{m_deviceMenu, m_channelMenu}] {
        for (FieldMenu* f : menus) f->refresh();
    };
    // Both pickers are refreshed on every one of these changes: a new device alters the channel
    // title too, and the model's device list can change while the bus stays as it was.
    onChange(m_bus.data(), Param::Id::busDevice, area, refresh);
    onChange(m_bus.data(), Param::Id::busChannels, area, refresh);
    connect(m_bus, &BusModel::deviceMissingChanged, area, refresh);
    if (model) connect(model, &MixerModel::devicesChanged, area, refresh);
    return area;
}

QWidget* BusView::makeVirtualTarget(MixerModel* model) {
    auto* area = new QWidget(this);
    auto* layout = stack(new QVBoxLayout(area), 4);
    QPointer<MixerModel> m(model);
    // There is nothing to choose here. The field's one live state is whether the driver's
    // connections can be reached, which is also false once the model is gone.
    m_virtualField = new SourceField(
        QStringLiteral("mic.badge.plus"),
        m_bus->index() == 3 ? QStringLiteral("Output B1") : QStringLiteral("Output B2"),
        [m] { return m && m->driverTapsReachable(); }, 4, area);
    layout->addWidget(m_virtualField);
    layout->addWidget(makeHint(QStringLiteral("Mikrofonként\nválasztható"), area));
    if (model)
        connect(model, &MixerModel::driverTapsReachableChanged, m_virtualField,
                &SourceField::refresh);
    return area;
}

QWidget* BusView::makeSwitches() {
    auto* switches = new QWidget(this);
    auto* layout = stack(new QHBoxLayout(switches), 4);
    BusModel* b = m_bus.data();
    m_monoChip = boundChip({caption(Param::Id::busMono), Theme::mono(), std::nullopt, kChipHeight,
                            QStringLiteral("Mono kimenet")},
                           b, Param::Id::busMono, switches);
    m_muteChip = boundChip({caption(Param::Id::busMute), Theme::mute(), kSmallChip, kChipHeight,
                            QStringLiteral("Busz némítása")},
                           b, Param::Id::busMute, switches);
    layout->addWidget(m_monoChip);
    layout->addWidget(m_muteChip);
    return switches;
}

QWidget* BusView::makeLimiter(MixerModel* model) {
    auto* area = new QWidget(this);
    auto* layout = stack(new QHBoxLayout(area), 4);
    BusModel* b = m_bus.data();
    // limiterHelp() can be called this early, before the chip exists, because it reads just m_bus
    // and m_model, which the constructor's initializer list has set.
    m_limiterChip = boundChip({caption(Param::Id::busLimiter), Theme::busColor(b->index()),
                               kLimiterChip, kChipHeight, limiterHelp()},
                              b, Param::Id::busLimiter, area);
    Knob::Params params = knobParams(Param::Id::busCeiling, Theme::busColor(b->index()),
                                     kCeilingKnob, false, ceilingText);
    // The knob draws the bare number from ceilingText(); the spoken form is worded separately.
    params.spoken = [](float v) { return spokenDb(v); };
    m_ceilingKnob = boundKnob(std::move(params), b, Param::Id::busCeiling, area);
    m_limiterDot = new ReductionDot(model ? model->meters() : nullptr, b->index(), area,
                                    ReductionDot::Source::busLimiter);
    layout->addWidget(m_limiterChip, 0, Qt::AlignVCenter);
    layout->addWidget(m_ceilingKnob, 1, Qt::AlignHCenter);
    layout->addWidget(m_limiterDot, 0, Qt::AlignTop);
    // The tooltip contains a delay that depends on the bus's latency and the sample rate, so it is
    // composed again when the limiter is switched and when the model's status changes.
    auto retell = [this] { m_limiterChip->setToolTip(limiterHelp()); };
    onChange(b, Param::Id::busLimiter, area, retell);
    if (model) connect(model, &MixerModel::statusChanged, area, retell);
    return area;
}

// The sentence about the delay is added only if it can be worked out. Without a bus, a latency, a
// model or a sample rate the general text stands alone.
QString BusView::limiterHelp() const {
    QString help = QStringLiteral(
        "Limiter: a busz valódi csúcsértéke (a minták közötti csúcsokkal együtt) nem lépi túl a "
        "plafont, így a kimenet sosem torzul. A plafon −12 és 0 dBTP között állítható. Szól "
        "közben is kapcsolható: 5 ms alatt úszik át, nem kattan.");
    const uint32_t frames = m_bus ? m_bus->latencyFrames() : 0;
    if (frames == 0 || !m_model) return help;
    const double rate = m_model->status().report.sampleRate;
    // Written as a negation so that NaN is turned away along with zero and negative rates before
    // the division.
    if (!(rate > 0)) return help;
    // Frames become milliseconds with one decimal: 240 frames at 48000 Hz give 240 × 1000 / 48000
    // = 5.0.
    return help + QStringLiteral(" Bekapcsolva ezt a buszt %1 ms-mal (%2 mintával) késlelteti.")
                      .arg(double(frames) * 1000.0 / rate, 0, 'f', 1)
                      .arg(frames);
}
