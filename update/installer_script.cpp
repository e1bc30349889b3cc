/*
 * Produces the bash text of the update helper by filling two placeholders in a fixed template. The
 * script keeps the old bundle under a backup name until the copy has succeeded, and moves it back
 * if the copy fails.
 */
#include "update/installer_script.h"

QString shellDoubleQuoted(const QString& text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += u'"';
    for (const QChar c : text) {
        // These four stay special between double quotes in a shell script: a$b becomes "a\$b",
        // which the shell reads as a$b again.
        if (c == u'"' || c == u'$' || c == u'`' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

// With waitRounds 100 the script waits about 10 s at most, then goes on with the swap.
QString installerScript(const QString& updatesFolder, int waitRounds) {
    // Paths arrive as arguments and stay quoted; only the Updates folder is
    // written into the text, as one escaped word.
    static const QString kTemplate = QStringLiteral(R"SH(#!/bin/bash
# Korbelin self-update helper: $1 = pid to wait for, $2 = new app, $3 = installed app, $4 = relaunch (1/0)
PID="$1"
NEW="$2"
DEST="${3%/}"
RELAUNCH="$4"
log() { echo "$(date) $*"; }
plist_version() {
  tr -d '\n' < "$1/Contents/Info.plist" 2>/dev/null |
    sed -n 's:.*<key>CFBundleShortVersionString</key>[[:space:]]*<string>\([^<]*\)</string>.*:\1:p'
}
log "update: waiting for $PID"
for ((i = 0; i < @ROUNDS@; i++)); do
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
BACKUP="${DEST%.app}.update-old.app"
rm -rf "$BACKUP"
if mv "$DEST" "$BACKUP"; then
  if cp -a "$NEW" "$DEST"; then
    rm -rf "$BACKUP"
    log "update: installed $(plist_version "$DEST")"
  else
    log "update: copy failed, restoring"
    rm -rf "$DEST"
    mv "$BACKUP" "$DEST"
  fi
else
  log "update: cannot move $DEST"
fi
rm -rf @UPDATES@
if [ "$RELAUNCH" = "1" ]; then
  log "update: relaunching $DEST"
  setsid -f "$DEST/Contents/bin/korbelin" < /dev/null > /dev/null 2>&1
fi
)SH");
    QString script = kTemplate;
    // The number goes in before the folder, so a folder name that happens to contain @ROUNDS@ is
    // left as it is.
    script.replace(QStringLiteral("@ROUNDS@"), QString::number(waitRounds));
    script.replace(QStringLiteral("@UPDATES@"), shellDoubleQuoted(updatesFolder));
    return script;
}
