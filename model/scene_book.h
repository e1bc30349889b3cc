// Named copies of the whole mixer state ("Beszélgetés", "Zene", "Játék"),
// kept together in one file beside the mixer state (SettingsFiles), so that
// saving the mixer does not rewrite them. Earlier versions kept them in the
// preferences; they are moved to the file once. Loading applies a scene as one change: every value
// at once, one save, and a rebuild only when the routing differs. Devices are named by UID, so a
// scene naming a missing device loads like a restored state does.
// All members are [main].
#pragma once

#include "model/mixer_limits.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

class MixerModel;

// A scene operation refused (a bad or unknown name) or failed (the scenes
// could not be written), with the user's message.
class SceneError : public std::exception {
public:
    enum class Kind { refused, failed };
    explicit SceneError(QString message, Kind kind = Kind::refused)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_kind(kind) {}
    const QString& message() const { return m_message; }
    Kind kind() const { return m_kind; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    Kind m_kind;
};

class SceneBook : public QObject {
    Q_OBJECT
public:
    // The preferences group where earlier versions kept one document per
    // scene.
    static constexpr const char* kGroup = "Korbelin.Scenes.v1";
    static constexpr int kMaxNameLength = MixerLimits::nameLength;

    explicit SceneBook(MixerModel& model, QObject* parent = nullptr);

    // Readable scenes, sorted case-insensitively. An unreadable one is left
    // out and reported once through the model's message.
    QStringList names();
    bool contains(const QString& name);

    // Save, remove and rename write the scenes file before they answer; when
    // that fails they throw SceneError (failed) and nothing changes.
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
    QString resolve(const QString& name);
    void reportUnreadable(const QString& name);
    // Reads the scenes file (or moves the preferences' scenes into it) on
    // first use.
    void ensureLoaded();
    void moveFromPreferences();
    // Tries again to keep aside the file that could not be read, and lifts
    // the block when that succeeds.
    void keepUnkept();
    // Writes scenes as the whole file and then takes them as the book's.
    void commit(QJsonObject scenes);

    MixerModel& m_model;
    QSet<QString> m_reported; // unreadable scenes already told about
    bool m_loaded = false;
    QJsonObject m_scenes; // name → document; unreadable ones kept as they were
    // The file could not be read and no copy of it could be kept: writing
    // would destroy it, so changes are refused with this reason.
    std::optional<QString> m_blocked;
    std::optional<QByteArray> m_unkept; // the unreadable file's bytes, not yet kept aside
    bool m_legacyLeft = false;          // the preferences still hold moved scenes
};
