/*
 * Builds a fixed-height column with a title and a scrolling list of rows, one for each application
 * the model reports. A change signal from the model leads to refresh(), which takes a fresh copy
 * of the list, calls rebuild() for new row widgets if the applications or their order differ, and
 * then fills in every row through showRow(). m_apps and m_rows run in parallel and share one
 * index, so a change to the list's make-up must replace both. The pickers' callbacks look m_apps
 * up by that index when they are called, not when they are made.
 */
#include "ui/apps_panel.h"

#include "ui/app_output_menu.h"
#include "ui/field_menu.h"
#include "ui/fonts.h"
#include "ui/player_panel.h"
#include "ui/section_label.h"
#include "ui/slim_scroll_bars.h"
#include "ui/styled_label.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The label is fixed at this width and showRow() fits the name to the same number, so the two must
// stay equal.
constexpr int kNameWidth = 84;
constexpr int kLineSpacing = 4;

const QString kHeldTitle = QStringLiteral("A Loopback sáv veszi fel");

// Compares bundle IDs in order and nothing else, so a new output, name or silence keeps the
// widgets and goes through showRow() alone. Lists of different length are unequal too: {a, b}
// against {a} gives false, as does {b, a}.
bool sameApps(const std::vector<MixerModel::AppOutput>& a,
              const std::vector<MixerModel::AppOutput>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.bundleID == y.bundleID; });
}

} // namespace

