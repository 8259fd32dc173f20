#!/usr/bin/env bash
# Installs the Debian package on this machine, checks what a user gets, and
# removes it again: lintian finds no error; the installed plw runs the
# installed main sample; pellamy answers --version; modules have their MIME
# type and open with pellamy; the AppStream metainfo validates, names this
# version's release, the desktop entry and the modules' MIME type, and the
# screenshot it shows is installed. Needs root (CI runs as root).
#
# A pellamy package that was installed before (the user's own) is put back
# afterwards: it is first saved as a .deb made from what dpkg recorded of it
# (its control fields, maintainer scripts and installed files), and that is
# installed again at the end, with its manual or automatic mark. The saved
# package stays in the build folder should putting it back fail.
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

# save_installed_package DEB: the installed pellamy as a package file again.
save_installed_package() {
  local out="$1" root info=/var/lib/dpkg/info path
  root="$(mktemp -d)" || return 1
  mkdir -p "$root/DEBIAN"
  dpkg-query -s pellamy | grep -v -e '^Status:' -e '^Conffiles:' -e '^ /' >"$root/DEBIAN/control" ||
    return 1
  for path in preinst postinst prerm postrm triggers md5sums conffiles shlibs; do
    [ -f "$info/pellamy.$path" ] && cp "$info/pellamy.$path" "$root/DEBIAN/$path"
  done
  while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      mkdir -p "$root$path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
      cp -a --parents "$path" "$root" || return 1
    fi
  done <"$info/pellamy.list"
  dpkg-deb --root-owner-group -b "$root" "$out" >/dev/null
  local rc=$?
  rm -rf "$root"
  return $rc
}

saved=""
saved_mark=""
if dpkg-query -W -f='${Status}' pellamy 2>/dev/null | grep -q 'install ok installed'; then
  saved="$(dirname "$deb")/pellamy-installed-before-test_$(dpkg-query -W -f='${Version}' pellamy).deb"
  saved_mark="$(apt-mark showauto pellamy)"
  save_installed_package "$saved" || fail "cannot save the installed pellamy package; not replacing it"
  echo "deb_install_test: the installed pellamy $(dpkg-query -W -f='${Version}' pellamy) is saved" \
    "as $saved and put back after the test"
fi

# put_back: the package that was installed before, as it was.
put_back() {
  [ -n "$saved" ] || return 0
  if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    --allow-downgrades "$saved" >/dev/null 2>&1; then
    echo "deb_install_test: could not put back the pellamy package installed before; it is $saved" >&2
    return 1
  fi
  if [ -n "$saved_mark" ]; then
    apt-mark auto pellamy >/dev/null
  else
    apt-mark manual pellamy >/dev/null
  fi
  rm -f "$saved"
  echo "deb_install_test: put back the pellamy package installed before"
}

lint="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')"
[ -n "$lint" ] && echo "$lint"
if grep -q '^E:' <<<"$lint"; then
  fail "lintian reports errors"
fi

work="$(mktemp -d)"
remove() {
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pellamy >/dev/null 2>&1
  rm -rf "$work"
  put_back
}
trap remove EXIT

# Removed first, so that the package under test is installed afresh
# whatever version was there.
if [ -n "$saved" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pellamy >/dev/null 2>&1 ||
    fail "cannot remove the pellamy package installed before"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the package does not install"; }

for file in /usr/bin/pellamy /usr/bin/plw /usr/share/pellamy/samples/sample.plw \
  /usr/share/pellamy/samples/lantern.plw /usr/share/applications/pellamy.desktop \
  /usr/share/icons/hicolor/32x32/apps/pellamy.png /usr/share/man/man1/pellamy.1.gz \
  /usr/share/man/man1/plw.1.gz /usr/share/gnome-shell/extensions/pellamy@example.org/metadata.json \
  /usr/share/gnome-shell/extensions/pellamy@example.org/extension.js; do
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

# Software centres: the metainfo as appstreamcli reads it.
metainfo="$(dpkg -L pellamy | grep -m1 '^/usr/share/metainfo/.*\.metainfo\.xml$')"
[ -n "$metainfo" ] || fail "no AppStream metainfo in /usr/share/metainfo"
appstreamcli validate --no-net --explain "$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli does not accept $metainfo"; }
[ "$(basename "$metainfo")" = "$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo").metainfo.xml" ] ||
  fail "$metainfo is not named after its component id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q '<launchable type="desktop-id">pellamy.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch pellamy.desktop"
mime="$(sed -n 's|.*<mime-type type="\([^"]*\)".*|\1|p' /usr/share/mime/packages/pellamy.xml)"
grep -q "<mediatype>$mime</mediatype>" "$metainfo" ||
  fail "the metainfo does not provide the modules' type $mime"
screenshot="$(sed -n 's|.*<image type="source">.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")"
file "/usr/share/pellamy/screenshots/$screenshot" | grep -q 'PNG image data' ||
  fail "the screenshot $screenshot the metainfo names is not installed as a PNG"

trap - EXIT
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq pellamy >/dev/null 2>&1
rm -rf "$work"
[ ! -e /usr/bin/plw ] || { put_back; fail "plw is still there after the package was removed"; }
put_back || fail "the pellamy package installed before was not put back"
echo "deb_install_test: passed"
