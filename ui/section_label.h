// A small capitals heading: 10 pt semibold with wide letter spacing.
// All members are [main] unless marked otherwise.
#pragma once

#include <QColor>
#include <QWidget>

class SectionLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kTracking = 1.4;

    // [main] `title` is passed already in capitals.
    SectionLabel(QString title, QColor color, QWidget* parent = nullptr);
    const QString& title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title;
    QColor m_color;
};
