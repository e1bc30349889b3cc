// The environment a test gives a program it runs: the test's own, with the
// UTF-8 locale the child's text needs. A minimal system may have no locale
// configured at all, and a child without one mangles every accented letter.
#pragma once

#include <QProcessEnvironment>

inline QProcessEnvironment
childEnvironment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}
