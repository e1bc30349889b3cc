// A drop-down field: icon, current choice and a small menu indicator on a
// recessed rounded rectangle. The items are built by the caller each time
// the menu opens, so they always reflect the model as it is then.
// All members are [main] unless marked otherwise.
#pragma once

#include "ui/accessibility.h"
#include "ui/binding.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <functional>

class FieldMenu : public QAbstractButton, public Accessibility::ChoiceControl {
    Q_OBJECT
public:
    struct Params {
        std::function<QString()> title;
        QString icon; // an icon name of Icons; empty: none
        std::function<bool()> dimmed;
        std::function<void(QMenu&)> content;
        QString help; // empty: the title, so a cut title can be read in full
    };
    static constexpr int kHeight = 24;
    static constexpr qreal kPadding = 7;
    static constexpr qreal kRadius = 6;
    static constexpr qreal kSpacing = 4;

    // [main]
    explicit FieldMenu(Params params, QWidget* parent = nullptr);

    // [main] While `warning` gives a text, the face is in the warning colour
    // and the text is the field's help and accessible description.
    void setWarning(std::function<QString()> warning);

    // [main] The title, dimming and warning as the caller reports them now.
    QString title() const;
    bool isDimmed() const;
    QString warningText() const;
    QString helpText() const;
    // [main] Adds the caller's items to `menu`.
    void fillMenu(QMenu& menu) const;
    // [main] The menu while it is open (a child of this field), else null.
    QMenu* openMenu() const { return m_open; }
    // [main] Repaints the face and renews the accessible description after
    // the model changed; tells assistive technology when the choice did.
    void refresh();

    QString accessibleChoice() const override { return title(); }
    QString accessibleHelp() const override { return m_params.help; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* e) override {
        m_focusRing.focusIn(e);
        QAbstractButton::focusInEvent(e);
    }
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent*) override;

private:
    void popup();

    Params m_params;
    std::function<QString()> m_warning;
    QPointer<QMenu> m_open;
    FocusRing m_focusRing;
    QString m_announcedChoice; // what assistive technology last heard
};
