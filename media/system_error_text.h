// Hungarian words for the system's error numbers, for messages that reach
// the person: the file-system failures a recording meets by name.
#pragma once

#include <QString>

// [any] The reason for errno value code, e.g. "csak olvasható fájlrendszer"
// for EROFS; the system's own text for numbers without a Hungarian name.
QString systemErrorText(int code);
