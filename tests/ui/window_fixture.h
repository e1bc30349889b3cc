// The window's content on the offscreen platform for the tests that drive
// it whole: shown at the window's size, and its settings menu opened with
// the mouse.
#pragma once

#include "panel_fixture.h"
#include "ui/content_view.h"
#include "ui/header_bar.h"
#include "ui/scene_menu.h"

#include <QMenu>
#include <memory>

class WindowFixture : public PanelTest {
protected:
    ContentView& window(MixerModel& m, SceneMenu scenes = {}) {
        m_view = std::make_unique<ContentView>(&m, scenes, nullptr);
        m_view->resize(1480, 900);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        return *m_view;
    }
    void TearDown() override {
        m_view.reset();
        PanelTest::TearDown();
    }

    // Clicks the settings button and triggers `path` in the menu it opens
    // ("Jelenetek" then a scene name, or a top-level item).
    void settingsItem(HeaderBar& header, const QStringList& path) {
        QTest::mouseClick(header.settingsButton(), Qt::LeftButton);
        QMenu* menu = header.openSettingsMenu();
        ASSERT_NE(menu, nullptr);
        QMenu* top = menu;
        for (const QString& text : path) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == text) found = a;
            ASSERT_NE(found, nullptr) << text.toStdString();
            if (found->menu()) {
                menu = found->menu();
                continue;
            }
            found->trigger();
        }
        top->close();
    }

    std::unique_ptr<ContentView> m_view;
};
