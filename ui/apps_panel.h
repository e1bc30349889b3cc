// The deck's applications panel: each application that has sound now, by
// the name people see, with a picker of where it plays. The rows follow the
// model: an application that comes, goes, falls silent or is moved from
// elsewhere (the remote control, another program) shows as it is.
#pragma once

#include "model/mixer_model.h"
#include "ui/panel_background.h"
#include "ui/player_panel.h"

#include <QPointer>
#include <vector>

class FieldMenu;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class AppsPanel : public PanelBackground {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kMinimumWidth = 250;

    QSize sizeHint() const override { return {kWidth, PlayerPanel::kHeight}; }

    // [main]
    explicit AppsPanel(MixerModel* model, QWidget* parent = nullptr);

    // [main] The pickers, one per application in the model's order.
    std::vector<FieldMenu*> pickers() const;
    // [main] The line shown while no application has sound.
    QLabel* emptyLine() const { return m_empty; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QWidget* line = nullptr;
        QLabel* name = nullptr;
        FieldMenu* picker = nullptr;
    };
    void refresh();
    void rebuild();
    void showRow(size_t index);

    QPointer<MixerModel> m_model;
    std::vector<MixerModel::AppOutput> m_apps; // what the rows show
    std::vector<Row> m_rows;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_lines = nullptr;
    QLabel* m_empty = nullptr;
};
