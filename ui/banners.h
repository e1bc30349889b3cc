// The notices under the header that ask the user to act: a staged update,
// a driver to update or install, unreachable driver connections, a refused
// microphone, MIDI learning and the model's message, always in that order.
// Each shows while its condition holds; Escape also cancels learning.
#pragma once

#include "model/mixer_model.h"
#include "update/release_info.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QPushButton;
class QShortcut;
class QVBoxLayout;

class Banners : public QWidget {
    Q_OBJECT
public:
    struct Notice {
        QString icon;
        QColor color;
        QString text;
        QString action;
        std::function<void()> perform;
    };

    // What the notices depend on.
    struct State {
        std::optional<ReleaseInfo> readyRelease; // the updater is ready with it
        bool autoInstall = false;
        bool driverInstalled = true;
        bool driverUpdateAvailable = false;
        bool driverTapsReachable = true;
        MixerModel::MicPermission mic = MixerModel::MicPermission::authorized;
        std::optional<QString> learning; // what MIDI learning binds, as the window names it
        bool midiLinked = false;         // a linked controller is plugged in
        std::optional<QString> message;

        // [main] The model's and its updater's state now.
        static State of(MixerModel& model);
    };
    struct Actions {
        std::function<void()> restartNow;
        std::function<void()> installDriver;
        std::function<void()> openMicrophonePrivacy;
        std::function<void()> cancelLearning;
        std::function<void()> closeMessage;
    };

    // [main] `quit` asks the application to quit (after "Újraindítás most").
    Banners(MixerModel* model, std::function<void()> quit, QWidget* parent = nullptr);

    // [any] The notices `state` calls for, in their fixed order.
    static QList<Notice> notices(const State& state, const Actions& actions);

    // [main] The shown notices' texts and their buttons, in order.
    QStringList texts() const;
    QList<QPushButton*> buttons() const;

private:
    void rebuild();
    Actions actions() const;
    void cancelLearning();

    QPointer<MixerModel> m_model;
    std::function<void()> m_quit;
    QVBoxLayout* m_column = nullptr;
    QList<QWidget*> m_rows;
    QList<Notice> m_shown;
    QShortcut* m_escape = nullptr;
};
