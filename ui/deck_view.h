// The band along the bottom of the window: the recorder, the applications
// and where they play, then the player.
#pragma once

#include <QWidget>

class AppsPanel;
class MixerModel;
class PlayerPanel;
class RecorderPanel;
class StripModel;

class DeckView : public QWidget {
    Q_OBJECT
public:
    // [main] `strip` is the player strip.
    DeckView(MixerModel* model, StripModel* strip, QWidget* parent = nullptr);

    RecorderPanel* recorder() const { return m_recorder; }
    AppsPanel* apps() const { return m_apps; }
    PlayerPanel* player() const { return m_player; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    RecorderPanel* m_recorder = nullptr;
    AppsPanel* m_apps = nullptr;
    PlayerPanel* m_player = nullptr;
};
