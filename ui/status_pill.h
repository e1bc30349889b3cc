// The engine's status in the header: a glowing dot, the status text and,
// while running, the CPU load. Shows the model's status unless a fixed one
// is given (the snapshot's made-up engine).
#pragma once

#include "model/engine_status.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <optional>

class MeterModel;
class MixerModel;

// [any] "Fut · 48000 Hz · 256 minta (5.3 ms)", the failure message, or
// "Leállítva".
QString statusText(const EngineStatus& status);
// [any] While running "Csatlakoztatva: " and the connected devices; otherwise
// the status text.
QString statusHelp(const EngineStatus& status);
// [any] "CPU 13%" for 0.125: the load in percent, halves away from zero.
QString cpuText(float load);

// The CPU load in the monospaced face, following the meter model.
class CPULabel : public QLabel {
    Q_OBJECT
public:
    // [main]
    explicit CPULabel(MeterModel* meters, QWidget* parent = nullptr);

private:
    QPointer<MeterModel> m_meters;
};

class StatusPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;
    static constexpr int kDot = 8;

    // [main]
    explicit StatusPill(MixerModel* model, QWidget* parent = nullptr);

    // [main] What the pill shows: the fixed status when one is set, else the
    // model's.
    EngineStatus shownStatus() const;
    void setFixedStatus(std::optional<EngineStatus> status);

    QString text() const;
    CPULabel* cpuLabel() const { return m_cpu; }
    const QColor& dotColour() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;

private:
    void refresh();

    QPointer<MixerModel> m_model;
    std::optional<EngineStatus> m_fixed;
    QWidget* m_dot = nullptr;
    QLabel* m_text = nullptr;
    CPULabel* m_cpu = nullptr;
};
