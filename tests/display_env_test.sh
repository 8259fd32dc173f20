#!/usr/bin/env bash
# scripts/display-env.sh's start_xvfb: by default it takes a free display
# (never one in use: two at once get two numbers, neither the display this
# shell had); PELLAMY_DISPLAY chooses the number; a number in use, or one
# that is no number, fails with a message instead of a display that is
# someone else's. stop_xvfb puts DISPLAY back.
set -uo pipefail
here="$(dirname "${BASH_SOURCE[0]}")"
fail() {
  echo "display_env_test: $*" >&2
  exit 1
}
# shellcheck source=scripts/display-env.sh
source "$here/../scripts/display-env.sh"
export DISPLAY=:999
unset PELLAMY_DISPLAY

start_xvfb || fail "start_xvfb failed"
first="$DISPLAY"
xdpyinfo >/dev/null 2>&1 || fail "$first does not answer"

# Each of these starts (and stops) a display of its own in a subshell, while
# the first one stays up.
# A second, as a second job on this machine would start it.
second="$(
  start_xvfb || exit 1
  xdpyinfo >/dev/null 2>&1 || exit 1
  echo "$DISPLAY"
  stop_xvfb
)" || fail "a second start_xvfb failed"
[ "$second" != "$first" ] || fail "two virtual displays on one number $first"

# A chosen number: a free one above those in use.
number=$((${second#:} + 10))
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
picked="$(
  PELLAMY_DISPLAY=":$number" start_xvfb || exit 1
  xdpyinfo >/dev/null 2>&1 || exit 1
  echo "$DISPLAY"
  stop_xvfb
)" || fail "start_xvfb on PELLAMY_DISPLAY=:$number failed"
[ "$picked" = ":$number" ] || fail "PELLAMY_DISPLAY=:$number gave $picked"

# The first display is in use: choosing it fails, and says so.
err="$(PELLAMY_DISPLAY="$first" start_xvfb 2>&1)" && fail "start_xvfb on $first, in use, succeeded"
grep -q "in use" <<<"$err" || fail "no word of the display in use: $err"
err="$(PELLAMY_DISPLAY=abc start_xvfb 2>&1)" && fail "PELLAMY_DISPLAY=abc was taken"
grep -q "not a display number" <<<"$err" || fail "PELLAMY_DISPLAY=abc: $err"
xdpyinfo >/dev/null 2>&1 || fail "$first went away"

stop_xvfb
[ "$DISPLAY" = :999 ] || fail "stop_xvfb left DISPLAY=$DISPLAY, not the :999 there was before"
echo "display_env_test: passed"
