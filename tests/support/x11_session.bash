# Helpers for the end-to-end tests of the display: a private Xvfb, the program under test in its
# own process group, bounded waits for its windows, and answering the question box.
# Source it, then call startX WIDTHxHEIGHT. Everything started here is stopped by the EXIT trap.

set -euo pipefail

e2eDir=$(mktemp -d /tmp/torvan-e2e.XXXXXX)
xvfbPid=""
wmPid=""
appPid=""
appRc=""
readonly kTitle="TORVAN-OLDSCHOOL"

fail() {
    [ -n "${E2E_DEBUG:-}" ] && cp -r "$e2eDir" /tmp/e2e-debug
    echo "FAIL: $*" >&2
    for f in "$e2eDir"/app.err; do
        [ -s "$f" ] && { echo "--- program stderr:" >&2; head -20 "$f" >&2; }
    done
    exit 1
}

stopAll() {
    [ -n "$appPid" ] && kill -9 -- "-$appPid" 2>/dev/null || true
    [ -n "$wmPid" ] && kill "$wmPid" 2>/dev/null || true
    [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null || true
    [ -n "$xvfbPid" ] && wait "$xvfbPid" 2>/dev/null || true
    rm -rf "$e2eDir"
}
trap stopAll EXIT

# startX WIDTHxHEIGHT: a fresh Xvfb on a display number it picks itself (-displayfd), so tests
# running side by side never collide. Sets DISPLAY.
startX() {
    stopApp
    [ -n "$xvfbPid" ] && { kill "$xvfbPid" 2>/dev/null || true; wait "$xvfbPid" 2>/dev/null || true; }
    : >"$e2eDir/display"
    Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "${1}x24" 3>"$e2eDir/display" \
        >"$e2eDir/xvfb.log" 2>&1 &
    xvfbPid=$!
    for _ in $(seq 100); do
        if [ -s "$e2eDir/display" ]; then
            export DISPLAY=":$(head -1 "$e2eDir/display")"
            xdpyinfo >/dev/null 2>&1 && return 0
        fi
        kill -0 "$xvfbPid" 2>/dev/null || fail "Xvfb did not start: $(cat "$e2eDir/xvfb.log")"
        sleep 0.05
    done
    fail "Xvfb did not come up within 5 s"
}

# startXorg: an Xorg server with the dummy video driver at 1024x768 that also offers 640x480, so
# that a real display-mode switch happens. Exits 77 (skipped) when such a server cannot be run.
startXorg() {
    stopApp
    [ "$(id -u)" = 0 ] || { echo "skipped: Xorg needs root here"; exit 77; }
    [ -x /usr/bin/Xorg ] && [ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] && command -v xrandr >/dev/null ||
        { echo "skipped: needs xserver-xorg-core, xserver-xorg-video-dummy and x11-xserver-utils"; exit 77; }
    cat >"$e2eDir/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1024x768" "800x600" "640x480"
        Virtual 1024 768
    EndSubSection
EndSection
CONF
    : >"$e2eDir/display"
    Xorg -noreset -nolisten tcp -sharevts -novtswitch -config "$e2eDir/xorg.conf" \
        -logfile "$e2eDir/xorg.log" -displayfd 3 3>"$e2eDir/display" >"$e2eDir/xorg.out" 2>&1 &
    xvfbPid=$!
    for _ in $(seq 200); do
        if [ -s "$e2eDir/display" ]; then
            export DISPLAY=":$(head -1 "$e2eDir/display")"
            xdpyinfo >/dev/null 2>&1 && return 0
        fi
        kill -0 "$xvfbPid" 2>/dev/null || { echo "skipped: Xorg did not start"; tail -5 "$e2eDir/xorg.out"; exit 77; }
        sleep 0.05
    done
    fail "Xorg did not come up within 10 s"
}

# screenMode: the size of the mode in force, as WIDTHxHEIGHT.
screenMode() {
    xrandr | awk '/current/ {sub(",", "", $10); print $8 "x" $10; exit}'
}

startWindowManager() {
    openbox --sm-disable >"$e2eDir/wm.log" 2>&1 &
    wmPid=$!
    for _ in $(seq 100); do
        wmctrl -m >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "openbox did not come up within 5 s"
}

# startApp PROGRAM [ARGS...]: in its own process group (the question box is a forked child).
startApp() {
    appRc=""
    setsid "$@" >"$e2eDir/app.out" 2>"$e2eDir/app.err" &
    appPid=$!
}

stopApp() {
    [ -n "$appPid" ] && { kill -9 -- "-$appPid" 2>/dev/null || true; wait "$appPid" 2>/dev/null || true; }
    appPid=""
}

# waitExit SECONDS: waits for the program to end; sets appRc. Fails when it is still running.
waitExit() {
    local tries=$(($1 * 50))
    for _ in $(seq "$tries"); do
        if ! kill -0 "$appPid" 2>/dev/null; then
            appRc=0
            wait "$appPid" || appRc=$?
            appPid=""
            return 0
        fi
        sleep 0.02
    done
    fail "the program was still running after $1 s"
}

# windowGeometry ID: prints "X Y WIDTH HEIGHT" (absolute position of the client area).
windowGeometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
                             /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# waitWindow WIDTH HEIGHT: waits (5 s at most) for a window titled kTitle of that size and
# prints its id. The question box has the same title but another size.
waitWindow() {
    local id geometry
    for _ in $(seq 100); do
        for id in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$kTitle\":" '$2 == t {print $1}'); do
            geometry=$(windowGeometry "$id" 2>/dev/null) || continue
            set -- "$1" "$2" $geometry
            if [ "$5" = "$1" ] && [ "$6" = "$2" ]; then
                echo "$id"
                return 0
            fi
        done
        kill -0 "$appPid" 2>/dev/null || fail "the program ended while waiting for its ${1}x${2} window"
        sleep 0.05
    done
    fail "no ${1}x${2} window titled $kTitle within 5 s"
}

