#!/usr/bin/env bash
# Runs a program on an X server with a window manager. With a display
# (DISPLAY set) the program runs there as it is; without one, on a virtual
# server (Xvfb) of its own with openbox, both started for this run, reached
# only through a fresh cookie, and stopped when the program ends. Xvfb picks
# a free display number itself, so that runs side by side do not collide.
#   on_x_server.sh <program> [argument]...
set -euo pipefail
# The windows draw without OpenGL; left to itself Qt loads Mesa's software
# driver for it, which the leak checker then reports once it is unloaded.
export QT_XCB_GL_INTEGRATION=none
if [ -n "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
    exec "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/on_x_server.XXXXXX")
server='' manager=''
cleanup() {
    set +e
    for pid in $manager $server; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The server reads every cookie of its file whatever display it names; the
# clients look for the one of the display the server reports.
export XAUTHORITY=$work/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$XAUTHORITY" \
    3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
server=$!
if ! read -r number <"$work/display" || [ -z "$number" ]; then
    cat "$work/xvfb.log" >&2
    echo "on_x_server.sh: the virtual X server did not start" >&2
    exit 1
fi
export DISPLAY=:$number
xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
openbox --sm-disable </dev/null >"$work/openbox.log" 2>&1 &
manager=$!
status=0
"$@" || status=$?
exit "$status"
