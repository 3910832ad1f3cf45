#!/usr/bin/env bash
# Packs the already built tree as a Debian package, checks it with lintian,
# checks that apt can install it, unpacks it into a scratch root and runs the
# installed programs from there. With QRP_INSTALL_DEB=1 (CI, a throw-away
# machine) it installs the package into the machine itself instead.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
rm -f "$BUILD_DIR"/qrpview_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(realpath "$(ls "$BUILD_DIR"/qrpview_*.deb)")
echo "package: $deb"
# Plugins loaded at run time are not in the library scan; they must be named.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6svg6 libqt6gui6 fonts-liberation2 libsqlite3-0 libpq5 libstemmer0d libxlsxwriter4; do
  case ", $depends," in *", $need"[\ ,]*) ;; *) echo "Depends lacks $need: $depends" >&2; exit 1 ;; esac
done

if command -v lintian >/dev/null; then
  status=0
  out=$(lintian --fail-on error "$deb" 2>&1) || status=$?
  echo "$out" | grep -v 'running with root privileges' || true
  [ $status -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ "${QRP_INSTALL_DEB:-0}" = 1 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
  bin=/usr/bin
else
  # Every dependency resolves (nothing is changed on the machine).
  apt-get install --simulate -qq "$deb" >/dev/null
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  bin=$root/usr/bin
fi
"$bin/qrpconv" --version
"$bin/qrpview" --version
