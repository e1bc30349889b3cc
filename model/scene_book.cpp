/*
 * Stores named mixer states as one JSON object and applies, replaces, renames or removes them. The
 * file is read on first use, since the public operations reach ensureLoaded directly or through
 * resolve before they touch m_scenes. Each change is made on a copy and handed to commit, which
 * writes the file first and adopts the copy only when that succeeded. While m_blocked is set,
 * commit refuses to write, so a file that could neither be read nor set aside is not overwritten.
 */
#include "model/scene_book.h"

#include "model/mixer_model.h"
#include "model/mixer_state.h"
#include "model/settings_files.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSettings>
#include <QUrl>
#include <algorithm>

namespace {

// Returned by value although QSettings cannot be copied: the object is constructed directly in the
// caller's variable.
QSettings preferences() {
    return QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
}

// Earlier versions kept each scene under its percent-encoded name, because
// QSettings reads "/" and "\" as group separators.
QString nameOfKey(const QString& key) {
    // Percent-encoded text is plain ASCII, so Latin-1 loses nothing: "J%C3%A1t%C3%A9k" becomes
    // "Játék".
    return QUrl::fromPercentEncoding(key.toLatin1());
}

QString quoted(const QString& name) {
    return QStringLiteral("„") + name + QStringLiteral("”");
}

// Decoding happens at each use, not when the file is read. An unreadable value therefore stays in
// m_scenes and is written back unchanged with the others.
std::optional<MixerState> sceneState(const QJsonValue& stored) {
    if (!stored.isObject()) return std::nullopt;
    return decodeMixerState(stored.toObject());
}

} // namespace

SceneBook::SceneBook(MixerModel& model, QObject* parent) : QObject(parent), m_model(model) {}

QString SceneBook::cleanName(const QString& name) {
    return name.trimmed();
}

// Checks the cleaned name and returns it. Only names about to be stored pass through here; looking
// one up goes through resolve, so a stored name that breaks these rules can still be loaded or
// removed.
QString SceneBook::validName(const QString& name) const {
    const QString clean = cleanName(name);
    switch (MixerLimits::nameFault(clean)) {
    case MixerLimits::NameFault::empty:
        throw SceneError(QStringLiteral("A jelenet neve nem lehet üres."));
    case MixerLimits::NameFault::tooLong:
        throw SceneError(
            QStringLiteral("A jelenet neve legfeljebb %1 karakter lehet.").arg(kMaxNameLength));
    case MixerLimits::NameFault::control:
        throw SceneError(QStringLiteral("A jelenet neve nem tartalmazhat vezérlőkaraktert."));
    case MixerLimits::NameFault::none:
        break;
    }
    return clean;
}

void SceneBook::ensureLoaded() {
    if (m_loaded) return;
    // Set before the read, so a failed attempt is not repeated and its message is not shown again
    // by the next call.
    m_loaded = true;
    const QString path = SettingsFiles::scenesPath();
    QString error;
    const std::optional<QByteArray> bytes = SettingsFiles::read(path, &error);
    if (!bytes) {
        // Only a read with neither bytes nor an error leads to the preferences. After an error
        // they are left alone.
        if (error.isEmpty()) {
            moveFromPreferences();
            return;
        }
        qWarning().noquote() << "scenes file cannot be read:" << error;
        // A FIFO, device or folder holds nothing a save could lose.
        if (!SettingsFiles::holdsData(path)) {
            m_model.setMessage(
                QStringLiteral("A jelenetek nem olvashatók (%1), a jelenetlista üres.").arg(error));
            return;
        }
        // There are no bytes to put into m_unkept here, so keepUnkept has nothing to retry and
        // this block lasts as long as the object.
        m_blocked = error;
        m_model.setMessage(QStringLiteral("A jelenetek nem olvashatók (%1).").arg(error));
        return;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parse);
    // The top level must be an object: an array that parses without error is treated as damaged
    // too.
    if (parse.error == QJsonParseError::NoError && doc.isObject()) {
        m_scenes = doc.object();
        return;
    }
    // A cut or damaged file: keep it before the next save replaces it.
    qWarning().noquote() << "scenes file cannot be read:" << parse.errorString();
    const std::optional<QString> copy =
        SettingsFiles::keepRejected(QStringLiteral("Korbelin.Scenes"), *bytes, &error);
    if (!copy) {
        // The reason and the bytes are kept together: the first makes commit refuse, the second
        // lets its next call try the copy again.
        m_blocked = error;
        m_unkept = *bytes;
        m_model.setMessage(
            QStringLiteral("A jelenetek fájlja nem olvasható, és félre sem tehető (%1).")
                .arg(error));
        return;
    }
    m_model.setMessage(QStringLiteral("A jelenetek fájlja nem olvasható, a jelenetlista üres. "
                                      "Az eredeti fájl: ") +
                       *copy);
}

