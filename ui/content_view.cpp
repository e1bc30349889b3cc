/*
 * Assembles the window's content and decides where each strip of the model appears. Header,
 * banners and deck are added without stretch, so the scroll area between them takes the height
 * left over. makeGroups() builds the strip and bus panels once from the model's lists, group()
 * wraps each set under its label, and paintEvent() paints the one background that shows through
 * behind them.
 */
#include "ui/content_view.h"

#include "model/mixer_model.h"
#include "ui/banners.h"
#include "ui/bus_view.h"
#include "ui/deck_view.h"
#include "ui/header_bar.h"
#include "ui/section_label.h"
#include "ui/slim_scroll_bars.h"
#include "ui/strip_view.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Zero-based: strips 0–2 and 3, 4, 6 get panels in makeGroups(), and this one goes to the deck
// instead. The indices must stay in step, or a strip appears twice or not at all.
constexpr int kPlayerStrip = 5;

// A titled group: the label inset 4 pt, then its panels side by side,
// stretched to the height left.
QWidget* group(const QString& title, const QColor& colour, const QList<QWidget*>& panels,
               QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* label = new SectionLabel(title, Theme::faded(colour, 0.8), box);
    label->setContentsMargins(0, 0, 0, 0);
    auto* labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(4, 0, 0, 0);
    labelRow->addWidget(label);
    labelRow->addStretch(1);
    column->addLayout(labelRow);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (QWidget* panel : panels) {
        // The panels arrive without a parent; from here on the box owns and deletes them.
        panel->setParent(box);
        row->addWidget(panel);
    }
    column->addLayout(row, 1);
    return box;
}

} // namespace

ContentView::ContentView(MixerModel* model, SceneMenu scenes, std::function<void()> quit,
                         QWidget* parent)
    : QWidget(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    palette.setColor(QPalette::WindowText, Theme::text());
    palette.setColor(QPalette::Text, Theme::text());
    setPalette(palette);
    // paintEvent() fills the background instead.
    setAutoFillBackground(false);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_header = new HeaderBar(model, std::move(scenes), this);
    stack->addWidget(m_header);
    m_banners = new Banners(model, std::move(quit), this);
    stack->addWidget(m_banners);

    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setWidgetResizable(true);
    // Shown only when the window is too narrow for the panels: a mouse
    // without a sideways wheel still reaches the buses. Downwards only on a
    // screen too low for the shortest faders, so the deck stays in view.
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SlimScrollBars::apply(m_area, 18, 12);
    // Together with the same setting on the groups widget, this lets the background painted by
    // this view show between the panels.
    m_area->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the parentless widget that makeGroups() returns.
    m_area->setWidget(makeGroups(model));
    stack->addWidget(m_area, 1);

    // Without a model the list is empty, and with five strips or fewer index 5 does not exist: the
    // deck then gets a null strip.
    const QList<StripModel*> strips = model ? model->strips() : QList<StripModel*>();
    m_deck =
        new DeckView(model, kPlayerStrip < strips.size() ? strips[kPlayerStrip] : nullptr, this);
    stack->addWidget(m_deck);
}

void ContentView::setFixedStatus(std::optional<EngineStatus> status) {
    m_header->setFixedStatus(std::move(status));
}

QWidget* ContentView::makeGroups(MixerModel* model) {
    auto* groups = new QWidget;
    groups->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(groups);
    row->setContentsMargins(18, 12, 18, 14);
    row->setSpacing(18);
    // Without a model the widget stays empty but valid, so the scroll area still has something to
    // hold.
    if (!model) return groups;

    const QList<StripModel*>& strips = model->strips();
    QList<QWidget*> hardware, virtualInputs, buses;
    // size() is a qsizetype, so std::min needs its type named to accept the literal 3. A model
    // with two strips yields two panels.
    for (int i = 0; i < std::min<qsizetype>(3, strips.size()); ++i)
        hardware << new StripView(strips[i], model);
    // Each index is checked by itself: with six strips, 3 and 4 get a panel and 6 is skipped.
    for (int i : {3, 4, 6})
        if (i < strips.size()) virtualInputs << new StripView(strips[i], model);
    for (BusModel* bus : model->buses()) buses << new BusView(bus, model);

    row->addWidget(
        group(QStringLiteral("HARDVERES BEMENETEK"), Theme::hardware(), hardware, groups));
    row->addWidget(group(QStringLiteral("VIRTUÁLIS BEMENETEK \u00B7 LOOPBACK"),
                         Theme::virtualInput(), virtualInputs, groups));
    row->addWidget(group(QStringLiteral("KIMENETI BUSZOK"), Theme::busA(), buses, groups));
    // Takes the surplus width, so the groups stay together at the left of a wide window.
    row->addStretch(1);
    return groups;
}

void ContentView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::bg());
}
