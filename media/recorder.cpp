#include "media/recorder.h"

#include "audio/ca/audio_error.h"
#include "media/system_error_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

namespace {

constexpr int kDrainMs = 50;

// name itself, or when a file of that name exists (two recordings within one
// second), "name (2).ext", "name (3).ext" and so on: a finished recording is
// never overwritten.
QString unusedPath(const QDir& folder, const QString& name) {
    QString path = folder.filePath(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot));
    return path;
}

} // namespace

Recorder::Recorder(kr_engine* engine) : m_engine(engine) {}

Recorder::~Recorder() {
    stop();
}

QString Recorder::defaultFolder() {
    const QStringList music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation);
    const QString base = music.isEmpty() ? QDir::homePath() : music.first();
    return QDir(base).filePath(QStringLiteral("Korbelin"));
}

QString Recorder::fileName(const QString& label, RecordFormat format) {
    // The label names a bus; a separator in it must not lead into another folder.
    QString safeLabel = label;
    safeLabel.replace(QLatin1Char('/'), QLatin1Char('_')).remove(QChar(0));
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    return QStringLiteral("Korbelin ") + safeLabel + QLatin1Char(' ') + stamp + QLatin1Char('.') +
           fileExtension(format);
}

QString Recorder::start(int source, RecordFormat format, double sampleRate, const QString& folder,
                        const QString& label) {
    stop();
    std::error_code failed;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), failed);
    if (failed)
        throw CA::AudioError(QStringLiteral("A mappa nem hozható létre: ") + folder, failed.value(),
                             systemErrorText(failed.value()));
    const QString path = unusedPath(QDir(folder), fileName(label, format));
    try {
        m_file = std::make_unique<AudioFileWriter>(path, format, sampleRate);
    } catch (...) {
        // The name was free: what is there is this start's unfinished file.
        QFile::remove(path);
        throw;
    }
    m_url = path;
    m_sampleRate = sampleRate;
    {
        std::lock_guard guard(m_lock);
        m_frames = 0;
        m_writeError.reset();
    }
    // Stale frames go while capture is off; then the new source starts clean.
    kr_rec_set_enabled(m_engine, 0);
    kr_rec_reset(m_engine);
    kr_rec_set_source(m_engine, static_cast<uint32_t>(source));
    kr_rec_set_enabled(m_engine, 1);
    m_timer = std::make_unique<QueueTimer>(m_queue, kDrainMs, kDrainMs, [this] { drain(); });
    return path;
}

std::optional<QString> Recorder::stop() {
    if (!m_file) return std::nullopt;
    kr_rec_set_enabled(m_engine, 0);
    m_timer.reset();
    m_queue.sync([this] {
        drain();
        const bool closed = m_file->close();
        std::lock_guard guard(m_lock);
        if (!closed && !m_writeError) m_writeError = m_file->error();
        m_frames = m_file->frames();
        m_file.reset();
    });
    return m_url;
}

int64_t Recorder::frames() const {
    std::lock_guard guard(m_lock);
    return m_frames;
}

std::optional<QString> Recorder::writeError() const {
    std::lock_guard guard(m_lock);
    return m_writeError;
}

// The ring is emptied even once writing has failed, so that the engine does
// not count the frames as dropped; they are not counted as recorded either.
// A flush at the end of every drain brings a failing disk to light within
// one drain.
void Recorder::drain() {
    if (!m_file) return;
    bool written = true;
    for (;;) {
        const uint32_t got = kr_rec_read(m_engine, m_buffer.data(), KR_CHUNK);
        if (got == 0) break;
        written = m_file->write(m_buffer.data(), static_cast<int>(got)) && written;
    }
    written = m_file->flush() && written;
    std::lock_guard guard(m_lock);
    if (!written && !m_writeError) m_writeError = m_file->error();
    m_frames = m_file->frames();
}
