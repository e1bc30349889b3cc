// A pair of linear peak levels as the engine reports them (1.0 = full scale).
#pragma once

struct StereoLevel {
    float left = 0;
    float right = 0;
    // Numeric comparison: a NaN on either side never equals anything, so a
    // NaN reading always counts as a change.
    bool operator==(const StereoLevel&) const = default;
};
