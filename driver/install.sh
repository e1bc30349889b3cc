#!/usr/bin/env bash
# Installs Korbelin's virtual audio devices for the current user:
#   install.sh DRIVER_BUNDLE
# The bundle goes to $XDG_DATA_HOME/korbelin/Korbelin.driver, its PipeWire
# fragment to $XDG_CONFIG_HOME/pipewire/pipewire.conf.d/, and the user's
# PipeWire services are restarted so that the devices appear. Either all of it
# happens or the previous installation is left as it was.
#
# Exit status: 0 installed; 2 bad arguments or bundle; 3 files could not be
# written; 4 PipeWire could not be restarted (the previous files are back).
set -uo pipefail

fail() {
    local code=$1
    shift
    echo "install.sh: $*" >&2
    exit "$code"
}

[ $# -eq 1 ] || fail 2 "usage: install.sh DRIVER_BUNDLE"
bundle=$1
plist="$bundle/Contents/Info.plist"
[ -d "$bundle" ] || fail 2 "no driver bundle at '$bundle'"
[ -f "$plist" ] || fail 2 "'$bundle' has no Contents/Info.plist"
# The fragment's file name is the one the bundle declares; only a plain name
# is accepted so that it cannot point outside the bundle or the conf.d folder.
fragment_name=$(sed -n '/<key>KRPipeWireFragment<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$plist")
[[ "$fragment_name" =~ ^[A-Za-z0-9._-]+\.conf$ ]] || fail 2 "'$plist' names no PipeWire fragment"
fragment="$bundle/Contents/Resources/$fragment_name"
[ -f "$fragment" ] || fail 2 "the bundle lacks Contents/Resources/$fragment_name"

: "${HOME:?install.sh: HOME is not set}"
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
dest_dir="$data_home/korbelin"
dest="$dest_dir/Korbelin.driver"
conf_dir="$config_home/pipewire/pipewire.conf.d"
conf="$conf_dir/$fragment_name"

mkdir -p -- "$dest_dir" "$conf_dir" || fail 3 "cannot create '$dest_dir' or '$conf_dir'"

# Stage everything next to its destination, then swap with renames; the old
# files stay aside until the new ones are in place and PipeWire took them.
stage=$(mktemp -d "$dest_dir/.Korbelin.driver.XXXXXX") || fail 3 "cannot write to '$dest_dir'"
conf_stage=$(mktemp "$conf_dir/.$fragment_name.XXXXXX") || {
    rm -rf -- "$stage"
    fail 3 "cannot write to '$conf_dir'"
}
old_bundle="$stage.old"
old_conf="$conf_stage.old"
had_bundle=0
had_conf=0

cleanup_stage() { rm -rf -- "$stage" "$conf_stage"; }

if ! cp -a -- "$bundle/." "$stage/" || ! cp -- "$fragment" "$conf_stage"; then
    cleanup_stage
    fail 3 "cannot copy the driver files"
fi
chmod 755 -- "$stage" && chmod 644 -- "$conf_stage"

restore() {
    if [ $had_bundle -eq 1 ]; then
        rm -rf -- "$dest" && mv -- "$old_bundle" "$dest"
    else
        rm -rf -- "$dest"
    fi
    if [ $had_conf -eq 1 ]; then
        mv -f -- "$old_conf" "$conf"
    else
        rm -f -- "$conf"
    fi
}

if [ -e "$dest" ]; then
    mv -- "$dest" "$old_bundle" || { cleanup_stage; fail 3 "cannot replace '$dest'"; }
    had_bundle=1
fi
if [ -e "$conf" ]; then
    mv -- "$conf" "$old_conf" || { restore; cleanup_stage; fail 3 "cannot replace '$conf'"; }
    had_conf=1
fi
if ! mv -- "$stage" "$dest" || ! mv -- "$conf_stage" "$conf"; then
    restore
    cleanup_stage
    fail 3 "cannot move the driver files into place"
fi

# PipeWire reads its configuration only when it starts.
runtime=${XDG_RUNTIME_DIR:-}
restart_error=""
if systemctl --user show-environment >/dev/null 2>&1; then
    units=()
    for u in pipewire.service wireplumber.service pipewire-pulse.service; do
        systemctl --user cat "$u" >/dev/null 2>&1 && units+=("$u")
    done
    if [ ${#units[@]} -gt 0 ] && ! systemctl --user restart "${units[@]}"; then
        restart_error="systemctl --user restart ${units[*]} failed"
        # Part of it may have restarted on the new files: once they are put
        # back, restart again so the services run on what is installed.
        restore_restart=1
    fi
elif [ -n "$runtime" ] && [ -S "$runtime/pipewire-0" ]; then
    restart_error="PipeWire runs without a user service manager; it cannot be restarted from here"
fi

if [ -n "$restart_error" ]; then
    restore
    [ -n "${restore_restart:-}" ] && systemctl --user restart "${units[@]}" >/dev/null 2>&1
    fail 4 "$restart_error; the previous installation is kept"
fi

rm -rf -- "$old_bundle"
rm -f -- "$old_conf"
version=$(sed -n '/<key>CFBundleVersion<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$dest/Contents/Info.plist")
echo "install.sh: Korbelin virtual devices installed (build ${version:-unknown}) in '$dest'"
exit 0
