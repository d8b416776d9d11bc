#!/usr/bin/env bash
# A sound server that stops answering (frozen by SIGSTOP) while music plays: SIGTERM, Ctrl-C
# (SIGINT) and the q key each end xmplay within one second, and Escape and SIGTERM end the intro
# within one second, whatever the server does. Skipped (77) where PulseAudio is not installed.
# Usage: audio_server_frozen.sh BUILD_DIR
source "$(dirname "$0")/../support/x11_session.bash"
source "$(dirname "$0")/../support/pulse_server.bash"
build=$(cd "$1" && pwd)
module=$build/assets/built_in_module.xm
trap 'kill -CONT "$pulsePid" 2>/dev/null || true; stopPulse; stopAll' EXIT

# freezePulse: the server stops answering; its clients' threads wait on it from now on.
freezePulse() {
    kill -STOP "$pulsePid"
    sleep 0.5
}

# endsWithin1s WHAT EXPECTEDRC: the program ends within one second with that exit code.
endsWithin1s() {
    waitExit 1
    [ "$appRc" = "$2" ] || fail "$1: exit code $appRc, expected $2"
}

startX 1024x768
for signal in TERM INT; do
    startPulse
    startApp "$build/xmplay" --loop "$module" </dev/null
    waitPlaying
    freezePulse
    kill -"$signal" "$appPid"
    endsWithin1s "xmplay on SIG$signal with the server frozen" $((128 + $(kill -l "$signal")))
    kill -CONT "$pulsePid"; stopPulse
done

# The q key, through a pipe that stays open (a background job's own input would be /dev/null).
startPulse
mkfifo "$e2eDir/keys"
exec 5<>"$e2eDir/keys" # held open for writing, so that opening it to read does not wait
startApp sh -c 'exec "$@" <"$0"' "$e2eDir/keys" "$build/xmplay" --loop "$module"
waitPlaying
freezePulse
printf q >&5
endsWithin1s "xmplay on q with the server frozen" 0
exec 5>&-
kill -CONT "$pulsePid"; stopPulse

# The intro: Escape, and SIGTERM.
for how in Escape TERM; do
    startPulse
    startApp "$build/torvan-oldschool"
    answerNo
    window=$(waitWindow 640 480)
    waitPlaying
    freezePulse
    if [ "$how" = Escape ]; then
        escapeEnds "$window" "the intro on Escape with the server frozen"
    else
        kill -TERM "$appPid"
        endsWithin1s "the intro on SIGTERM with the server frozen" 0
    fi
    kill -CONT "$pulsePid"; stopPulse
done
echo "ok"
