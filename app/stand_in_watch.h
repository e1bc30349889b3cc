// While the stand-in audio system runs because no PipeWire server answered
// at start, looks every two seconds whether one answers now, and says so once
// the application may restart onto it (mayRestart: not while recording).
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class StandInWatch : public QObject {
    Q_OBJECT
public:
    // [main] Watches only while the stand-in runs; otherwise never fires.
    explicit StandInWatch(std::function<bool()> mayRestart, QObject* parent = nullptr);

Q_SIGNALS:
    // Once: PipeWire answers and nothing holds the restart back.
    void serverAppeared();

private:
    void look();

    std::function<bool()> m_mayRestart;
    QTimer m_timer;
};
