#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree with
# the tools a desktop uses: the desktop entry, the MIME types, the thumbnailer
# (run as a file manager runs it), the man pages, the bash completion and the
# AppStream metainfo.
# usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
check() { echo "FAIL: $*" >&2; fail=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share

for f in bin/qrpview bin/qrpconv share/applications/qrpview.desktop share/mime/packages/qrpview.xml \
         share/thumbnailers/qrpview.thumbnailer share/metainfo/qrpview.metainfo.xml \
         share/icons/hicolor/scalable/apps/qrpview.svg share/icons/hicolor/48x48/apps/qrpview.png \
         share/man/man1/qrpview.1.gz share/man/man1/qrpconv.1.gz \
         share/bash-completion/completions/qrpconv share/doc/qrpview/copyright; do
    [ -e "$prefix/$f" ] || check "$f not installed"
done

# qrpconv prints through the printer library installed beside it (found from bin/).
find "$prefix" -path '*/qrpview/qrpprint.so' | grep -q . || check "qrpprint.so not installed"
"$prefix/bin/qrpconv" print --list-printers | grep -qx 'PDF file' || check "qrpconv print --list-printers"

# Versions, from the installed programs (no display needed for either).
"$prefix/bin/qrpconv" --version | grep -Eqx 'qrpconv [0-9]+\.[0-9]+\.[0-9]+' || check "qrpconv --version"
"$prefix/bin/qrpview" --version | grep -Eqx 'qrpview [0-9]+\.[0-9]+\.[0-9]+' || check "qrpview --version"

# The web face: its unit (not enabled by anything we install) and its settings, which the
# installed program reads (it stops at the archive folder the settings leave to the office).
[ -f "$prefix/lib/systemd/system/qrpview-server.service" ] || check "qrpview-server.service not installed"
grep -q '^ExecStart=/usr/bin/qrpconv serve --config /etc/qrpview/server.conf$' \
    "$prefix/lib/systemd/system/qrpview-server.service" || check "the unit does not run qrpconv serve"
out=$("$prefix/bin/qrpconv" serve --config "$prefix/etc/qrpview/server.conf" 2>&1) && check "serve started without a root"
grep -q 'no archive folder' <<<"$out" || check "server.conf not read as settings: $out"

# Desktop entry.
out=$(desktop-file-validate "$share/applications/qrpview.desktop" 2>&1) || check "desktop-file-validate: $out"
[ -z "$out" ] || check "desktop-file-validate: $out"

# MIME types: loadable by update-mime-database into the prefix, both types, both globs.
update-mime-database "$share/mime" >/dev/null 2>&1 || check "update-mime-database failed"
for t in x-qrp x-qr; do
    [ -f "$share/mime/application/$t.xml" ] || check "application/$t not in the MIME database"
done
grep -q ':application/x-qrp:\*\.qrp$' "$share/mime/globs2" || check "*.qrp glob missing"
grep -q ':application/x-qr:\*\.qr$' "$share/mime/globs2" || check "*.qr glob missing"
# By content as well: a report under another name is still a report (as xdg-mime sees
# it on a desktop without GNOME or KDE: through mimetype, over the shared database).
if command -v mimetype >/dev/null; then
    cp "$src/samples/demo.qrp" "$prefix/renamed.bin"
    got=$(XDG_DATA_HOME="$share" XDG_DATA_DIRS="$share" mimetype -b --magic-only "$prefix/renamed.bin" 2>&1 || true)
    [ "$got" = "application/x-qrp" ] || check "magic rule: mimetype says '$got' for a report named .bin"
    got=$(XDG_DATA_HOME="$share" XDG_DATA_DIRS="$share" mimetype -b "$src/samples/demo.qrp" 2>&1 || true)
    [ "$got" = "application/x-qrp" ] || check "mimetype says '$got' for demo.qrp"
else
    check "mimetype (libfile-mimeinfo-perl) missing: xdg-mime cannot read the MIME database"
fi

# Icon sizes match their folders (PNG header: width and height at bytes 16-23).
for size in 16 24 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/qrpview.png
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${size}x${size}" ] || check "icon $png is $dims"
done

# Thumbnailer: its Exec line with %s %i %o filled in as a file manager does,
# the installed bin folder on PATH.
exec_line=$(sed -n 's/^Exec=//p' "$share/thumbnailers/qrpview.thumbnailer")
grep -qx 'MimeType=application/x-qrp;application/x-qr;' "$share/thumbnailers/qrpview.thumbnailer" \
    || check "thumbnailer MimeType"
thumb=$prefix/thumb.png
cmd=${exec_line//%s/128}
cmd=${cmd//%i/\'$src/samples/demo.qrp\'}
cmd=${cmd//%o/\'$thumb\'}
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$prefix/bin:$PATH" sh -c "$cmd" || check "thumbnailer command failed: $cmd"
if [ -f "$thumb" ]; then
    dims=$(od -An -tu1 -j16 -N8 "$thumb" | awk '{print $3*256+$4 "x" $7*256+$8}')
    # A4 portrait: 128 high, about 90.5 wide
    case $dims in 90x128 | 91x128) ;; *) check "thumbnail is $dims, not about 91x128" ;; esac
else
    check "no thumbnail written"
fi

# Man pages render without groff warnings.
for m in qrpview qrpconv; do
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$share/man/man1/$m.1.gz" 2>&1 >/dev/null)
    [ -z "$out" ] || check "man page $m: $out"
    zcat "$share/man/man1/$m.1.gz" | grep -q '@PROJECT_VERSION@' && check "man page $m: version not filled in"
done

# Bash completion: commands, formats and per-command options complete.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    got=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
                           COMPREPLY=(); _qrpconv qrpconv "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; echo "${COMPREPLY[*]}"; }
        complete_words qrpconv th
        complete_words qrpconv export --format c
        complete_words qrpconv render --out
    ' _ "$share/bash-completion/completions/qrpconv")
    [ "$got" = $'thumbnail\ncsv\n--output-dir' ] || check "bash completion gave: $got"
else
    bash -n "$share/bash-completion/completions/qrpconv" || check "bash completion does not parse"
fi

# First start without a file: the copy in a build folder registers the types in
# the user's folders (it writes them before its message box comes up); the
# installed copy leaves them alone, its package has registered them.
first_start() {   # exe home ticks: waits until mimeapps.list appears or ticks x 0.1 s pass
    mkdir -p "$2"
    # System folders of its own too: a qrpview package installed on this machine
    # must not count as "another viewer" for the build-folder copy.
    env XDG_DATA_HOME="$2/data" XDG_CONFIG_HOME="$2/config" XDG_DATA_DIRS="$2/sysdata" \
        XDG_CONFIG_DIRS="$2/sysconfig" XDG_RUNTIME_DIR="$2" QT_QPA_PLATFORM=offscreen \
        "$1" >/dev/null 2>&1 &
    local pid=$!
    waited=0
    while [ $waited -lt "$3" ] && [ ! -f "$2/config/mimeapps.list" ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -9 $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
}
first_start "$build/bin/qrpview" "$prefix/home-build" 200
[ -f "$prefix/home-build/config/mimeapps.list" ] || check "a build-folder qrpview did not register on first start"
# The installed copy gets twice the time the build copy needed, and a second more.
first_start "$prefix/bin/qrpview" "$prefix/home-installed" $((2 * waited + 10))
[ -e "$prefix/home-installed/config/mimeapps.list" ] && check "the installed qrpview wrote mimeapps.list"
[ -e "$prefix/home-installed/data/applications" ] && check "the installed qrpview wrote a desktop entry"

# AppStream metainfo: no errors (the plain id is reported as a warning only).
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net "$share/metainfo/qrpview.metainfo.xml" 2>&1 || true)
    echo "$out" | grep -q '^E:' && check "appstreamcli: $out"
    grep -q '@PROJECT_VERSION@' "$share/metainfo/qrpview.metainfo.xml" && check "metainfo: version not filled in"
fi

[ $fail -eq 0 ] && echo "installed tree OK"
exit $fail
