# shellcheck shell=bash
# Sourced by the scripts that need a display for programs that open windows:
#   start_xvfb / stop_xvfb  a virtual display with a window manager (Xvfb,
#                           openbox); start_xvfb exports DISPLAY, stop_xvfb
#                           puts back the DISPLAY there was before
#
# PELLAMY_DISPLAY (":7" or "7") chooses the virtual display's number; by
# default Xvfb takes the first free one, so that runs side by side, and a
# desktop already on :0, never collide.

# Starts Xvfb (on $PELLAMY_DISPLAY, else on a free display: Xvfb picks the
# number and reports it through -displayfd once it accepts clients) and
# openbox on it, and exports DISPLAY. A window manager is needed for window
# activation and for dialogs to close without delay.
start_xvfb() {
  local displayfile chosen=()
  displayfile="$(mktemp)" || return 1
  PELLAMY_DISPLAY_BEFORE="${DISPLAY-}"
  PELLAMY_DISPLAY_WAS_SET="${DISPLAY+1}"
  # A failed start stops only what it started itself.
  PELLAMY_WM_PID=
  if [ -n "${PELLAMY_DISPLAY:-}" ]; then
    local number="${PELLAMY_DISPLAY#:}"
    if ! [[ "$number" =~ ^[0-9]+$ ]]; then
      echo "start_xvfb: PELLAMY_DISPLAY=$PELLAMY_DISPLAY is not a display number (:N)" >&2
      rm -f "$displayfile"
      return 1
    fi
    chosen=(":$number")
  fi
  Xvfb "${chosen[@]}" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" \
    </dev/null >/dev/null 2>&1 &
  PELLAMY_XVFB_PID=$!
  local waited=0
  while [ ! -s "$displayfile" ]; do
    if ! kill -0 "$PELLAMY_XVFB_PID" 2>/dev/null || [ $waited -ge 100 ]; then
      echo "start_xvfb: Xvfb did not start${chosen[0]:+ on ${chosen[0]} (is that display in use?)}" >&2
      rm -f "$displayfile"
      stop_xvfb
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  local number
  read -r number <"$displayfile"
  rm -f "$displayfile"
  export DISPLAY=":$number"

  openbox </dev/null >/dev/null 2>&1 &
  PELLAMY_WM_PID=$!
  # Ready when it has announced itself on the root window.
  waited=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ! kill -0 "$PELLAMY_WM_PID" 2>/dev/null || [ $waited -ge 100 ]; then
      echo "start_xvfb: openbox did not start on $DISPLAY" >&2
      stop_xvfb
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

stop_xvfb() {
  local pid
  for pid in "${PELLAMY_WM_PID:-}" "${PELLAMY_XVFB_PID:-}"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  if [ -n "${PELLAMY_XVFB_PID:-}" ]; then
    if [ -n "${PELLAMY_DISPLAY_WAS_SET:-}" ]; then
      export DISPLAY="$PELLAMY_DISPLAY_BEFORE"
    else
      unset DISPLAY
    fi
  fi
  PELLAMY_WM_PID=
  PELLAMY_XVFB_PID=
  return 0
}