AppsPanel::AppsPanel(MixerModel* model, QWidget* parent)
    : PanelBackground(Theme::virtualInput(), parent), m_model(model) {
    setFixedHeight(PlayerPanel::kHeight);
    // Narrower on a small screen, where the player needs the room.
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(QString::fromUtf8(AppOutputMenu::kTitle));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 6, 8);
    stack->setSpacing(5);
    stack->addWidget(new SectionLabel(QStringLiteral("ALKALMAZÁSOK HANGJA"),
                                      Theme::faded(Theme::virtualInput(), 0.9), this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SlimScrollBars::apply(m_scroll, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget;
    m_lines = new QVBoxLayout(m_list);
    m_lines->setContentsMargins(0, 0, 6, 0);
    m_lines->setSpacing(kLineSpacing);
    m_empty = styledLabel(QString::fromUtf8(AppOutputMenu::kNone), Fonts::font(11, QFont::Normal),
                          Theme::faint(), m_list);
    m_lines->addWidget(m_empty);
    // The empty line and this stretch stay at the end, because rebuild() inserts its rows from
    // index 0.
    m_lines->addStretch(1);
    m_scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turned it on
    // Whole rows only: a list longer than two scrolls, and its bar says so.
    m_scroll->setFixedHeight(2 * FieldMenu::kHeight + kLineSpacing);
    stack->addWidget(m_scroll);
    stack->addStretch(1);

    if (m_model) connect(m_model, &MixerModel::appOutputsChanged, this, &AppsPanel::refresh);
    refresh();
}

std::vector<FieldMenu*> AppsPanel::pickers() const {
    std::vector<FieldMenu*> out;
    for (const Row& r : m_rows) out.push_back(r.picker);
    return out;
}

// A model that is gone counts as an empty list: the rows go and the empty line shows.
void AppsPanel::refresh() {
    std::vector<MixerModel::AppOutput> now =
        m_model ? m_model->appOutputs() : std::vector<MixerModel::AppOutput>{};
    // Compared before the move, since afterwards m_apps already holds the new list.
    const bool same = sameApps(now, m_apps);
    m_apps = std::move(now);
    if (!same) rebuild();
    // Needed after a rebuild as well, which leaves the name labels empty.
    for (size_t i = 0; i < m_rows.size(); ++i) showRow(i);
    m_empty->setVisible(m_apps.empty());
}

// Expects m_apps to hold the new list already. The focus would be lost with the old picker, so the
// application it stood for is remembered and its new picker takes the focus; if that application
// is gone, no picker is given it.
void AppsPanel::rebuild() {
    // Later, not now: the row being replaced may be the one whose menu
    // choice brought us here.
    QWidget* focused = QApplication::focusWidget();
    QString focusedApp;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].line->isAncestorOf(focused))
            focusedApp = m_rows[i].picker->property("bundleID").toString();
        m_rows[i].line->hide();
        m_rows[i].line->deleteLater();
    }
    m_rows.clear();
    const QPointer<MixerModel> m = m_model;
    for (size_t i = 0; i < m_apps.size(); ++i) {
        Row row;
        row.line = new QWidget(m_list);
        auto* line = new QHBoxLayout(row.line);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        row.name = styledLabel(QString(), Fonts::font(11, QFont::Medium), Theme::text(), row.line);
        row.name->setFixedWidth(kNameWidth);
        line->addWidget(row.name);
        // The callbacks capture the index rather than the application, so rows kept by refresh()
        // read the current entry. They check it because a picker awaiting deletion can hold an
        // index past the end of a shortened list: after two applications become one, index 1 gives
        // an empty title.
        row.picker = new FieldMenu(
            {[this, i] {
                 if (i >= m_apps.size() || !m_model) return QString();
                 return m_apps[i].held.isEmpty() ? AppOutputMenu::targetName(*m_model, m_apps[i])
                                                 : kHeldTitle;
             },
             QStringLiteral("speaker.wave.2"),
             [this, i] { return i < m_apps.size() && m_apps[i].output.isEmpty(); },
             [this, m, i](QMenu& menu) {
                 if (i < m_apps.size()) AppOutputMenu::addTargets(menu, m, m_apps[i]);
             },
             QStringLiteral("Hová szól az alkalmazás: az alapértelmezett kimenetre, a Korbelin "
                            "egyik bemenetére vagy egy hardveres kimenetre.")},
            row.line);
        // Lets the next rebuild() tell which application a focused picker stood for, as m_apps has
        // been replaced by then.
        row.picker->setProperty("bundleID", m_apps[i].bundleID);
        row.picker->installEventFilter(this);
        line->addWidget(row.picker, 1);
        // New rows go ahead of the old ones still awaiting deletion, which are hidden and take no
        // room.
        m_lines->insertWidget(int(i), row.line);
        row.line->show(); // at once, not when the layout gets round to it
        if (!focusedApp.isEmpty() && m_apps[i].bundleID == focusedApp) row.picker->setFocus();
        m_rows.push_back(row);
    }
    // Tab runs down the rows in their order.
    for (size_t i = 1; i < m_rows.size(); ++i)
        QWidget::setTabOrder(m_rows[i - 1].picker, m_rows[i].picker);
}

void AppsPanel::showRow(size_t i) {
    const MixerModel::AppOutput& app = m_apps[i];
    Row& row = m_rows[i];
    // Silence shows as a dimmer name; the column is too narrow for a word.
    const Fonts::NameLine fitted = Fonts::nameLine(row.name->font(), app.name, kNameWidth);
    row.name->setText(fitted.text);
    // The label holds a text fitted to the column and tells silence by colour alone, so the
    // tooltip and the accessible name spell out both.
    const QString said = app.playing ? app.name : app.name + QStringLiteral(" (csendes)");
    row.name->setToolTip(said);
    QPalette palette = row.name->palette();
    palette.setColor(QPalette::WindowText, app.playing ? Theme::text() : Theme::faint());
    row.name->setPalette(palette);
    row.picker->setAccessibleName(said + QStringLiteral(": kimenet"));
    row.picker->setEnabled(app.held.isEmpty());
    row.picker->setToolTip(app.held);
    row.picker->refresh();
}

// Watches the pickers: when the focus reaches a row outside the visible part, the list scrolls to
// it with 4 pixels to spare above or below. The event is still handed on.
bool AppsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        if (auto* w = qobject_cast<QWidget*>(watched)) m_scroll->ensureWidgetVisible(w, 0, 4);
    return PanelBackground::eventFilter(watched, event);
}
