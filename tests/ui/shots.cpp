// Renders the controls and panels to PNG files for a person to look at:
// ui_shots <folder>.
#include "model/midi_control.h"
#include "model/mixer_model.h"
#include "model/strip_model.h"
#include "ui/banners.h"
#include "ui/bus_view.h"
#include "ui/chip_toggle.h"
#include "ui/deck_view.h"
#include "ui/fader.h"
#include "ui/field_menu.h"
#include "ui/format.h"
#include "ui/gain_fader.h"
#include "ui/header_bar.h"
#include "ui/icons.h"
#include "ui/knob.h"
#include "ui/level_meter.h"
#include "ui/menu_style.h"
#include "ui/midi_menu.h"
#include "ui/pan_slider.h"
#include "ui/panel_background.h"
#include "ui/player_panel.h"
#include "ui/recorder_panel.h"
#include "ui/route_grid.h"
#include "ui/section_label.h"
#include "ui/strip_view.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Storage behind the bound controls in controlsRow. The widgets keep references into it, so it has
// to outlive them.
struct Values {
    float gate = 2.5f, comp = 0.0f, low = 0.0f, mid = 4.5f, high = -6.0f, pan = -0.35f,
          gain = -6.0f, playerGain = 0.0f;
    bool on = true, off = false;
};

// Both functions capture `v` by reference: the control reads and writes the caller's variable
// itself, and nothing is copied.
FloatBinding bind(float& v) {
    return {[&v] { return v; }, [&v](float x) { v = x; }};
}

// Builds the sample panel without a parent; the layout it is added to takes it over, and the panel
// in turn owns everything put into its layouts.
QWidget* controlsRow(Values& v) {
    auto* panel = new PanelBackground(Theme::hardware());
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->addWidget(new SectionLabel(QStringLiteral("VEZÉRLŐK"), Theme::hardware()));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    outer->addLayout(row);
    // Values that would round to 0.0 read "ki" instead: 0.04 gives "ki", 2.5 gives "2.5".
    auto level = [](float x) {
        return x < 0.05f ? QStringLiteral("ki") : QString::asprintf("%.1f", double(x));
    };
    // The sign is always printed, so 4.5 reads "+4.5". Values near zero are caught first, as -0.03
    // would otherwise read "-0.0".
    auto eq = [](float x) {
        return std::fabs(x) < 0.05f ? QStringLiteral("0 dB")
                                    : QString::asprintf("%+.1f", double(x));
    };
    row->addWidget(new Knob(bind(v.gate), {"KAPU", 0, 10, 0, Theme::hardware(), 34, false, level}));
    row->addWidget(new Knob(bind(v.comp), {"KOMP", 0, 10, 0, Theme::hardware(), 34, false, level}));
    // With the values given, the three EQ knobs show the middle of a range around zero, a boost of
    // 4.5 and a cut of 6.
    row->addWidget(new Knob(bind(v.low), {"MÉLY", -12, 12, 0, Theme::hardware(), 28, true, eq}));
    row->addWidget(new Knob(bind(v.mid), {"KÖZÉP", -12, 12, 0, Theme::hardware(), 28, true, eq}));
    row->addWidget(new Knob(bind(v.high), {"MAGAS", -12, 12, 0, Theme::hardware(), 28, true, eq}));
    row->addWidget(new Knob(bind(v.playerGain),
                            {"HANGERŐ", -60, 12, 0, Theme::player(), 40, false,
                             [](float x) { return formatDb(x) + QStringLiteral(" dB"); }}));
    auto* fader = new Fader(bind(v.gain), Theme::hardware(), -60, 12);
    fader->setFixedHeight(200);
    fader->setLevel({0.5f, 1.2f});
    row->addWidget(fader);
    auto* meter = new LevelMeter(false);
    meter->setFixedSize(120, 10);
    meter->setLevel({0.05f, 0.9f});

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    row->addLayout(column);
    column->addWidget(new PanSlider(bind(v.pan), Theme::hardware()));
    column->addWidget(meter);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    // The chips have an empty write function: they are only drawn here, from what their getter
    // returns, and nothing clicks them.
    chips->addWidget(new ChipToggle({"MONO", Theme::mono(), {}, 22, "Mono összevonás"},
                                    [&v] { return v.off; }, {}));
    chips->addWidget(
        new ChipToggle({"S", Theme::solo(), 26, 22, "Szóló"}, [&v] { return v.on; }, {}));
    chips->addWidget(
        new ChipToggle({"M", Theme::mute(), 26, 22, "Némítás"}, [&v] { return v.on; }, {}));
    column->addLayout(chips);
    auto* disabled =
        new ChipToggle({"EREDETI NÉMÍTÁSA", Theme::mute(), {}, 24, ""}, [&v] { return v.off; }, {});
    disabled->setEnabled(false);
    column->addWidget(disabled);
    // The two fields differ in their yes/no getter, false here and true for the next one, so the
    // picture has the normal and the dimmed look together.
    column->addWidget(new FieldMenu({[] { return QStringLiteral("Beépített mikrofon"); },
                                     "mic",
                                     [] { return false; },
                                     {},
                                     {}}));
    column->addWidget(new FieldMenu(
        {[] { return QStringLiteral("Nem elérhető"); }, "waveform", [] { return true; }, {}, {}}));
    // Takes up the spare height that the 200 pixel fader gives the row, so the controls stay
    // together at the top of the column.
    column->addStretch();
    panel->setFixedWidth(640);
    return panel;
}

