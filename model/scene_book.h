// Named copies of the whole mixer state ("Beszélgetés", "Zene", "Játék"),
// kept beside the mixer state in the user's preferences, one JSON document
// each. Loading applies a scene as one change: every value at once, one save,
// and a rebuild only when the routing differs. Devices are named by UID, so a
// scene naming a missing device loads like a restored state does.
// All members are [main].
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>

class MixerModel;

// A scene operation refused, with the user's message.
class SceneError : public std::exception {
public:
    explicit SceneError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

class SceneBook : public QObject {
    Q_OBJECT
public:
    // The preferences group holding one document per scene.
    static constexpr const char* kGroup = "Korbelin.Scenes.v1";
    static constexpr int kMaxNameLength = 64;

    explicit SceneBook(MixerModel& model, QObject* parent = nullptr);

    // Readable scenes, sorted case-insensitively. An unreadable one is left
    // out and reported once through the model's message.
    QStringList names();
    bool contains(const QString& name);

    // Stores the current state under name, replacing a scene of that name.
    // Throws SceneError for an empty or overlong name.
    void save(const QString& name);
    // Load, remove and rename find a scene by its exact name or, failing
    // that, by the only name equal to it but for case.
    // Applies the scene. Throws SceneError when there is none by that name or
    // it cannot be read; nothing changes then.
    void load(const QString& name);
    // Throws SceneError when there is none by that name.
    void remove(const QString& name);
    // Throws SceneError when from is missing, to is not a valid name or
    // another scene already has it.
    void rename(const QString& from, const QString& to);

    // [any] The name as stored: surrounding white space dropped.
    static QString cleanName(const QString& name);

Q_SIGNALS:
    // The list of names changed (saved, removed, renamed).
    void scenesChanged();

private:
    QString validName(const QString& name) const;
    // The stored name meant: the exact one, else the only one equal but for
    // case; the cleaned name when there is neither.
    QString resolve(const QString& name) const;
    void reportUnreadable(const QString& name);

    MixerModel& m_model;
    QSet<QString> m_reported; // unreadable scenes already told about
};
