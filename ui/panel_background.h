// The frame every panel sits on: a rounded rectangle with a top-to-bottom
// gradient, a hairline outline and, when given, an accent line along the
// top. Content is laid out on it by the panel itself, which also supplies
// its own padding.
// All members are [main] unless marked otherwise.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class PanelBackground : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 10;
    static constexpr qreal kAccentInset = 14;
    static constexpr qreal kAccentHeight = 2;

    // [main]
    explicit PanelBackground(std::optional<QColor> accent, QWidget* parent = nullptr);
    const std::optional<QColor>& accent() const { return m_accent; }

protected:
    // Outline and accent line lie in the padding no content reaches, so
    // they are drawn together with the background, beneath the children.
    // A repaint inside the panel's body, where no outline or corner lies
    // (a meter's, say), fills only its rectangle with the gradient.
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> m_accent;
};
