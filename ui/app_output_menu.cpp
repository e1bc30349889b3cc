/*
 * Builds a menu with one submenu per application, listing the outputs it can be moved to. fill
 * rebuilds everything from the model's current lists, and a chosen item calls back into the model.
 */
#include "ui/app_output_menu.h"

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
        menu.addAction(QString::fromUtf8(kNone))->setEnabled(false);
        return;
    }
    for (const MixerModel::AppOutput& app : apps) {
        QMenu* sub = menu.addMenu(app.playing ? app.name : app.name + QStringLiteral(" (csendes)"));
        // A non-empty held text disables the submenu and becomes its tooltip, which shows only
        // because of setToolTipsVisible above.
        if (!app.held.isEmpty()) {
            sub->setEnabled(false);
            sub->menuAction()->setToolTip(app.held);
            continue;
        }
        addTargets(*sub, model, app);
    }
}

void addTargets(QMenu& menu, MixerModel* model, const MixerModel::AppOutput& app) {
    if (!model) return;
    auto* group = new QActionGroup(&menu);
    // Becomes null if the model is destroyed before an item is triggered.
    const QPointer<MixerModel> m = model;
    for (const auto& [uid, name] : model->appTargets()) {
        QAction* item = menu.addAction(name);
        item->setCheckable(true);
        // Compares the raw uid, so an empty app.output checks the empty entry, although moveApp
        // receives "default" for it.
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

QString targetName(const MixerModel& model, const MixerModel::AppOutput& app) {
    for (const auto& [uid, name] : model.appTargets())
        if (uid == app.output) return name;
    // An output the mixer does not offer (a device that went away).
    return model.deviceName(app.output);
}

} // namespace AppOutputMenu
