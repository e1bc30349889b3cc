// Text forms of times and decibel values. Pure functions, no words in the
// output, so they serve every view and the tests alike.
#pragma once

#include <QString>

// [any] "hh:mm:ss" of the whole seconds; hours are not limited to two digits.
// Negative or non-finite input reads as 0.
QString formatTime(double seconds);

// [any] "m:ss" of the whole seconds, minutes unbounded. Negative or
// non-finite input reads as 0.
QString formatShortTime(double seconds);

// [any] A signed decibel number with one decimal and no unit: "+3.0", "0.0",
// "−6.3" (U+2212), and "−∞" at or below −59.9 dB. NaN reads as "−∞", +inf as
// "+∞".
QString formatDb(float db);

// [any] A formatted number as a Hungarian screen reader reads it: a decimal
// comma and the plain minus sign ("-6,3" for "−6.3"). Words pass unchanged.
QString spoken(const QString& formatted);

// [any] A decibel value read aloud: "-6,0 dB", "+3,0 dB", "-∞ dB".
QString spokenDb(float db);

// The two typographic signs the formatters use.
inline constexpr QChar kMinusSign = QChar(0x2212);
inline constexpr QChar kInfinity = QChar(0x221E);
