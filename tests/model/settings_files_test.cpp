// Saved files that are not files: a FIFO, a link to a device, a folder and
// a file far larger than any document, in place of the mixer state and the
// scenes. None is waited on or read without end; each is told, and a save
// replaces only what holds nothing to lose.
#include "tests/media/file_size_limit.h"
#include "tests/model/model_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Should opening a FIFO wait for a writer after all, this plays the writer
// once the ceiling has passed: the test then fails instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(const QString& fifo)
        : m_path(QFile::encodeName(fifo)), m_thread([this] { watch(); }) {}
    ~FifoWatchdog() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    // Whether something waited on the FIFO until the watchdog let it go.
    bool fired() const { return m_fired; }
    void done() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_done; })) return;
        m_fired = true;
        // Until the reader is through: it may open, read and open again.
        while (!m_done) {
            lock.unlock();
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lock.lock();
        }
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

struct Kind {
    const char* what;
    std::function<bool(const QString&)> make; // puts it at the path
    const char* reason;                       // part of the message
    bool replaceable;                         // holds nothing to lose: the next save replaces it
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path), 0600) == 0; },
         "csővezeték", true},
        {"link to /dev/zero",
         [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); },
         "eszköz", false},
        {"folder", [](const QString& path) { return QDir().mkpath(path); }, "mappa", false},
        {"file larger than any document",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) &&
                    file.resize(SettingsFiles::kMaxDocumentBytes + 1);
         },
         "16 MiB", false},
    };
    return all;
}

class SettingsFilesTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        QDir().mkpath(SettingsFiles::folder());
    }
    void TearDown() override {
        ModelTest::TearDown();
        removeAll();
    }
    static void removeAll() {
        for (const QString& path : {SettingsFiles::mixerStatePath(), SettingsFiles::scenesPath()}) {
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    // What sits at path: "fifo", "link", "folder", "file" or "none".
    static std::string what(const QString& path) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return "none";
        if (S_ISLNK(info.st_mode)) return "link";
        if (S_ISFIFO(info.st_mode)) return "fifo";
        if (S_ISDIR(info.st_mode)) return "folder";
        if (S_ISREG(info.st_mode)) return "file";
        return "other";
    }
};

TEST_F(SettingsFilesTest, OnlyRegularFilesAreRead) {
    const QString path = SettingsFiles::folder() + QStringLiteral("/probe.json");
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.what);
        QFile::remove(path);
        QDir(path).removeRecursively();
        ASSERT_TRUE(kind.make(path));
        QString error;
        std::optional<QByteArray> bytes;
        {
            FifoWatchdog watchdog(path);
            bytes = SettingsFiles::read(path, &error);
            watchdog.done();
            EXPECT_FALSE(watchdog.fired()) << "waited for a writer";
        }
        EXPECT_FALSE(bytes) << bytes->size() << " bytes";
        EXPECT_TRUE(error.contains(QString::fromUtf8(kind.reason))) << error.toStdString();
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    QFile::remove(path);
    QDir(path).removeRecursively();

    // A link to a document is read through.
    const QString document = SettingsFiles::folder() + QStringLiteral("/elsewhere.json");
    {
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    ASSERT_TRUE(QFile::link(document, path));
    EXPECT_EQ(SettingsFiles::read(path), QByteArray("{}"));
    // And written through, as before.
    EXPECT_TRUE(SettingsFiles::write(path, "[]"));
    EXPECT_EQ(what(path), "link");
    EXPECT_EQ(SettingsFiles::read(document), QByteArray("[]"));
    QFile::remove(path);
    QFile::remove(document);
}

