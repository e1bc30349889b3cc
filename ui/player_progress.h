// The player's position: elapsed time, a bar that can be scrubbed, and the
// length. While the bar is dragged the display follows the pointer and the
// player is left alone; the release seeks once.
#pragma once

#include "ui/accessibility.h"
#include "ui/binding.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class MeterModel;
class MixerModel;
class QLabel;

// The bar itself: a track and the played part, 16 pt high. From the
// keyboard the slider keys seek at once, an arrow by kKeyStep seconds.
class PositionBar : public QWidget, public Accessibility::ValueControl {
    Q_OBJECT
public:
    static constexpr int kHeight = 16;
    static constexpr qreal kTrack = 5;
    static constexpr double kKeyStep = 5; // seconds; a fifth with the fine modifier

    // [main]
    PositionBar(MixerModel* model, QWidget* parent = nullptr);

    // [main] The drag's position in seconds while one runs.
    const std::optional<double>& scrub() const { return m_scrub; }
    // [main] The time shown: the scrub position while dragging, else the
    // player's position.
    double shownSeconds() const;
    // [main] The played fraction drawn, 0…1.
    double fraction() const;

    Reading accessibleReading() const override;
    void setAccessibleValue(double seconds) override;

Q_SIGNALS:
    void scrubChanged();

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QWidget::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    double duration() const;
    void scrubTo(qreal x);
    void seek(double seconds);

    QPointer<MixerModel> m_model;
    std::optional<double> m_scrub;
    FocusRing m_focusRing;
};

class PlayerProgress : public QWidget {
    Q_OBJECT
public:
    // [main]
    explicit PlayerProgress(MixerModel* model, QWidget* parent = nullptr);

    PositionBar* bar() const { return m_bar; }
    QLabel* positionLabel() const { return m_position; }
    QLabel* lengthLabel() const { return m_length; }

private:
    void refresh();

    QPointer<MixerModel> m_model;
    PositionBar* m_bar = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_length = nullptr;
};