// Draws each icon at two sizes with its name below, seven to a row.
QImage iconSheet() {
    const QStringList names = Icons::names();
    const int cell = 56;
    const int zoom = 3;
    // Adding 6 before dividing by 7 rounds the number of rows up: 14 names need 2 rows, 15 need 3.
    QImage image(cell * 7 * zoom, cell * ((int(names.size()) + 6) / 7) * zoom,
                 QImage::Format_ARGB32);
    image.fill(Theme::bg());
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // From here on coordinates are in unscaled units of 56 per cell. The image was made `zoom`
    // times larger to match, so icons and text are drawn at the higher resolution rather than
    // enlarged afterwards.
    p.scale(zoom, zoom);
    for (int i = 0; i < names.size(); ++i) {
        // The remainder picks the column and the quotient the row: icon 9 is in column 2 of row 1,
        // so its box starts at 120, 60.
        const QRectF box((i % 7) * cell + 8, (i / 7) * cell + 4, 24, 24);
        Icons::paint(p, names[i], box, Theme::text());
        // The small copy stands 4 units to the right of the large one and, being 12 high and
        // starting 6 lower, is centred on it.
        Icons::paint(p, names[i], QRectF(box.right() + 4, box.top() + 6, 12, 12), Theme::dim());
        p.setPen(Theme::faint());
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 5));
        p.drawText(QRectF((i % 7) * cell, (i / 7) * cell + 32, cell, 20),
                   Qt::AlignHCenter | Qt::TextWordWrap, names[i]);
    }
    return image;
}

// Every strip and bus of a mixer model with some values set, in one row.
QWidget* panelsRow(MixerModel& model, QList<QWidget*>& panels) {
    // `panels` receives the views in order, strips first and then buses, without owning them. main
    // picks its pictures by these positions, so a change of order here puts the wrong panel under
    // a file name.
    QList<StripModel*> strips = model.strips();
    strips[0]->setGainDb(1.5f);
    strips[0]->setGate(2.5f);
    strips[0]->setEqMid(4.5f);
    strips[0]->setEqHigh(-6.0f);
    strips[0]->setPan(-0.35f);
    strips[0]->setSolo(true);
    // No device has this UID, so the strip shows its missing-device state. Bus 2 below gets the
    // same treatment.
    strips[1]->setDeviceUID(QStringLiteral("gone.device"));
    strips[3]->setMute(true);
    strips[6]->setLoopSource(CA::LoopSource::off());
    model.buses()[1]->setMono(true);
    model.buses()[2]->setDeviceUID(QStringLiteral("gone.output"));
    model.buses()[0]->setGainDb(-6.0f);
    QList<StereoLevel> levels;
    // One side rises while the other falls, so each strip's meter looks different: the first gets
    // 0.05 and 0.7, the last 0.35 and 0.1.
    for (int i = 0; i < 7; ++i) levels << StereoLevel{0.05f * float(i + 1), 0.7f / float(i + 1)};
    model.meters()->setStrips(levels);
    // The levels run from nothing on the third bus to above 1 on the last, so the meters are seen
    // empty, part filled and past 1.
    model.meters()->setBuses({{0.9f, 0.8f}, {0.2f, 0.25f}, {}, {0.5f, 0.5f}, {1.5f, 1.1f}});
    model.meters()->setReduction({-6.0f, 0, 0, 0, 0, 0, 0});

    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    // The views point to the model and its strips and buses, so the model has to outlive the
    // returned row.
    for (StripModel* s : strips) {
        auto* view = new StripView(s, &model);
        layout->addWidget(view);
        panels << view;
    }
    for (BusModel* b : model.buses()) {
        auto* view = new BusView(b, &model);
        layout->addWidget(view);
        panels << view;
    }
    row->setFixedHeight(760);
    return row;
}

