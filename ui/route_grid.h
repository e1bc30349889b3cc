// The five bus sends of a strip: A1 A2 A3 over B1 B2.
// All members are [main] unless marked otherwise.
#pragma once

#include "model/strip_model.h"

#include <QPointer>
#include <QWidget>
#include <array>

class ChipToggle;

class RouteGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 4;
    static constexpr int kChipHeight = 22;

    // [main] Follows the strip's routes; a click calls toggleRoute.
    explicit RouteGrid(StripModel* strip, QWidget* parent = nullptr);
    // [main] The switch for bus 0–4.
    ChipToggle* chip(int bus) const { return m_chips.at(size_t(bus)); }

private:
    QPointer<StripModel> m_strip;
    std::array<ChipToggle*, 5> m_chips{};
};
