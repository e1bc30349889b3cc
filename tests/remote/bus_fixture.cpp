/*
 * Runs one private dbus-daemon for the test process and puts a new mixer on it before each test.
 * SetUpTestSuite first builds the application in a temporary home, then starts the daemon and
 * exports its address, which Qt's session bus and child programs take from the environment. SetUp
 * clears saved state and publishes model, scene book and service; TearDown takes them down again.
 * The tests reach the service through a second connection or a child program, and both paths wait
 * by turning the event loop, because the service runs on the same thread.
 */
#include "tests/remote/bus_fixture.h"
#include "model/settings_files.h"
#include "tests/child_environment.h"

#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>

namespace {

QTemporaryDir& home() {
    static QTemporaryDir dir;
    return dir;
}

QProcess*& daemon() {
    static QProcess* process = nullptr;
    return process;
}

QString& address() {
    static QString text;
    return text;
}

// The environment is set in a static initialiser ahead of the application, so paths derived from
// HOME and the XDG variables land in the temporary folder. argc and argv are static because
// QCoreApplication keeps referring to them.
QCoreApplication& app() {
    static const bool once = [] {
        const QByteArray root = home().path().toUtf8();
        qputenv("HOME", root);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_STATE_HOME", "XDG_MUSIC_DIR"}) {
            const QByteArray dir = root + '/' + name;
            QDir().mkpath(QString::fromUtf8(dir));
            qputenv(name, dir);
        }
        return true;
    }();
    (void)once;
    static int argc = 1;
    static char name[] = "korbelin_remote_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

QDBusConnection client() {
    return QDBusConnection::connectToBus(address(), QStringLiteral("korbelin-test-client"));
}

} // namespace

void BusTest::SetUpTestSuite() {
    app();
    // Fixtures derived from BusTest form suites of their own and run this again in the same
    // process; the bus is started once and shared.
    if (daemon()) return;
    // The bus must exist before anything asks Qt for the session bus.
    auto* process = new QProcess;
    process->setProcessEnvironment(childEnvironment());
    // The bus ends with this test process, however it ends.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process->start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    ASSERT_TRUE(process->waitForStarted(10000)) << "dbus-daemon is needed for these tests";
    ASSERT_TRUE(waitFor([&] { return process->canReadLine(); }))
        << "dbus-daemon printed no address";
    address() = QString::fromUtf8(process->readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address().toUtf8());
    // Stored last: a failed assertion above returns early, the pointer stays null and SetUp then
    // fails with its own message.
    daemon() = process;
}

void BusTest::TearDownTestSuite() {}

void BusTest::SetUp() {
    ASSERT_TRUE(daemon()) << "no private bus";
    null().reset();
    QSettings(QStringLiteral("Korbelin"), QStringLiteral("Korbelin")).clear();
    QFile::remove(SettingsFiles::mixerStatePath());
    QFile::remove(SettingsFiles::scenesPath());
    ASSERT_TRUE(publish());
}

void BusTest::TearDown() {
    unpublish();
    null().reset();
}

bool BusTest::publish() {
    m_model = std::make_unique<MixerModel>(true);
    m_scenes = std::make_unique<SceneBook>(*m_model);
    m_service = std::make_unique<MixerService>(*m_model, *m_scenes);
    QObject::connect(m_model.get(), &MixerModel::startAttempted, m_service.get(),
                     [this] { ++m_starts; });
    if (!waitFor([&] { return m_model->status().isRunning(); }))
        ADD_FAILURE() << "the engine did not start on the null system";
    // The start that brought the engine up is not counted, so a test can demand zero further
    // starts.
    m_starts = 0;
    QString why;
    const bool ok = m_service->publish(QDBusConnection::sessionBus(), &why);
    if (!ok) ADD_FAILURE() << why.toStdString();
    // The name is visible to other connections once the bus says so.
    waitFor([] {
        return client()
            .interface()
            ->isServiceRegistered(QString::fromLatin1(Remote::kService))
            .value();
    });
    return ok;
}

// Gives up the name first, so clients see the mixer leave, then destroys in reverse order of
// construction, since the service and the scene book were built on the model. A second call finds
// null pointers and does nothing.
void BusTest::unpublish() {
    if (m_service) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QString::fromLatin1(Remote::kService));
        bus.unregisterObject(QString::fromLatin1(Remote::kPath));
    }
    m_service.reset();
    m_scenes.reset();
    if (m_model) m_model->shutdown();
    m_model.reset();
}

QDBusMessage BusTest::call(const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(Remote::kService), QString::fromLatin1(Remote::kPath),
        QString::fromLatin1(Remote::kInterface), method);
    message.setArguments(args);
    // The call's own limit of 30 s is shorter than the 35 s wait, so a silent service yields an
    // error reply before the wait gives up.
    QDBusPendingCall pending = client().asyncCall(message, 30000);
    EXPECT_TRUE(waitFor([&] { return pending.isFinished(); }, 35000)) << method.toStdString();
    return pending.reply();
}

BusTest::Run BusTest::ctl(const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(childEnvironment());
    process.start(QStringLiteral(KORBELINCTL_PATH), args);
    Run run;
    if (!process.waitForStarted(10000)) return run;
    // The service answers on this thread, so the event loop must turn while
    // the client waits.
    waitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    // A crash gives -1, the same as a program that never started, so neither can pass for an exit
    // code.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

hal::NullSystem& BusTest::null() {
    app();
    hal::NullSystem* s = hal::NullSystem::current();
    if (!s) throw std::runtime_error("the remote tests need KORBELIN_AUDIO=null");
    return *s;
}

QString BusTest::busAddress() {
    return address();
}

QProcessEnvironment BusTest::childEnvironment() {
    QProcessEnvironment env = ::childEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address());
    return env;
}
