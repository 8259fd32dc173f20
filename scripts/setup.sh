#!/usr/bin/env bash
# Installs the Debian packages that the builds and tests need.
# Checks each package first and installs only what is missing; works as root
# or through sudo.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686
  libicu-dev libpng-dev lua5.4 liblua5.4-dev liblz4-dev
  xvfb xdotool imagemagick openbox x11-utils fonts-ipafont-gothic locales
  dbus python3-xlib python3-dbus python3-gi
  clang libclang-rt-14-dev
  qt6-base-dev libxcb1-dev libxcb-shape0-dev libx11-dev fonts-ipafont-mincho
  qt6-translations-l10n
  dpkg-dev lintian desktop-file-utils shared-mime-info
  libsdl2-dev libfluidsynth-dev timgm6mb-soundfont
  icewm picom x11-xserver-utils
)
i386_packages=(wine wine32:i386 wine64)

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
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
for p in "${i386_packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The editor grammar's test runs on node with packages from npm. A node
# installed some other way (whose package provides npm) serves as well.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ $need_i386 -eq 1 ]; then
  "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
