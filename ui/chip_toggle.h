// A flat push button that lights in its colour when on. It keeps no state:
// `isOn` is read from the caller and a click only calls `action`.
// All members are [main] unless marked otherwise.
#pragma once

#include "ui/accessibility.h"
#include "ui/binding.h"

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>

class QGraphicsDropShadowEffect;

class ChipToggle : public QAbstractButton, public Accessibility::SwitchControl {
    Q_OBJECT
public:
    struct Params {
        QString title;
        QColor color;
        std::optional<int> width; // none: as wide as the container allows
        int height = 22;
        QString help;
    };
    static constexpr qreal kRadius = 5;
    static constexpr qreal kGlowBlur = 5;

    // [main]
    ChipToggle(Params params, std::function<bool()> isOn, std::function<void()> action,
               QWidget* parent = nullptr);

    // [main] Re-reads `isOn` (the view calls it on the model's change signal)
    // and tells assistive technology when it turned.
    void refresh();
    bool isOn() const { return m_isOn ? m_isOn() : false; }
    const Params& params() const { return m_params; }

    bool accessibleChecked() const override { return isOn(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* e) override;
    void changeEvent(QEvent*) override;

private:
    Params m_params;
    std::function<bool()> m_isOn;
    QGraphicsDropShadowEffect* m_glow;
    bool m_announcedOn = false; // what assistive technology last heard
    FocusRing m_focusRing;
};
