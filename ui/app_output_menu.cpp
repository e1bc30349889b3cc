#include "ui/app_output_menu.h"

#include "model/mixer_model.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>

namespace AppOutputMenu {

void fill(QMenu& menu, MixerModel* model) {
    menu.clear();
    menu.setToolTipsVisible(true);
    const std::vector<MixerModel::AppOutput> apps =
        model ? model->appOutputs() : std::vector<MixerModel::AppOutput>{};
    if (apps.empty()) {
        menu.addAction(QStringLiteral("Most egy alkalmazás sem ad hangot"))->setEnabled(false);
        return;
    }
    const auto targets = model->appTargets();
    const QPointer<MixerModel> m = model;
    for (const MixerModel::AppOutput& app : apps) {
        QMenu* sub = menu.addMenu(app.playing ? app.name : app.name + QStringLiteral(" (csendes)"));
        if (!app.held.isEmpty()) {
            sub->setEnabled(false);
            sub->menuAction()->setToolTip(app.held);
            continue;
        }
        auto* group = new QActionGroup(sub);
        for (const auto& [uid, name] : targets) {
            QAction* item = sub->addAction(name);
            item->setCheckable(true);
            item->setChecked(uid == app.output);
            group->addAction(item);
            const QString target = uid.isEmpty() ? QStringLiteral("default") : uid;
            QObject::connect(item, &QAction::triggered, item, [m, id = app.bundleID, target] {
                if (!m) return;
                if (const std::optional<QString> refused = m->moveApp(id, target))
                    m->setMessage(*refused);
            });
        }
    }
}

} // namespace AppOutputMenu