void SceneBook::moveFromPreferences() {
    QSettings settings = preferences();
    settings.beginGroup(QString::fromLatin1(kGroup));
    const QStringList keys = settings.childKeys();
    // Nothing to move, so no file is written until the first change.
    if (keys.isEmpty()) return;
    for (const QString& key : keys) {
        const QByteArray document = settings.value(key).toByteArray();
        const QJsonDocument doc = QJsonDocument::fromJson(document);
        // An unreadable one moves as its text, to be reported like any other.
        m_scenes.insert(nameOfKey(key), doc.isObject() ? QJsonValue(doc.object())
                                                       : QJsonValue(QString::fromUtf8(document)));
    }
    settings.endGroup();
    // Must be set before commit, which clears the old group only when it finds this flag.
    m_legacyLeft = true;
    try {
        commit(m_scenes);
    } catch (const SceneError& e) {
        // They stay in the preferences and in memory; the next change tries again.
        qWarning().noquote() << "scenes stay in the preferences:" << e.message();
    }
}

// Does nothing when no bytes are waiting, and so leaves a block from a failed read in place.
// Another failure only updates the reason.
void SceneBook::keepUnkept() {
    if (!m_unkept) return;
    QString error;
    const std::optional<QString> copy =
        SettingsFiles::keepRejected(QStringLiteral("Korbelin.Scenes"), *m_unkept, &error);
    if (!copy) {
        m_blocked = error;
        return;
    }
    // Both go together: once the copy exists, replacing the scenes file loses nothing.
    m_unkept.reset();
    m_blocked.reset();
    m_model.setMessage(
        QStringLiteral("A korábbi, nem olvasható jelenetfájl most félre lett téve: %1.")
            .arg(*copy));
}

void SceneBook::commit(QJsonObject scenes) {
    // Has to come before the test of m_blocked, because it may lift the block and let this very
    // change through.
    keepUnkept();
    if (m_blocked)
        throw SceneError(QStringLiteral("A jelenetek nem menthetők, mert a fájljuk nem "
                                        "olvasható (%1).")
                             .arg(*m_blocked),
                         SceneError::Kind::failed);
    QString error;
    if (!SettingsFiles::write(SettingsFiles::scenesPath(), QJsonDocument(scenes).toJson(), &error))
        throw SceneError(QStringLiteral("A jelenetek mentése nem sikerült: ") + error,
                         SceneError::Kind::failed);
    // Reached only after a successful write; any throw above leaves m_scenes as it was, which is
    // what lets callers promise that nothing changed.
    m_scenes = std::move(scenes);
    // The old group is removed only now that the file holds its scenes, so a failed write leaves
    // them where they were.
    if (m_legacyLeft) {
        QSettings settings = preferences();
        settings.remove(QString::fromLatin1(kGroup));
        settings.sync();
        m_legacyLeft = false;
    }
}

// The result need not be a stored name, so callers still check m_scenes. With "Zene" and "zene"
// stored, "zene" finds itself, while "ZENE" fits both and comes back unchanged, to be treated as
// missing.
QString SceneBook::resolve(const QString& name) {
    ensureLoaded();
    const QString clean = cleanName(name);
    if (m_scenes.contains(clean)) return clean;
    QString found;
    for (auto it = m_scenes.constBegin(); it != m_scenes.constEnd(); ++it) {
        if (it.key().compare(clean, Qt::CaseInsensitive) != 0) continue;
        if (!found.isEmpty()) return clean; // ambiguous: only the exact name will do
        found = it.key();
    }
    return found.isEmpty() ? clean : found;
}

