#!/usr/bin/env bash
# Wine started by the project's scripts from an environment with no locale
# at all (LANG, LC_ALL and LC_CTYPE unset, as on a fresh machine or in a
# bare container) still makes and finds files with names outside ASCII:
# cmd makes a folder "Café 絵" that Linux sees under its UTF-8 name, and
# the compiler test that reads pictures from such a folder passes.
# Usage: utf8_locale_test.sh WORK_DIR COMPILER_TEST.exe  (ctest runs it
# through env -u LANG -u LC_ALL -u LC_CTYPE)
set -uo pipefail
work="$1"
compiler_test="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
fail() {
  echo "utf8_locale_test: $*" >&2
  exit 1
}
if [ -n "${LANG:-}${LC_ALL:-}${LC_CTYPE:-}" ]; then
  fail "started with a locale (LANG=${LANG:-} LC_ALL=${LC_ALL:-} LC_CTYPE=${LC_CTYPE:-}); run it with env -u"
fi

rm -rf "$work"
mkdir -p "$work" || fail "cannot make $work"
name="Café 絵"
(
  # shellcheck source=scripts/wine-env.sh
  source "$here/../../scripts/wine-env.sh"
  pellamy_wine_prefix || exit 1
  cd "$work" && wine cmd /c mkdir "$name" </dev/null
) || fail "wine cmd /c mkdir \"$name\" failed"
[ -d "$work/$name" ] || fail "no folder \"$name\" in $work: $(ls "$work")"

bash "$here/../../scripts/wine-run.sh" "$compiler_test" \
  --gtest_filter=Fixtures.ResourcesAreFoundInAFolderOfAnyName </dev/null ||
  fail "the compiler test's folder \"Café 絵\" failed under Wine"
echo "utf8_locale_test: ok"
