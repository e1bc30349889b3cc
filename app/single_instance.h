// One Korbelin per user. The first start holds a lock file in the user's
// runtime folder and listens on a local socket beside it; a later start
// asks it to show its window and leaves. This works without a session bus,
// which containers and minimal desktops often lack. Two starts may see
// different runtime folders (one without XDG_RUNTIME_DIR, or the folder
// given to another owner meanwhile), so the first also locks a file beside
// the saved state it writes, and names its socket there.
#pragma once

#include "model/settings_files.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { desktop, headless };
    enum class Outcome {
        first,         // this process runs the mixer
        shownOther,    // the running window was brought to the front
        otherHeadless, // a headless Korbelin runs; it has no window to show
        otherRunning,  // another one runs (told to a headless start)
        otherSilent,   // another one holds the lock but does not answer
        noLock,        // no private folder for the lock: refuse rather than run twice
    };

    // [main] `folder` holds the lock and the socket; created owner-only.
    // `stateFolder` is where the mixer saves its state.
    explicit SingleInstance(Role role, QString folder = defaultFolder(),
                            QString stateFolder = SettingsFiles::folder(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // [main] Takes the lock, or asks the process holding it. The folder must
    // be this user's own (a real folder, owner-only); when it is not, a
    // private one in the temporary folder serves, the same for every start.
    // Without any, the start is refused: never two mixers.
    Outcome claim(int answerTimeoutMs = 5000);
    // [main] The folder the lock and socket are in after claim().
    QString usedFolder() const { return m_usedFolder; }

    // [main] What the first desktop start does when another start asks.
    void setOnShow(std::function<void()> show) { m_onShow = std::move(show); }

    // [any] $XDG_RUNTIME_DIR/korbelin, else a per-user folder in /tmp.
    static QString defaultFolder();
    // [any] The one line a refused start prints, or empty for outcomes that
    // print nothing; and the process status it exits with.
    static QString refusal(Outcome outcome);
    static int exitStatus(Outcome outcome);

private:
    enum class StateLock { held, busy, unavailable };

    QString usableFolder() const;
    StateLock lockState();
    void releaseState();
    QString holderSocket() const;
    void listen();
    void answer(QLocalSocket* socket);
    Outcome ask(int answerTimeoutMs, const std::function<QString()>& socketPath);

    const Role m_role;
    const QString m_folder;
    const QString m_stateFolder;
    QString m_usedFolder;
    int m_stateLock = -1; // the kernel drops its lock with the process, however it ends
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    std::function<void()> m_onShow;
};