void SceneBook::reportUnreadable(const QString& name) {
    // Listing the names again does not repeat the message. Saving, removing or renaming a scene
    // forgets its old name, so a later fault under it is told anew.
    if (m_reported.contains(name)) return;
    m_reported.insert(name);
    qWarning().noquote() << "scene" << name << "cannot be read; skipped";
    m_model.setMessage(QStringLiteral("A(z) ") + quoted(name) +
                       QStringLiteral(" jelenet nem olvasható, kihagyva."));
}

QStringList SceneBook::names() {
    ensureLoaded();
    QStringList result;
    for (auto it = m_scenes.constBegin(); it != m_scenes.constEnd(); ++it) {
        if (sceneState(it.value()))
            result.append(it.key());
        else
            reportUnreadable(it.key());
    }
    // Names equal but for case fall back to an exact comparison, so their order is fixed: "Zene"
    // comes before "zene".
    std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return result;
}

bool SceneBook::contains(const QString& name) {
    // True for an unreadable scene as well, although names() leaves it out.
    return m_scenes.contains(resolve(name));
}

void SceneBook::save(const QString& name) {
    // The name is used as typed, without resolve: saving "zene" beside an existing "Zene" adds a
    // second scene.
    const QString clean = validName(name);
    ensureLoaded();
    MixerState state = m_model.currentState();
    state.midi.reset(); // the controllers' mappings belong to the mixer, not to a scene
    state.loudness.reset();
    const std::optional<QJsonObject> document = mixerStateObject(state);
    if (!document)
        throw SceneError(QStringLiteral("A jelenet nem menthető: érvénytelen érték a keverőben."));
    // The edit is made on a copy, so a refused or failed commit leaves the book untouched.
    QJsonObject scenes = m_scenes;
    scenes.insert(clean, *document);
    commit(std::move(scenes));
    m_reported.remove(clean);
    Q_EMIT scenesChanged();
}

void SceneBook::load(const QString& name) {
    const QString clean = resolve(name);
    if (!m_scenes.contains(clean))
        throw SceneError(QStringLiteral("Nincs ilyen jelenet: ") + clean);
    // Decoded in full before the mixer is touched, so a missing or unreadable scene throws with
    // the current sound unchanged.
    const std::optional<MixerState> state = sceneState(m_scenes.value(clean));
    if (!state)
        throw SceneError(QStringLiteral("A(z) ") + quoted(clean) +
                         QStringLiteral(" jelenet nem olvasható."));

    // restore() writes every sound value into the engine at once and
    // schedules nothing; what is left is one save and, when the devices,
    // channels, rate or loopback differ, one debounced rebuild.
    m_model.restore(*state);
    const std::optional<RoutingPlan>& last = m_model.lastPlan();
    // The comparison has to follow restore(), since makePlan() reads the restored models. When no
    // plan has been made yet, the routing counts as changed.
    if (!last || m_model.makePlan() != *last)
        m_model.routingChanged(); // saves too
    else
        m_model.scheduleSave();
}

void SceneBook::remove(const QString& name) {
    const QString clean = resolve(name);
    if (!m_scenes.contains(clean))
        throw SceneError(QStringLiteral("Nincs ilyen jelenet: ") + clean);
    QJsonObject scenes = m_scenes;
    // The document is not decoded, so an unreadable scene can be removed too.
    scenes.remove(clean);
    commit(std::move(scenes));
    m_reported.remove(clean);
    Q_EMIT scenesChanged();
}

void SceneBook::rename(const QString& from, const QString& to) {
    const QString source = resolve(from);
    const QString target = validName(to);
    if (!m_scenes.contains(source))
        throw SceneError(QStringLiteral("Nincs ilyen jelenet: ") + source);
    // An unchanged name ends here, with no write and no signal.
    if (source == target) return;
    // Compared exactly, so a change of case alone, "zene" to "Zene", is allowed unless both are
    // already stored.
    if (m_scenes.contains(target))
        throw SceneError(QStringLiteral("Már van ilyen nevű jelenet: ") + target);
    QJsonObject scenes = m_scenes;
    // take() removes the old entry and hands over its value as it stands, so even an unreadable
    // scene keeps its content under the new name.
    scenes.insert(target, scenes.take(source));
    commit(std::move(scenes));
    m_reported.remove(source);
    Q_EMIT scenesChanged();
}
