/*
 * Lays out one chip per bus in two rows, each reading and flipping one route of the strip. A click
 * changes the model alone; the change of the routes parameter then refreshes the chips, so routes
 * changed elsewhere show up the same way.
 */
#include "ui/route_grid.h"

#include "model/bus_model.h"
#include "model/strip_model.h"
#include "ui/chip_toggle.h"
#include "ui/control_names.h"
#include "ui/model_binding.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

RouteGrid::RouteGrid(StripModel* strip, QWidget* parent) : QWidget(parent), m_strip(strip) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kSpacing);
    QHBoxLayout* row = nullptr;
    for (int bus = 0; bus < 5; ++bus) {
        // Buses 0 to 2 fill the first row, 3 and 4 the second. Bus 0 must open a row, since the
        // pointer starts out null.
        if (bus == 0 || bus == 3) {
            row = new QHBoxLayout;
            row->setSpacing(kSpacing);
            rows->addLayout(row);
        }
        const QString name = BusModel::label(bus);
        // Captures a guarded copy, so a strip that has been destroyed reads as off.
        auto isOn = [s = m_strip, bus] { return s && s->routes().value(bus); };
        auto toggle = [s = m_strip, bus] {
            if (s) s->toggleRoute(bus);
        };
        m_chips[size_t(bus)] =
            new ChipToggle({name, Theme::busColor(bus), std::nullopt, kChipHeight,
                            QStringLiteral("Küldés a(z) ") + name + QStringLiteral(" buszra")},
                           isOn, toggle, this);
        row->addWidget(m_chips[size_t(bus)]);
        ControlNames::forStrip(m_chips[size_t(bus)], strip,
                               [bus] { return ControlNames::route(bus); });
    }
    onChange(m_strip.data(), Param::Id::routes, this, [this] {
        for (ChipToggle* c : m_chips) c->refresh();
    });
}
