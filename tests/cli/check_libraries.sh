#!/usr/bin/env bash
# qrpconv starts with Qt Core and Gui only: the widget and print support libraries are the
# window's (and the printer library's, which qrpconv loads when it prints to a printer).
# usage: check_libraries.sh BUILD_DIR
set -euo pipefail
build=$1
fail=0
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
plugin=$(find "$build" -name qrpprint.so -path '*/qrpview/*' | head -n1)
[ -n "$plugin" ] || { echo "FAIL: qrpprint.so not built" >&2; exit 1; }

conv=$(needed "$build/bin/qrpconv")
view=$(needed "$build/bin/qrpview")
print=$(needed "$plugin")
for lib in libQt6Core libQt6Gui; do
    grep -q "^$lib\.so" <<<"$conv" || { echo "FAIL: qrpconv does not need $lib (cannot read its libraries?)" >&2; fail=1; }
done
for lib in libQt6Widgets libQt6PrintSupport; do
    if grep -q "^$lib\.so" <<<"$conv"; then echo "FAIL: qrpconv needs $lib" >&2; fail=1; fi
    grep -q "^$lib\.so" <<<"$view" || { echo "FAIL: qrpview does not need $lib" >&2; fail=1; }
done
grep -q '^libQt6PrintSupport\.so' <<<"$print" || { echo "FAIL: qrpprint.so does not need libQt6PrintSupport" >&2; fail=1; }
# Loaded into qrpconv, the printer library must find everything it uses in what it needs.
if readelf --dyn-syms -W "$plugin" | awk '$7 == "UND" && $5 == "GLOBAL" {print $8}' | grep -q '^_Z.*\(PrinterDevice\|TQR\)'; then
    echo "FAIL: qrpprint.so expects our code from the program that loads it" >&2
    fail=1
fi
[ $fail = 0 ] && echo "qrpconv: $(wc -l <<<"$conv") libraries needed, none of the window's"
exit $fail
