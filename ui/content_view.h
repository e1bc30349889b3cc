// The whole content of the mixer window, top to bottom: header, notices,
// the three groups of panels in a scrolling area, and the deck.
#pragma once

#include "model/engine_status.h"
#include "ui/scene_menu.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class Banners;
class DeckView;
class HeaderBar;
class MixerModel;
class QScrollArea;

class ContentView : public QWidget {
    Q_OBJECT
public:
    // [main] `quit` asks the application to quit (the update banner's
    // restart); `scenes` feeds the settings menu's "Jelenetek".
    ContentView(MixerModel* model, SceneMenu scenes, std::function<void()> quit,
                QWidget* parent = nullptr);

    // [main] Shows `status` in the header instead of the model's.
    void setFixedStatus(std::optional<EngineStatus> status);

    HeaderBar* header() const { return m_header; }
    Banners* banners() const { return m_banners; }
    QScrollArea* mixerArea() const { return m_area; }
    DeckView* deck() const { return m_deck; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* makeGroups(MixerModel* model);

    HeaderBar* m_header = nullptr;
    Banners* m_banners = nullptr;
    QScrollArea* m_area = nullptr;
    DeckView* m_deck = nullptr;
};
