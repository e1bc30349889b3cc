// The fixed, read-only source or target of a virtual strip or bus: an icon
// and a device name on a recessed field, with a two-line hint below.
// All members are [main] unless marked otherwise.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

class SourceField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr qreal kPadding = 7;
    static constexpr qreal kRadius = 6;

    // [main] `reachable` says whether the device can be used now (text
    // colour, else faint); `iconSpacing` is the gap between icon and text.
    SourceField(QString icon, QString text, std::function<bool()> reachable, qreal iconSpacing,
                QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    bool isReachable() const { return m_reachable && m_reachable(); }
    // [main] Repaints after the reachability changed.
    void refresh() { update(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_icon;
    QString m_text;
    std::function<bool()> m_reachable;
    qreal m_iconSpacing;
};

// [main] A hint of at most two lines in 9 pt `Theme.faint`, 24 pt high, the
// text at the top left.
QLabel* makeHint(const QString& text, QWidget* parent = nullptr);
