# shellcheck shell=bash
# Sourced by the scripts that need a display for programs that open windows:
#   start_xvfb / stop_xvfb  a virtual display with a window manager (Xvfb,
#                           openbox); start_xvfb exports DISPLAY, stop_xvfb
#                           puts back the DISPLAY there was before

# Starts Xvfb on a free display (Xvfb picks the number and reports it through
# -displayfd) and openbox on it, and exports DISPLAY. A window manager is needed
# for window activation and for dialogs to close without delay.
start_xvfb() {
  local displayfile
  displayfile="$(mktemp)" || return 1
  PELLAMY_DISPLAY_BEFORE="${DISPLAY-}"
  PELLAMY_DISPLAY_WAS_SET="${DISPLAY+1}"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" \
    </dev/null >/dev/null 2>&1 &
  PELLAMY_XVFB_PID=$!
  local waited=0
  while [ ! -s "$displayfile" ]; do
    if ! kill -0 "$PELLAMY_XVFB_PID" 2>/dev/null || [ $waited -ge 100 ]; then
      echo "start_xvfb: Xvfb did not start" >&2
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
