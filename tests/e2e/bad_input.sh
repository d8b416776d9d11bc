#!/usr/bin/env bash
# Bad input for every command-line tool in the build directory: each is run with a missing
# file, a directory, an empty file, random bytes, a truncated module and a file it may not read
# (tools that read a module), or with output paths it cannot write (tools that write files).
# Every failure must be one line "TOOL: PATH: reason" on stderr and an exit code from 1 to 127
# within the time limit: never a crash (a signal), never a hang. Tools that read the same bad
# file give the same reason (the library's), word for word.
# A truncated module is still a module (what is missing reads as zeros), so for it a clean
# success is as good as a clean failure.
# Usage: bad_input.sh BUILD_DIR (BAD_INPUT_VERBOSE=1 shows every case and its stderr)
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
readonly kTimeLimitSeconds=20
work=$(mktemp -d /tmp/torvan-bad-input.XXXXXX)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work" # another user must reach the unreadable file to be refused by it
unset DISPLAY     # tools that would open a window fail at once instead
export SDL_AUDIODRIVER=dummy

failures=0
checked=0
failCase() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The files. The random bytes are the same on every run.
module=$build/assets/built_in_module.xm
mkdir "$work/dir"
: >"$work/empty.xm"
awk 'BEGIN { srand(20261222); for (i = 0; i < 65536; i++) printf "%c", int(rand() * 256) }' \
    >"$work/random.xm"
{ printf 'Extended Module: '; cat "$work/random.xm"; } >"$work/random-header.xm"
if [ -s "$module" ]; then
    moduleBytes=$(stat -c %s "$module")
    head -c 200 "$module" >"$work/truncated-header.xm"
    head -c $((moduleBytes / 2)) "$module" >"$work/truncated-half.xm"
    head -c $((moduleBytes - 1)) "$module" >"$work/truncated-end.xm"
    cp "$module" "$work/unreadable.xm"
else
    cp "$work/random.xm" "$work/unreadable.xm"
fi
chmod 000 "$work/unreadable.xm"
mkdir "$work/readonly"
chmod 555 "$work/readonly"
: >"$work/plain-file"

