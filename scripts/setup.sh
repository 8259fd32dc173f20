#!/usr/bin/env bash
# Installs the Debian packages that a job needs, for one of these jobs:
#
#   setup.sh main      the main job (main.sh, main.sh --headless): the native
#                      build (as scripts/build.sh native configures it, tests
#                      and benchmarks included) and the sample on a virtual
#                      display
#   setup.sh wine      main.sh --wine: the main job's packages, the MinGW-w64
#                      build and Wine
#   setup.sh package   package.sh: both builds and the Debian package
#   setup.sh all       everything the tests need (test.sh); the default
#
# Checks each package first and installs only what is missing; works as root
# or through sudo.
set -euo pipefail

mode="${1:-all}"

# The native build: compilers, GoogleTest's sources (compiled with each
# build), the benchmarks' libraries, and the libraries of the core, plw and
# the Linux host.
native_build=(
  cmake g++ make pkg-config perl gzip googletest libbenchmark-dev liblz4-dev liblua5.4-dev
  libicu-dev libpng-dev qt6-base-dev libxcb1-dev libxcb-shape0-dev libx11-dev
  libsdl2-dev libfluidsynth-dev
)
# Showing the sample: a virtual display with a window manager, the stage
# window's driver (python3-xlib, xdotool), screenshots, the Japanese font
# and a General MIDI sound font for the sample's texts and music.
main_run=(xvfb openbox xdotool x11-utils imagemagick python3-xlib fonts-ipafont-gothic
  timgm6mb-soundfont)
win32_build=(g++-mingw-w64-i686)
# Wine comes from the i386 architecture.
wine_run=(wine wine32:i386 wine64)
package_build=(dpkg-dev file)
# The Windows installer is made by makensis.
package_build+=(nsis)
# Only the tests: the checks of the sources (clang-format, shellcheck), the
# fuzzing and sanitizer compiler, the package checks, the private session
# bus and tray of the Linux end-to-end tests, a second window manager and a
# compositor that draws shadows for them, the Japanese locale and fonts,
# Qt's own translations, Lua and xpenguins for the benchmarks' baselines, node with npm for
# the editor grammar's test, and the Wayland compositors with XWayland, a
# GTK 3 window and gjs for the Wayland tests.
tests_only=(
  clang-format shellcheck
  libgtest-dev libgmock-dev lua5.4 xpenguins clang libclang-rt-14-dev locales fonts-ipafont-mincho
  qt6-translations-l10n dbus python3-dbus python3-gi lintian desktop-file-utils
  shared-mime-info
  icewm picom x11-xserver-utils appstream
  kwin-wayland sway grim gnome-shell weston xwayland gir1.2-gtk-3.0 gjs
  python3-pil iproute2 util-linux
)

case "$mode" in
  main) packages=("${native_build[@]}" "${main_run[@]}") ;;
  wine) packages=("${native_build[@]}" "${main_run[@]}" "${win32_build[@]}" "${wine_run[@]}") ;;
  package) packages=("${native_build[@]}" "${win32_build[@]}" "${package_build[@]}") ;;
  all)
    packages=("${native_build[@]}" "${main_run[@]}" "${win32_build[@]}" "${wine_run[@]}"
      "${package_build[@]}" "${tests_only[@]}")
    ;;
  *)
    echo "usage: $0 [main|wine|package|all]" >&2
    exit 2
    ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
need_i386=0
for p in "${packages[@]}"; do
  installed "$p" && continue
  missing+=("$p")
  [[ "$p" == *:i386 ]] && need_i386=1
done
if [ $need_i386 -eq 1 ] && dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=0
fi
# The editor grammar's test runs on node with packages from npm. A node
# installed some other way (whose package provides npm) serves as well.
if [ "$mode" = all ]; then
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages for '$mode' present"
  exit 0
fi

echo "setup: installing for '$mode': ${missing[*]}"
if [ $need_i386 -eq 1 ]; then
  "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
