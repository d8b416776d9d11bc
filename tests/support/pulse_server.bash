# A private PulseAudio server for end-to-end tests: a user-mode daemon with its own runtime
# directory and a null sink, that the test starts and ends itself. Source it after
# x11_session.bash (it uses e2eDir and fail). Exits 77 (skipped) when PulseAudio is not installed.
command -v pulseaudio >/dev/null && command -v pactl >/dev/null ||
    { echo "skipped: needs pulseaudio and pulseaudio-utils"; exit 77; }

pulsePid=""
# Clients talk only to this server, and never start one of their own.
export XDG_RUNTIME_DIR=$e2eDir/pulse-run HOME=$e2eDir/pulse-home PULSE_CLIENTCONFIG=$e2eDir/pulse-client.conf
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native SDL_AUDIODRIVER=pulseaudio
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
echo "autospawn = no" >"$PULSE_CLIENTCONFIG"

stopPulse() {
    [ -n "$pulsePid" ] && { kill -9 "$pulsePid" 2>/dev/null || true; wait "$pulsePid" 2>/dev/null || true; }
    pulsePid=""
}
trap 'stopPulse; stopAll' EXIT

startPulse() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit -F /dev/null --log-target=stderr \
        --load=module-null-sink --load=module-native-protocol-unix >"$e2eDir/pulse.log" 2>&1 &
    pulsePid=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$pulsePid" 2>/dev/null || fail "pulseaudio did not start: $(tail -3 "$e2eDir/pulse.log")"
        sleep 0.05
    done
    fail "pulseaudio did not answer within 5 s"
}

# waitPlaying: waits (10 s at most) until a client's stream is on the server, then 2.5 s more:
# the null sink starts asking for data about 2 s after a stream opens.
waitPlaying() {
    for _ in $(seq 200); do
        if [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; then
            sleep 2.5
            return 0
        fi
        sleep 0.05
    done
    fail "nothing played through the sound server within 10 s"
}

# busyThreads PID: the threads other than the main one that used more than half a core over the
# next second, as "NAME:TICKS" words (clock ticks of user and system time).
busyThreads() {
    local task tid used
    local -A before=()
    for task in /proc/"$1"/task/*; do before[${task##*/}]=$(awk '{print $14 + $15}' "$task/stat" 2>/dev/null || echo 0); done
    sleep 1
    for task in /proc/"$1"/task/*; do
        tid=${task##*/}
        [ "$tid" = "$1" ] && continue
        used=$(($(awk '{print $14 + $15}' "$task/stat" 2>/dev/null || echo 0) - ${before[$tid]:-0}))
        [ "$used" -gt $(($(getconf CLK_TCK) / 2)) ] && echo "$(cat "$task/comm" 2>/dev/null):$used"
    done
    return 0
}
