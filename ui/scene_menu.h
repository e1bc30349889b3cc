// The "Jelenetek" menu: save the mixer as a named scene, load one, rename or
// delete one. Built afresh each time its menu opens, so the list is the
// scene book's as it is then. A refused operation puts its message into the
// mixer model's message, where the window shows it.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class MixerModel;
class QMenu;
class QWidget;
class SceneBook;

struct SceneMenu {
    // Asks the user for a name (title, prompt, initial text); nothing when
    // cancelled. Defaults to a QInputDialog.
    using AskName = std::function<std::optional<QString>(
        const QString& title, const QString& prompt, const QString& initial)>;
    // Asks the user to confirm a deletion of the named scene.
    using Confirm = std::function<bool(const QString& scene)>;

    QPointer<SceneBook> book;
    QPointer<MixerModel> model;
    AskName askName;
    Confirm confirm;
    QWidget* dialogParent = nullptr;

    // [main] Fills `menu` with the save item, the scenes (a click loads) and,
    // when `editing`, the rename and delete submenus. Without `editing` only
    // the scene list (the tray's form).
    void fill(QMenu& menu, bool editing) const;

    // [main] The operations the items run; each reports a refusal through
    // the model's message.
    void saveAs() const;
    void load(const QString& name) const;
    void rename(const QString& name) const;
    void remove(const QString& name) const;

private:
    std::optional<QString> ask(const QString& title, const QString& prompt,
                               const QString& initial) const;
    void attempt(const std::function<void()>& operation) const;
};