# fullScreenWindow WIDTH HEIGHT: waits for the full-screen window of that size, checks that it
# covers the screen from the top-left corner and prints its id.
fullScreenWindow() {
    local window
    window=$(waitWindow "$1" "$2")
    set -- $(windowGeometry "$window")
    [ "$1 $2" = "0 0" ] || fail "the full-screen window is at $1,$2, expected 0,0"
    echo "$window"
}

# waitBox: waits for the question box (the window titled kTitle that is not 640x480).
waitBox() {
    local id geometry
    for _ in $(seq 100); do
        for id in $(xwininfo -root -tree 2>/dev/null | awk -v t="\"$kTitle\":" '$2 == t {print $1}'); do
            geometry=$(windowGeometry "$id" 2>/dev/null) || continue
            set -- $geometry
            if [ "$3" != 640 ] || [ "$4" != 480 ]; then
                echo "$id"
                return 0
            fi
        done
        kill -0 "$appPid" 2>/dev/null || fail "the program ended before its question box appeared"
        sleep 0.05
    done
    fail "no question box within 5 s"
}

# pressKey WINDOW KEY: focuses the window and presses the key through XTEST, like a user.
# (A key sent to a window with "key --window" is an XSendEvent; when the program ends on the
# key-down, xdotool dies on the key-up and leaves the server with a key stuck down.)
pressKey() {
    timeout 5 xdotool windowfocus --sync "$1" key "$2" 2>>"$e2eDir/xdotool.log" || fail "could not press $2 in window $1"
}

# escapeEnds WINDOW WHAT: Escape in the window ends the program within a second with exit code 0;
# WHAT names the case in the failure message.
escapeEnds() {
    pressKey "$1" Escape
    waitExit 1
    [ "$appRc" = 0 ] || fail "$2 gave exit code $appRc, expected 0"
}

# answerNo / answerYes: Escape presses No, Return presses Yes.
answerNo() {
    pressKey "$(waitBox)" Escape
}

answerYes() {
    pressKey "$(waitBox)" Return
}

# clickNo: clicks the box's right-hand button, No.
clickNo() {
    local box
    box=$(waitBox)
    set -- $(windowGeometry "$box")
    xdotool mousemove $(($1 + $3 * 3 / 4)) $(($2 + $4 - 28)) click 1
}

# waitOutputLines N: waits (5 s at most) until the program has written N lines to stdout.
waitOutputLines() {
    for _ in $(seq 250); do
        [ "$(wc -l <"$e2eDir/app.out")" -ge "$1" ] && return 0
        kill -0 "$appPid" 2>/dev/null || fail "the program ended before writing $1 lines"
        sleep 0.02
    done
    fail "fewer than $1 lines on standard output within 5 s"
}

# expectPixels FILE X Y: the screen area at X, Y of the PNG FILE's size comes to equal it in
# every pixel within 5 s (a window just mapped shows its first frame a little later, and later
# still on a loaded machine).
expectPixels() {
    local size differing
    size=$(identify -format '%wx%h' "$1")
    for _ in $(seq 50); do
        import -window root -crop "$size+$2+$3" +repage "$e2eDir/shot.png"
        differing=$(compare -metric AE "$1" "$e2eDir/shot.png" null: 2>&1) || true
        [ "$differing" = 0 ] && return 0
        sleep 0.1
    done
    fail "screenshot at $2,$3 differs from $1 in $differing pixels"
}