# Runs as another user when we are root, since root reads files whatever their permissions.
# Prints nothing and fails when that is impossible here.
asOtherUser=()
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
        asOtherUser=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
        "${asOtherUser[@]}" test -x "$build/torvan-oldschool" -o -x "$build/xmrender" 2>/dev/null ||
            asOtherUser=() # the build directory is out of that user's reach
    fi
    canRefuse=$([ ${#asOtherUser[@]} -gt 0 ] && echo 1 || echo 0)
else
    canRefuse=1
fi

# runCase TOOL CASE MODE PATH COMMAND...: MODE is "fail" (must fail cleanly naming PATH) or
# "either" (may also succeed) or "any" (only no crash and no hang).
runCase() {
    local tool=$1 name=$2 mode=$3 path=$4
    shift 4
    local rc=0
    checked=$((checked + 1))
    timeout -k 2 "$kTimeLimitSeconds" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
    [ -n "${BAD_INPUT_VERBOSE:-}" ] && echo "$tool, $name: exit $rc: $(head -2 "$work/err")"
    if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
        failCase "$tool, $name: still running after $kTimeLimitSeconds s"
        return
    fi
    if [ "$rc" -ge 128 ]; then
        failCase "$tool, $name: ended by signal $((rc - 128)): $(head -3 "$work/err")"
        return
    fi
    if [ "$mode" = any ]; then
        return
    fi
    if [ "$rc" = 0 ]; then
        [ "$mode" = either ] || failCase "$tool, $name: exit code 0, expected a failure"
        return
    fi
    local lines
    lines=$(wc -l <"$work/err")
    if [ "$lines" != 1 ]; then
        failCase "$tool, $name: $lines lines on stderr, expected one: $(head -5 "$work/err")"
    elif ! grep -qF "$tool: $path: " "$work/err"; then
        failCase "$tool, $name: stderr line \"$(cat "$work/err")\" is not \"$tool: $path: reason\""
    else
        local line
        line=$(cat "$work/err")
        # Only the module readers' reasons are compared (recording is set by readerCases).
        if [ "${recording:-0}" = 1 ]; then
            printf '%s\t%s\t%s\n' "$name" "$tool" "${line#"$tool: $path: "}" >>"$work/reasons"
        fi
    fi
}

# readerCases TOOL COMMAND-BEFORE-FILE... -- COMMAND-AFTER-FILE...: every bad input file.
readerCases() {
    local tool=$1 recording=1
    shift
    local before=() after=()
    while [ "$1" != -- ]; do before+=("$1"); shift; done
    shift
    after=("$@")
    local run=("$build/$tool" "${before[@]}")
    runCase "$tool" "missing file" fail "$work/missing.xm" "${run[@]}" "$work/missing.xm" "${after[@]}"
    runCase "$tool" "directory" fail "$work/dir" "${run[@]}" "$work/dir" "${after[@]}"
    runCase "$tool" "empty file" fail "$work/empty.xm" "${run[@]}" "$work/empty.xm" "${after[@]}"
    runCase "$tool" "random bytes" fail "$work/random.xm" "${run[@]}" "$work/random.xm" "${after[@]}"
    runCase "$tool" "random bytes after the signature" either "$work/random-header.xm" \
        "${run[@]}" "$work/random-header.xm" "${after[@]}"
    local cut
    for cut in header half end; do
        [ -e "$work/truncated-$cut.xm" ] || continue
        runCase "$tool" "module truncated ($cut)" either "$work/truncated-$cut.xm" \
            "${run[@]}" "$work/truncated-$cut.xm" "${after[@]}"
    done
    if [ "$canRefuse" = 1 ]; then
        runCase "$tool" "unreadable file" fail "$work/unreadable.xm" \
            "${asOtherUser[@]}" "${run[@]}" "$work/unreadable.xm" "${after[@]}"
    else
        echo "skipped: $tool, unreadable file: as root no file is unreadable, and no other user" \
             "can run $build/$tool"
    fi
}

# writerCases TOOL OPTION [EXTRA...]: OPTION FILE names an output file.
writerCases() {
    local tool=$1 option=$2
    shift 2
    local run=("$build/$tool" "$@" "$option")
    runCase "$tool" "$option into a missing directory" fail "$work/missing/out" \
        "${run[@]}" "$work/missing/out"
    runCase "$tool" "$option onto a directory" fail "$work/dir" "${run[@]}" "$work/dir"
    if [ "$canRefuse" = 1 ]; then
        runCase "$tool" "$option into a read-only directory" fail "$work/readonly/out" \
            "${asOtherUser[@]}" "${run[@]}" "$work/readonly/out"
    fi
}

helpOf() {
    timeout 5 "$build/$1" --help 2>&1 || true
}

# Every tool is looked up by name; an executable that is none of these gets the generic check
# (a missing file as its only argument must not crash or hang).
known=""
for path in "$build"/*; do
    [ -f "$path" ] && [ -x "$path" ] || continue
    tool=$(basename "$path")
    case "$tool" in
        bench-* | *.so | *.a) continue ;;
    esac
    case "$tool" in
        torvan-oldschool) continue ;; # takes no arguments and reads no files
        xmrender)
            readerCases xmrender -- -o "$work/out.wav" --seconds 1
            runCase xmrender "output onto a directory" fail "$work/dir" \
                "$build/xmrender" "$module" -o "$work/dir" --seconds 1
            runCase xmrender "output into a missing directory" fail "$work/missing/out.wav" \
                "$build/xmrender" "$module" -o "$work/missing/out.wav" --seconds 1
            ;;
        xmplay)
            # Playing a loadable song must end by itself within the time limit.
            if helpOf xmplay | grep -- --seconds >/dev/null; then
                readerCases xmplay --seconds 1 --
            else
                readerCases xmplay --
            fi
            ;;
        intro-capture)
            # --out names a directory, made when missing.
            capture=("$build/intro-capture" --fps 30 --frames 1 --out)
            runCase intro-capture "--out onto a plain file" fail "$work/plain-file" \
                "${capture[@]}" "$work/plain-file"
            runCase intro-capture "--out below a plain file" fail "$work/plain-file/frames" \
                "${capture[@]}" "$work/plain-file/frames"
            if [ "$canRefuse" = 1 ]; then
                runCase intro-capture "--out into a read-only directory" fail "$work/readonly/frames" \
                    "${asOtherUser[@]}" "${capture[@]}" "$work/readonly/frames"
            fi
            for option in --wav --y4m; do
                helpOf intro-capture | grep -- "$option" >/dev/null &&
                    writerCases intro-capture "$option" --fps 30 --frames 1 --out "$work/frames"
            done
            ;;
        draw-logo)
            for option in --cpp --png --icon-png; do
                writerCases draw-logo "$option"
            done
            ;;
        compose-module)
            writerCases compose-module --xm
            writerCases compose-module --cpp
            ;;
        display-pattern)
            writerCases display-pattern --write
            ;;
        *)
            echo "note: $tool has no cases of its own; only the generic check" >&2
            runCase "$tool" "missing file as its argument" any "$work/missing.xm" \
                "$path" "$work/missing.xm"
            ;;
    esac
    known+="$tool "
done

# The same bad file, the same words in every tool.
if [ -s "$work/reasons" ]; then
    while IFS= read -r mismatch; do
        failCase "$mismatch"
    done < <(awk -F '\t' '{ if (($1) in reason && reason[$1] != $3) print $1 ": " tool[$1] " says \"" reason[$1] "\", " $2 " says \"" $3 "\""; reason[$1] = $3; tool[$1] = $2 }' "$work/reasons")
fi

echo "bad input: $checked cases over the tools:$known"
[ "$checked" -gt 0 ] || { echo "skipped: no tools in $build"; exit 77; }
[ "$failures" = 0 ] || { echo "FAIL: $failures of $checked cases" >&2; exit 1; }
echo "ok"