TEST_F(SettingsFilesTest, MixerStartsWithDefaultsWhateverStandsInItsPlace) {
    const QString path = SettingsFiles::mixerStatePath();
    const MixerState defaults = MixerModel(false).currentState();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.what);
        removeAll();
        ASSERT_TRUE(kind.make(path));
        const std::string before = what(path);
        const qint64 size = QFileInfo(path).size();
        {
            FifoWatchdog watchdog(path);
            makeModel(false);
            watchdog.done();
            ASSERT_FALSE(watchdog.fired()) << "the start waited for a writer";
        }
        MixerModel& m = *m_model;
        EXPECT_TRUE(m.currentState() == defaults);
        ASSERT_TRUE(m.message());
        EXPECT_TRUE(m.message()->contains(QStringLiteral("nem olvasható")))
            << m.message()->toStdString();
        EXPECT_TRUE(m.message()->contains(QString::fromUtf8(kind.reason)))
            << m.message()->toStdString();

        m.strips()[1]->setName(QStringLiteral("Gitár"));
        const bool saved = m.saveNow();
        EXPECT_EQ(saved, kind.replaceable);
        if (kind.replaceable) {
            EXPECT_EQ(what(path), "file");
            EXPECT_EQ(decodeMixerState(*loadStoredMixerState())->strips[1].name,
                      QStringLiteral("Gitár"));
        } else {
            EXPECT_EQ(what(path), before);
            EXPECT_EQ(QFileInfo(path).size(), size);
            EXPECT_TRUE(
                m.message()->startsWith(QStringLiteral("A beállítások mentése nem sikerült")))
                << m.message()->toStdString();
            EXPECT_TRUE(m.message()->contains(QString::fromUtf8(kind.reason)))
                << m.message()->toStdString();
        }
        m_model.reset();
    }
    // The device behind the link is untouched.
    EXPECT_TRUE(QFileInfo(QStringLiteral("/dev/zero")).exists());
    struct stat info {};
    ASSERT_EQ(::stat("/dev/zero", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(SettingsFilesTest, ScenesAreEmptyWhateverStandsInTheirPlace) {
    const QString path = SettingsFiles::scenesPath();
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.what);
        removeAll();
        MixerModel& m = makeModel(false);
        ASSERT_TRUE(kind.make(path));
        const std::string before = what(path);
        SceneBook book(m);
        {
            FifoWatchdog watchdog(path);
            EXPECT_TRUE(book.names().isEmpty());
            watchdog.done();
            ASSERT_FALSE(watchdog.fired()) << "the scenes waited for a writer";
        }
        ASSERT_TRUE(m.message());
        EXPECT_TRUE(m.message()->contains(QString::fromUtf8(kind.reason)))
            << m.message()->toStdString();

        if (kind.replaceable) {
            book.save(QStringLiteral("Zene"));
            EXPECT_EQ(what(path), "file");
            EXPECT_EQ(book.names(), QStringList{QStringLiteral("Zene")});
        } else {
            EXPECT_THROW(book.save(QStringLiteral("Zene")), SceneError);
            EXPECT_EQ(what(path), before);
        }
        m_model.reset();
    }
}

// A disk too full for the copy of a damaged scenes file: the scenes are not
// saved over it, and are once the copy could be made.
TEST_F(SettingsFilesTest, DamagedScenesAreKeptBeforeTheyAreOverwritten) {
    const QByteArray damaged = "{\"Zene\": " + QByteArray(40000, ' ') + "[";
    ASSERT_TRUE(SettingsFiles::write(SettingsFiles::scenesPath(), damaged));
    MixerModel& m = makeModel(false);
    SceneBook book(m);
    std::optional<FileSizeLimit> full(std::in_place, 20000);
    ASSERT_TRUE(full->set());
    EXPECT_TRUE(book.names().isEmpty());
    ASSERT_TRUE(m.message());
    EXPECT_TRUE(m.message()->contains(QStringLiteral("félre sem tehető")))
        << m.message()->toStdString();
    EXPECT_THROW(book.save(QStringLiteral("Beszélgetés")), SceneError);
    EXPECT_EQ(SettingsFiles::read(SettingsFiles::scenesPath()), damaged);
    EXPECT_TRUE(rejectedCopies().isEmpty());

    full.reset();
    book.save(QStringLiteral("Beszélgetés"));
    EXPECT_EQ(book.names(), QStringList{QStringLiteral("Beszélgetés")});
    const QStringList copies = rejectedCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(SettingsFiles::read(copies[0]), damaged);
    EXPECT_TRUE(m.message()->contains(copies[0])) << m.message()->toStdString();
}

} // namespace
