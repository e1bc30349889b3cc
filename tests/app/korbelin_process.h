// Runs the korbelin executable of this build as a user would and collects
// its exit status and standard output.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct KorbelinRun {
    int status = -1; // -1: crashed or hung
    QString output;
    QStringList lines() const { return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

inline KorbelinRun runKorbelin(const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(KORBELIN_BINARY), arguments);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput())};
}
