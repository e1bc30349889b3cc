// The player's position: elapsed time, a bar that can be scrubbed, and the
// length. While the bar is dragged the display follows the pointer and the
// player is left alone; the release seeks once.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class MeterModel;
class MixerModel;
class QLabel;

// The bar itself: a track and the played part, 16 pt high.
class PositionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 16;
    static constexpr qreal kTrack = 5;

    // [main]
    PositionBar(MixerModel* model, QWidget* parent = nullptr);

    // [main] The drag's position in seconds while one runs.
    const std::optional<double>& scrub() const { return m_scrub; }
    // [main] The time shown: the scrub position while dragging, else the
    // player's position.
    double shownSeconds() const;
    // [main] The played fraction drawn, 0…1.
    double fraction() const;

Q_SIGNALS:
    void scrubChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    double duration() const;
    void scrubTo(qreal x);

    QPointer<MixerModel> m_model;
    std::optional<double> m_scrub;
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