// A failed write is only reported on stderr; the run goes on to the remaining pictures and the
// exit code does not change.
void save(const QPixmap& pixmap, const QString& path) {
    if (!pixmap.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// `panel` once per control, each time with that control focused from the
// keyboard, side by side.
QPixmap focusSheet(QWidget* panel, const QList<QWidget*>& controls) {
    // Wide enough for one copy of the panel per control: ten controls make a sheet ten panels
    // wide.
    QPixmap sheet(panel->width() * int(controls.size()), panel->height());
    sheet.fill(Theme::bg());
    QPainter p(&sheet);
    // A widget only receives the keyboard focus while its window is active, so the window is
    // activated and the events are processed before the first control is focused.
    panel->window()->activateWindow();
    QApplication::processEvents();
    for (int i = 0; i < controls.size(); ++i) {
        // Not the focus the window handed out on showing: that shows no ring.
        if (QWidget* held = QApplication::focusWidget()) held->clearFocus();
        // The reason tells the control that the focus came from the keyboard. A widget that
        // already holds the focus would get no new focus event, which is another need for the
        // clearing above.
        controls[i]->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        p.drawPixmap(i * panel->width(), 0, panel->grab());
    }
    return sheet;
}

} // namespace

// Takes the pictures one after another from shared state. Values set for one picture stay for
// those after it, so moving a step can change what later files show.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    // Declared before `window`, whose controls are bound to it, so that it is destroyed after
    // them.
    Values values;

    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Theme::bg());
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(controlsRow(values));
    window.show();
    // Lets the window be laid out and polished before it is grabbed. The same pair of calls
    // precedes the later pictures of newly shown windows.
    app.processEvents();
    save(window.grab(), folder + QStringLiteral("/controls.png"));
    iconSheet().save(folder + QStringLiteral("/icons.png"));

    // The mixer on the null audio system, its settings in a private folder.
    QTemporaryDir home;
    // The environment has to be set before the model is built, so that the model finds the private
    // folder and the null audio system from the start. `home` is declared before the model and so
    // is deleted after it.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("KORBELIN_AUDIO", "null");
    // Audio stays off, so the meters show the levels that panelsRow sets by hand.
    MixerModel model(false);
    QList<QWidget*> panels;
    QWidget mixer;
    mixer.setPalette(palette);
    mixer.setAutoFillBackground(true);
    auto* mixerLayout = new QVBoxLayout(&mixer);
    mixerLayout->setContentsMargins(0, 0, 0, 0);
    mixerLayout->addWidget(panelsRow(model, panels));
    mixer.show();
    app.processEvents();
    save(mixer.grab(), folder + QStringLiteral("/panels.png"));
    save(panels[0]->grab(), folder + QStringLiteral("/strip_hardware.png"));
    // Strips take positions 0 to 6 and buses start at 7, so 7 is A1 and 10, the fourth bus, is B1.
    save(panels[6]->grab(), folder + QStringLiteral("/strip_loopback.png"));
    save(panels[7]->grab(), folder + QStringLiteral("/bus_a1.png"));
    save(panels[10]->grab(), folder + QStringLiteral("/bus_b1.png"));
    // Strip 2 and A3 are set to devices that are not connected.
    save(panels[1]->grab(), folder + QStringLiteral("/strip_missing_device.png"));
    // Bus 2 is the one set to "gone.output": 7 + 2 = 9.
    save(panels[9]->grab(), folder + QStringLiteral("/bus_missing_device.png"));

    // The keyboard focus on each kind of control, on chips both lit and dark.
    auto* strip = static_cast<StripView*>(panels[0]);
    // The first panel is a StripView because panelsRow adds the strips first, which is what the
    // cast relies on. Its solo chip is lit, as panelsRow soloed that strip.
    save(focusSheet(strip,
                    QList<QWidget*>{strip->nameField(), strip->source().deviceMenu,
                                    strip->gateKnob(), strip->eqKnob(1), strip->panSlider(),
                                    strip->routeGrid()->chip(0), strip->routeGrid()->chip(3),
                                    strip->fader()->fader(), strip->monoChip(), strip->soloChip()}),
         folder + QStringLiteral("/focus_strip.png"));
    DeckView deck(&model, model.strips()[5]);
    // The deck is a window of its own, with its own palette and size, and must be shown before
    // focusSheet can activate it.
    deck.setPalette(palette);
    deck.resize(1000, 130);
    deck.show();
    app.processEvents();
    RecorderPanel* recorder = deck.recorder();
    save(focusSheet(recorder, {recorder->recordButton(), recorder->sourceChip(0),
                               recorder->sourceChip(1), recorder->formatMenu()}),
         folder + QStringLiteral("/focus_recorder.png"));
    PlayerPanel* player = deck.player();
    save(focusSheet(player, {player->fileButton(), player->routeGrid()->chip(0), player->soloChip(),
                             player->volumeKnob()}),
         folder + QStringLiteral("/focus_player.png"));

    // The MIDI menus in the window's dark look: a mapped fader's context menu
    // and the settings menu's MIDI submenu.
    MenuStyle::applyDarkLook(app);
    const MidiTarget gain{MidiTarget::Scope::strip, 0, QStringLiteral("gain"), {}};
    // Both mappings and the controller name are in place before the menus are filled, because each
    // menu is filled once and then pictured.
    model.midi()->map({MidiSource::Kind::cc, 0, 7}, gain);
    model.midi()->map({MidiSource::Kind::note, 9, 36},
                      {MidiTarget::Scope::strip, 0, QStringLiteral("mute"), {}});
    model.midi()->setControllers({QStringLiteral("nanoKONTROL2 MIDI 1")});
    QMenu control;
    MidiMenu::fillControl(control, model.midi(), gain);
    // popup returns at once, so the menu can be grabbed and closed from here; exec would wait for
    // somebody to choose an item.
    control.popup({0, 0});
    app.processEvents();
    save(control.grab(), folder + QStringLiteral("/midi_control_menu.png"));
    control.close();
    QMenu settings;
    MidiMenu::fillSettings(settings, &model);
    settings.popup({0, 0});
    app.processEvents();
    save(settings.grab(), folder + QStringLiteral("/midi_settings_menu.png"));
    settings.close();

    // The whole settings menu, with start at login and the applications.
    HeaderBar header(&model, SceneMenu{});
    // The header itself is not shown. It only fills the menu, with a SceneMenu on which no book or
    // model was set.
    QMenu all;
    header.fillSettingsMenu(all);
    all.popup({0, 0});
    app.processEvents();
    save(all.grab(), folder + QStringLiteral("/settings_menu.png"));
    all.close();

    // A strip whose name is longer than the strip, not being edited.
    model.strips()[0]->setName(QStringLiteral("Mikrofon a stúdió bal sarkában"));
    app.processEvents();
    // Renamed through the model after the other strip pictures were taken, so those keep the
    // original name.
    save(panels[0]->grab(), folder + QStringLiteral("/strip_long_name.png"));

    // The banner while the fader learns (no controller plugged in here), and
    // once a control bound to it.
    QWidget top;
    top.setPalette(palette);
    top.setAutoFillBackground(true);
    top.resize(900, 60);
    auto* topLayout = new QVBoxLayout(&top);
    topLayout->setContentsMargins(0, 0, 0, 10);
    topLayout->addWidget(new Banners(&model, {}));
    top.show();
    model.midi()->learn(gain);
    app.processEvents();
    save(top.grab(), folder + QStringLiteral("/banner_midi_learning.png"));
    // The message is handed over directly in place of a real controller. It carries 21 where the
    // mapping made above has 7, so what is learned differs from what was already bound.
    model.midi()->receive({{midi::Event::Kind::controlChange, 0, 21, 64}});
    app.processEvents();
    save(top.grab(), folder + QStringLiteral("/banner_midi_learned.png"));
    // Locals are destroyed in reverse order: the later windows and their views before `model`,
    // then `home`, then the first window, and `values` after it.
    return 0;
}
