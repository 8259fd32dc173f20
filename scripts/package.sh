#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh package), then
# builds both builds and the packages a user installs:
#   build/native/package/pellamy_VERSION_ARCH.deb   (CPack, the native build)
#   build/win32/package/pellamy-VERSION-win32.zip   (the Windows build)
#   build/win32/package/pellamy-VERSION-setup.exe   (its installer, by makensis)
# PELLAMY_BUILD_ROOT moves build/ elsewhere.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# shellcheck source=scripts/settings.sh
source scripts/settings.sh
bash scripts/setup.sh package
bash scripts/build.sh all
(cd "$build_root/native" && cpack -G DEB >/dev/null)
deb="$(ls "$build_root"/native/package/pellamy_*.deb)"
zip="$(ls "$build_root"/win32/package/pellamy-*-win32.zip)"
setup="$(ls "$build_root"/win32/package/pellamy-*-setup.exe)"
echo "package: $deb"
echo "package: $zip"
echo "package: $setup"
