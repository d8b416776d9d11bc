#!/usr/bin/env bash
# The sound server going away under a real PulseAudio server: killed while the intro plays, the
# show goes on (frames keep coming, no thread spins, Escape still ends it with 0 at once), and
# xmplay says "xmplay: audio device lost" and exits 1 within two seconds. With no server at all
# the intro runs silent and xmplay says there is no audio device and exits 1.
# Skipped (77) where PulseAudio is not installed.
# Usage: audio_server_lost.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
source "$(dirname "$0")/../support/pulse_server.bash"
build=$(cd "$1" && pwd)
module=$build/assets/built_in_module.xm
export LP_NUM_THREADS=0 # the GL driver draws on the main thread: every other thread is ours or SDL's
startX 1024x768

# framesGoOn WHAT: the frame-scale lines keep coming over the next half second.
framesGoOn() {
    local lines
    lines=$(wc -l <"$e2eDir/app.out")
    sleep 0.5
    [ "$(wc -l <"$e2eDir/app.out")" -gt "$lines" ] || fail "no frames for half a second $1"
}

startPulse
startApp "$build/torvan-oldschool"
answerNo
window=$(waitWindow 640 480)
waitPlaying
stopPulse
sleep 1.5 # the client library notices the loss within about a second
framesGoOn "after the server was killed"
busy=$(busyThreads "$appPid")
[ -z "$busy" ] || fail "threads busy after the server was killed: $busy"
escapeEnds "$window" "Escape after the server was killed"

# xmplay says that the device is gone and ends.
startPulse
startApp "$build/xmplay" --loop "$module" </dev/null
waitPlaying
stopPulse
waitExit 2
[ "$appRc" = 1 ] || fail "xmplay after the server was killed: exit code $appRc, expected 1"
[ "$(cat "$e2eDir/app.err")" = "xmplay: audio device lost" ] || fail "xmplay after the server was killed said: $(cat "$e2eDir/app.err")"

# No server at all: the show runs silent.
startApp "$build/torvan-oldschool"
answerNo
window=$(waitWindow 640 480)
waitOutputLines 1
framesGoOn "without a sound server"
escapeEnds "$window" "Escape without a sound server"

rc=0
timeout 10 "$build/xmplay" "$module" </dev/null >/dev/null 2>"$e2eDir/xmplay.err" || rc=$?
[ "$rc" = 1 ] || fail "xmplay without a sound server: exit code $rc, expected 1"
grep -q '^xmplay: .*no audio device' "$e2eDir/xmplay.err" || fail "xmplay without a server said: $(cat "$e2eDir/xmplay.err")"
echo "ok"
