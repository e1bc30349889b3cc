// The one rule of every observed property: assign, and tell whether the
// observers must hear of it.
#pragma once

// [main] Equality by value; floats compare numerically, so a NaN on either
// side always counts as a change.
template <class T> bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}
