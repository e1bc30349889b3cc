// The shell script that swaps in a staged bundle after the application has
// exited. It takes the process id, the staged bundle, the installed bundle
// and "1"/"0" (relaunch) as arguments and appends its progress to its
// standard output.
#pragma once

#include <QString>

// [any] text as one double-quoted shell word: ", $, ` and \ escaped.
QString shellDoubleQuoted(const QString& text);

// [any] The script text. updatesFolder is removed at the end whatever
// happened; waitRounds × 0.1 s is the longest wait for the process to exit.
QString installerScript(const QString& updatesFolder, int waitRounds);
