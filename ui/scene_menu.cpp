/*
 * Fills a menu with the scene actions and runs them on the scene book. An operation first gathers
 * what it needs, from a dialog or from the askName and confirm callbacks, and then goes through
 * attempt(), which checks the book and turns a SceneError into the model's message.
 */
#include "ui/scene_menu.h"

#include "model/mixer_model.h"
#include "model/scene_book.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

void SceneMenu::fill(QMenu& menu, bool editing) const {
    const QStringList names = book ? book->names() : QStringList();
    if (editing) {
        // The actions copy the whole struct, so they work after the one that filled the menu is
        // gone. The copied QPointers still turn null with their objects; dialogParent has no such
        // guard and must outlive the actions.
        menu.addAction(QStringLiteral("Jelenet mentése…"), [self = *this] { self.saveAs(); })
            ->setEnabled(book != nullptr);
        menu.addSeparator();
    }
    if (names.isEmpty()) {
        menu.addAction(QStringLiteral("Nincs mentett jelenet"))->setEnabled(false);
    }
    for (const QString& name : names)
        menu.addAction(name, [self = *this, name] { self.load(name); });
    if (!editing || names.isEmpty()) return;

    menu.addSeparator();
    QMenu* renames = menu.addMenu(QStringLiteral("Jelenet átnevezése"));
    QMenu* removals = menu.addMenu(QStringLiteral("Jelenet törlése"));
    for (const QString& name : names) {
        renames->addAction(name, [self = *this, name] { self.rename(name); });
        removals->addAction(name, [self = *this, name] { self.remove(name); });
    }
}

void SceneMenu::saveAs() const {
    const std::optional<QString> name =
        ask(QStringLiteral("Jelenet mentése"), QStringLiteral("A jelenet neve:"), QString());
    if (name) attempt([&] { book->save(*name); });
}

void SceneMenu::load(const QString& name) const {
    attempt([&] { book->load(name); });
}

void SceneMenu::rename(const QString& name) const {
    const std::optional<QString> to =
        ask(QStringLiteral("Jelenet átnevezése"), QStringLiteral("„%1” új neve:").arg(name), name);
    // An unchanged name is treated like a cancel, so the book is not asked to rename a scene to
    // itself.
    if (to && *to != name) attempt([&] { book->rename(name, *to); });
}

void SceneMenu::remove(const QString& name) const {
    const bool sure =
        confirm ? confirm(name)
                : QMessageBox::question(dialogParent, QStringLiteral("Jelenet törlése"),
                                        QStringLiteral("Törlöd a(z) „%1” jelenetet?").arg(name)) ==
                      QMessageBox::Yes;
    if (sure) attempt([&] { book->remove(name); });
}

std::optional<QString> SceneMenu::ask(const QString& title, const QString& prompt,
                                      const QString& initial) const {
    if (askName) return askName(title, prompt, initial);
    bool ok = false;
    const QString text =
        QInputDialog::getText(dialogParent, title, prompt, QLineEdit::Normal, initial, &ok);
    // A cancelled dialog also returns an empty string; only ok tells it from an empty name that
    // was accepted.
    if (!ok) return std::nullopt;
    return text;
}

void SceneMenu::attempt(const std::function<void()>& operation) const {
    // Tested after the dialogs have closed, so a book deleted while one was open is noticed before
    // the operation dereferences it.
    if (!book) return;
    try {
        operation();
    } catch (const SceneError& error) {
        if (model) model->setMessage(error.message());
    }
}
