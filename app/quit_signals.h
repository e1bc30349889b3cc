// SIGINT, SIGTERM and SIGHUP (Ctrl+C, kill, a closed terminal or the end of
// the desktop session) turned into one queued call on the main thread, so
// each runs the normal shutdown instead of ending the process mid-write.
#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // [main] Installs the handlers; one instance per process.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // [main] False when the handlers could not be installed.
    bool installed() const { return m_installed; }
    // [main] A signal arrived (also one whose call has not run yet).
    bool received() const;
    // [main] Reads the file KORBELIN_TEST_HOLD_START names, if any, to its end
    // before the first start goes on: a test holds the start there on a pipe
    // to send it a signal that provably lands inside it.
    static void holdStartForTest();

Q_SIGNALS:
    // One of the signals arrived; later ones are folded into it.
    void quitRequested();

private:
    bool m_installed = false;
    bool m_received = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
