#include "model/scene_book.h"

#include "model/mixer_model.h"
#include "model/mixer_state.h"

#include <QDebug>
#include <QSettings>
#include <QUrl>
#include <algorithm>

namespace {

QSettings preferences() {
    return QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin"));
}

// Scene names may hold "/" and "\", which QSettings reads as group
// separators; the key is the name percent-encoded.
QString keyOf(const QString& name) {
    return QString::fromLatin1(SceneBook::kGroup) + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(name));
}

QString nameOfKey(const QString& key) {
    return QUrl::fromPercentEncoding(key.toLatin1());
}

QString quoted(const QString& name) {
    return QStringLiteral("„") + name + QStringLiteral("”");
}

} // namespace

SceneBook::SceneBook(MixerModel& model, QObject* parent) : QObject(parent), m_model(model) {}

QString SceneBook::cleanName(const QString& name) {
    return name.trimmed();
}

QString SceneBook::validName(const QString& name) const {
    const QString clean = cleanName(name);
    if (clean.isEmpty()) throw SceneError(QStringLiteral("A jelenet neve nem lehet üres."));
    if (clean.size() > kMaxNameLength)
        throw SceneError(
            QStringLiteral("A jelenet neve legfeljebb %1 karakter lehet.").arg(kMaxNameLength));
    const bool control = std::any_of(clean.begin(), clean.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    if (control)
        throw SceneError(QStringLiteral("A jelenet neve nem tartalmazhat vezérlőkaraktert."));
    return clean;
}

QString SceneBook::resolve(const QString& name) const {
    const QString clean = cleanName(name);
    QSettings settings = preferences();
    if (settings.contains(keyOf(clean))) return clean;
    settings.beginGroup(QString::fromLatin1(kGroup));
    QString found;
    for (const QString& key : settings.childKeys()) {
        const QString stored = nameOfKey(key);
        if (stored.compare(clean, Qt::CaseInsensitive) != 0) continue;
        if (!found.isEmpty()) return clean; // ambiguous: only the exact name will do
        found = stored;
    }
    return found.isEmpty() ? clean : found;
}

void SceneBook::reportUnreadable(const QString& name) {
    if (m_reported.contains(name)) return;
    m_reported.insert(name);
    qWarning().noquote() << "scene" << name << "cannot be read; skipped";
    m_model.setMessage(QStringLiteral("A(z) ") + quoted(name) +
                       QStringLiteral(" jelenet nem olvasható, kihagyva."));
}

QStringList SceneBook::names() {
    QSettings settings = preferences();
    settings.beginGroup(QString::fromLatin1(kGroup));
    const QStringList keys = settings.childKeys();
    QStringList result;
    for (const QString& key : keys) {
        const QString name = nameOfKey(key);
        if (decodeMixerState(settings.value(key).toByteArray()))
            result.append(name);
        else
            reportUnreadable(name);
    }
    std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return result;
}

bool SceneBook::contains(const QString& name) {
    return preferences().contains(keyOf(resolve(name)));
}

void SceneBook::save(const QString& name) {
    const QString clean = validName(name);
    const std::optional<QByteArray> document = encodeMixerState(m_model.currentState());
    if (!document)
        throw SceneError(QStringLiteral("A jelenet nem menthető: érvénytelen érték a keverőben."));
    QSettings settings = preferences();
    settings.setValue(keyOf(clean), *document);
    settings.sync();
    m_reported.remove(clean);
    Q_EMIT scenesChanged();
}

void SceneBook::load(const QString& name) {
    const QString clean = resolve(name);
    const QVariant stored = preferences().value(keyOf(clean));
    if (!stored.isValid()) throw SceneError(QStringLiteral("Nincs ilyen jelenet: ") + clean);
    const std::optional<MixerState> state = decodeMixerState(stored.toByteArray());
    if (!state)
        throw SceneError(QStringLiteral("A(z) ") + quoted(clean) +
                         QStringLiteral(" jelenet nem olvasható."));

    // restore() writes every sound value into the engine at once and
    // schedules nothing; what is left is one save and, when the devices,
    // channels, rate or loopback differ, one debounced rebuild.
    m_model.restore(*state);
    const std::optional<RoutingPlan>& last = m_model.lastPlan();
    if (!last || m_model.makePlan() != *last)
        m_model.routingChanged(); // saves too
    else
        m_model.scheduleSave();
}

void SceneBook::remove(const QString& name) {
    const QString clean = resolve(name);
    QSettings settings = preferences();
    if (!settings.contains(keyOf(clean)))
        throw SceneError(QStringLiteral("Nincs ilyen jelenet: ") + clean);
    settings.remove(keyOf(clean));
    settings.sync();
    m_reported.remove(clean);
    Q_EMIT scenesChanged();
}

void SceneBook::rename(const QString& from, const QString& to) {
    const QString source = resolve(from);
    const QString target = validName(to);
    QSettings settings = preferences();
    const QVariant stored = settings.value(keyOf(source));
    if (!stored.isValid()) throw SceneError(QStringLiteral("Nincs ilyen jelenet: ") + source);
    if (source == target) return;
    if (settings.contains(keyOf(target)))
        throw SceneError(QStringLiteral("Már van ilyen nevű jelenet: ") + target);
    settings.setValue(keyOf(target), stored);
    settings.remove(keyOf(source));
    settings.sync();
    m_reported.remove(source);
    Q_EMIT scenesChanged();
}
