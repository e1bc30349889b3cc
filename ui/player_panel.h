// The player's panel in the deck: file choice and name, transport, position
// bar, the player strip's bus routes, solo, mute, volume and meter. The
// player strip has no other panel; this is its only control surface.
#pragma once

#include "model/strip_model.h"
#include "ui/binding.h"
#include "ui/panel_background.h"

#include <QAbstractButton>
#include <QPointer>
#include <functional>

class ChipToggle;
class Knob;
class LevelMeter;
class MixerModel;
class PlayerProgress;
class QLabel;
class QPushButton;
class RouteGrid;

// A transport button: a symbol on a small recessed rounded rectangle;
// disabled, it greys out and ignores clicks.
class TransportButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 30;
    static constexpr int kHeight = 24;

    // [main] `icon` is read on every paint.
    TransportButton(std::function<QString()> icon, QWidget* parent = nullptr);
    QString iconName() const { return m_icon(); }

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;

private:
    std::function<QString()> m_icon;
    FocusRing m_focusRing;
};

class PlayerPanel : public PanelBackground {
    Q_OBJECT
public:
    static constexpr int kHeight = 104;

    // [main]
    PlayerPanel(MixerModel* model, StripModel* strip, QWidget* parent = nullptr);

    QPushButton* fileButton() const { return m_open; }
    QLabel* fileName() const { return m_name; }
    TransportButton* playButton() const { return m_play; }
    TransportButton* stopButton() const { return m_stop; }
    PlayerProgress* progress() const { return m_progress; }
    RouteGrid* routeGrid() const { return m_routes; }
    ChipToggle* soloChip() const { return m_solo; }
    ChipToggle* muteChip() const { return m_mute; }
    Knob* volumeKnob() const { return m_volume; }
    LevelMeter* meter() const { return m_meter; }

private:
    QWidget* makeTransportColumn();
    QWidget* makeRoutingColumn();
    void nameControls();
    void refresh();

    QPointer<MixerModel> m_model;
    QPointer<StripModel> m_strip;
    QPushButton* m_open = nullptr;
    QLabel* m_name = nullptr;
    TransportButton* m_play = nullptr;
    TransportButton* m_stop = nullptr;
    PlayerProgress* m_progress = nullptr;
    RouteGrid* m_routes = nullptr;
    ChipToggle* m_solo = nullptr;
    ChipToggle* m_mute = nullptr;
    Knob* m_volume = nullptr;
    LevelMeter* m_meter = nullptr;
};
