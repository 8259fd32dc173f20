#!/usr/bin/env bash
# Installs the Debian package on this machine, checks what a user gets, and
# removes it again: lintian finds no error; the installed plw runs the
# installed main sample; pellamy answers --version; modules have their MIME
# type and open with pellamy. Needs root (CI runs as root).
# Usage: deb_install_test.sh PACKAGE.deb VERSION
set -uo pipefail

deb="$(realpath "$1")"
version="$2"
fail() {
  echo "deb_install_test: $*" >&2
  exit 1
}

[ -f "$deb" ] || fail "no package at $deb"
if [ "$(id -u)" -ne 0 ]; then
  echo "deb_install_test: skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' pellamy 2>/dev/null | grep -q 'install ok installed'; then
  fail "a pellamy package is installed already; not replacing it"
fi

lint="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')"
[ -n "$lint" ] && echo "$lint"
if grep -q '^E:' <<<"$lint"; then
  fail "lintian reports errors"
fi

work="$(mktemp -d)"
remove() {
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pellamy >/dev/null 2>&1
  rm -rf "$work"
}
trap remove EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the package does not install"; }

for file in /usr/bin/pellamy /usr/bin/plw /usr/share/pellamy/samples/sample.plw \
  /usr/share/pellamy/samples/lantern.plw /usr/share/applications/pellamy.desktop \
  /usr/share/icons/hicolor/32x32/apps/pellamy.png /usr/share/man/man1/pellamy.1.gz \
  /usr/share/man/man1/plw.1.gz; do
  [ -e "$file" ] || fail "$file is not installed"
done

got="$(/usr/bin/pellamy --version)" || fail "pellamy --version failed"
[ "$got" = "pellamy $version" ] || fail "pellamy --version printed '$got', not 'pellamy $version'"
got="$(/usr/bin/plw --version)" || fail "plw --version failed"
[ "$got" = "plw $version" ] || fail "plw --version printed '$got', not 'plw $version'"

/usr/bin/plw run --settings "$work/settings.ini" --seed 1 --target 100,100,400,300 --ticks 10 \
  --click 0,30,70 /usr/share/pellamy/samples/sample.plw >"$work/run.out" 2>"$work/run.err" ||
  { cat "$work/run.err"; fail "the installed plw does not run the installed sample"; }
[ -s "$work/settings.ini" ] || fail "the sample kept nothing in its settings file"

# The package's triggers registered the module type and its program.
[ -f /usr/share/mime/application/x-pellamy-module.xml ] ||
  fail "the MIME database does not know application/x-pellamy-module"
grep -q '^application/x-pellamy-module=.*pellamy.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "modules do not open with pellamy.desktop"

remove
trap - EXIT
[ ! -e /usr/bin/plw ] || fail "plw is still there after the package was removed"
echo "deb_install_test: passed"
