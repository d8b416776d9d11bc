#!/usr/bin/env bash
# intro-capture's music and video outputs: the WAV is the built-in module from the start of the
# song, exactly frames / fps long (the same samples xmrender renders); the YUV4MPEG2 stream has
# the right header and frame count and a video tool decodes it into the PNG frames (up to the
# loss of 4:2:0); the pipeline of the README makes a video of the right length.
# Usage: intro_capture_streams.sh BUILD_DIR
source "$(dirname "$0")/../support/e2e_work.bash"
tool=$build/intro-capture

# WAV length: frames / fps x 44100, rounded, for whole and fractional rates.
while read -r fps frames expected; do
    "$tool" --fps "$fps" --frames "$frames" --wav "$work/music.wav" 2>"$work/err" ||
        fail "--fps $fps --frames $frames: $(cat "$work/err")"
    got=$(soxi -s "$work/music.wav")
    [ "$got" = "$expected" ] || fail "--fps $fps --frames $frames: expected $expected sample frames, got $got"
    [ "$(soxi -r "$work/music.wav") $(soxi -c "$work/music.wav") $(soxi -b "$work/music.wav")" = "44100 2 16" ] ||
        fail "the WAV is not 44100 Hz 16-bit stereo"
done <<'CASES'
30 45 66150
60 1 735
29.97 7 10300
25 250 441000
CASES

# The same samples as the song rendered by xmrender from its start.
"$build/xmrender" "$build/assets/built_in_module.xm" -o "$work/reference.wav" --seconds 10 --rules intro >/dev/null
sox "$work/music.wav" -t raw "$work/music.raw"
sox "$work/reference.wav" -t raw "$work/reference.raw"
cmp -s "$work/music.raw" "$work/reference.raw" || fail "the WAV differs from xmrender's render of the song"
[ "$(tr -d '\0' <"$work/music.raw" | wc -c)" -gt 100000 ] || fail "the WAV is (almost) silent"

# Y4M: header, frame count, and frames a video tool decodes into the PNGs.
"$tool" --fps 30 --frames 12 --out "$work/png" --y4m "$work/video.y4m"
header=$(head -n 1 "$work/video.y4m")
[ "$header" = "YUV4MPEG2 W640 H480 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED" ] || fail "header: $header"
size=$(stat -c %s "$work/video.y4m")
[ "$size" = $((${#header} + 1 + 12 * (6 + 640 * 480 * 3 / 2))) ] || fail "size $size is not the header and 12 frames"
count=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/video.y4m")
[ "$count" = 12 ] || fail "ffprobe reads $count frames, expected 12"
ffmpeg -loglevel error -i "$work/video.y4m" "$work/decoded-%06d.png"
for n in 000001 000006 000012; do
    psnr=$(compare -metric PSNR "$work/png/frame-$n.png" "$work/decoded-$n.png" null: 2>&1 || true)
    awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 >= 28) }' || fail "frame $n decodes $psnr dB away from its PNG"
done

# Standard output, and the pipeline of the README (shortened): 2 s of video with its music.
"$tool" --fps 30 --frames 3 --y4m - >"$work/stdout.y4m"
cmp -s <(head -c "$(stat -c %s "$work/stdout.y4m")" "$work/video.y4m") "$work/stdout.y4m" ||
    fail "the stream on standard output differs from the one written to a file"
(cd "$work" && "$tool" --fps 60 --frames 120 --y4m - --wav intro.wav |
    ffmpeg -loglevel error -f yuv4mpegpipe -i - -i intro.wav -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a aac \
        -b:a 192k -shortest intro.mp4)
frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$work/intro.mp4")
[ "$frames" = 120 ] || fail "the video has $frames frames, expected 120"
ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$work/intro.mp4" | grep -qx aac ||
    fail "the video has no sound track"

# Bad arguments and outputs.
expectExit 2 "--wav -" --fps 30 --frames 1 --wav - >/dev/null
expectExit 1 "WAV under a missing directory" --fps 30 --frames 1 --wav "$work/missing/music.wav"
grep -q "^intro-capture: $work/missing/music.wav: " "$work/err" || fail "unexpected message: $(cat "$work/err")"
expectExit 1 "Y4M under a missing directory" --fps 30 --frames 1 --y4m "$work/missing/video.y4m"
grep -qx "intro-capture: $work/missing/video.y4m: No such file or directory" "$work/err" ||
    fail "unexpected message: $(cat "$work/err")"
rc=0
"$tool" --fps 30 --frames 100 --y4m - 2>"$work/err" | head -c 1000 >/dev/null || rc=$?
grep -qx "intro-capture: -: Broken pipe" "$work/err" || fail "a reader that goes away: $(cat "$work/err")"
echo ok
