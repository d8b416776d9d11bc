#!/usr/bin/env python3
"""Whole-process render benchmark: the shipped xmrender beside the installed peers.

Each player renders each module's whole song to a WAV file in a temporary directory, several
times, the players taking turns run by run. What is measured, per run: the CPU time (user +
system) and the peak resident memory (ru_maxrss) that the kernel accounts to the player's own
process, as build/child-usage reports them (it forks, executes the player, wait4s it and prints
the rusage). So the figures hold all of the player's process from its exec on (dynamic loading,
start-up, reading the module, rendering, writing the file, exit) and nothing of the launcher or
of this script. The table shows per player the fastest run's CPU per second of audio written and
the lowest peak RSS over the runs.

Every run writes a new file: the previous run's output is removed before it (outside the
measurement). Overwriting it instead would charge each player with truncating the old file's
pages and, on ext4, with starting the new file's writeback when it closes the file (the
replace-by-truncate heuristic): a cost of the benchmark's repetition, about the same for every
player, that a render into a new file does not have. (A new file's pages are written to disk
later by the kernel's flusher threads, charged to no player, as after any render.) --overwrite
measures the other way.

    bench/whole_process.py [--build build] [--runs 3] [--only ours] [--overwrite]
                           [--interpolation nearest|linear|cubic|sinc] [MODULE_OR_DIRECTORY ...]

Without modules: the built-in module, the modules bench-player writes (showcase songs,
short-loop modules, MODs of 4, 8 and 16 channels and a 15-sample MOD) and ../shared/xm-cases/cases
and ../shared/mod-cases/cases when they exist. Peers that are not installed
are left out. The last column is the best peer's CPU per song second over ours (the target is
at least 2.5).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


# Each interpolation of ours and the peers' nearest equivalents: xmp's mode and openmpt123's
# filter taps (xmp has no sinc; its spline stands beside our cubic and sinc).
PEER_MODES = {"nearest": ("nearest", "1"), "linear": ("linear", "2"), "cubic": ("spline", "4"),
              "sinc": ("spline", "8")}


def players(build, interpolation="linear"):
    xmp_mode, taps = PEER_MODES[interpolation]
    found = [("ours", lambda i, o: [os.path.join(build, "xmrender"), i, "-o", o]
              + (["--interpolation", interpolation] if interpolation != "linear" else []))]
    if shutil.which("xmp"):
        found.append(("xmp", lambda i, o: ["xmp", "-q", "-i", xmp_mode, "-o", o, i]))
    if shutil.which("openmpt123"):
        found.append(("openmpt", lambda i, o: ["openmpt123", "-q", "--batch", "--filter", taps, "--no-float",
                                               "--force", "-o", o, i]))
    return found


def run_once(launcher, command):
    """CPU seconds (user + system) and peak RSS in KiB of one run of the command, or None when
    it failed.

    The launcher is a tiny static program: the player, forked from it, starts from a negligible
    RSS high-water mark (forked from this script it would inherit the script's own), and the
    launcher's own start-up is in neither figure."""
    done = subprocess.run([launcher] + command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)
    words = done.stdout.split()
    if done.returncode != 0 or len(words) != 4 or words[0] != b"0":
        return None
    return (int(words[1]) + int(words[2])) * 1e-6, int(words[3])


def wav_seconds(path):
    """Seconds of a 16-bit stereo 44100 Hz WAV file, from its data chunk."""
    try:
        with open(path, "rb") as f:
            data = f.read(4096)
            size = os.path.getsize(path)
    except OSError:
        return 0.0
    at = data.find(b"data")
    if at < 0:
        return 0.0
    return (size - at - 8) / 4 / 44100


def modules_of(paths, build, scratch):
    if not paths:
        written = os.path.join(scratch, "modules")
        os.makedirs(written, exist_ok=True)
        subprocess.run([os.path.join(build, "bench-player"), "--write-modules", written], check=True)
        paths = [os.path.join(build, "assets", "built_in_module.xm"), written]
        for kind in ("xm-cases", "mod-cases"):
            cases = os.path.join(ROOT, "..", "shared", kind, "cases")
            if os.path.isdir(cases):
                paths.append(cases)
    found = []
    for p in paths:
        if os.path.isdir(p):
            found += sorted(os.path.join(p, n) for n in os.listdir(p) if n.lower().endswith((".xm", ".mod")))
        else:
            found.append(p)
    return found


def main():
    parser = argparse.ArgumentParser(description="whole-process render benchmark against the peers")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", help="comma-separated players to run (ours, xmp, openmpt)")
    parser.add_argument("--interpolation", default="linear", choices=sorted(PEER_MODES),
                        help="ours with this mode, the peers with their nearest equivalent "
                             "(openmpt123 --filter 1, 2, 4, 8; xmp nearest, linear, spline)")
    parser.add_argument("--overwrite", action="store_true",
                        help="each run overwrites the previous run's file instead of writing a new one")
    parser.add_argument("modules", nargs="*")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="whole-process-")
    try:
        chosen = players(args.build, args.interpolation)
        if args.only:
            chosen = [p for p in chosen if p[0] in args.only.split(",")]
        names = [n for n, _ in chosen]
        launcher = os.path.join(args.build, "child-usage")
        if not os.access(launcher, os.X_OK):
            print("no %s: build the child-usage target first" % launcher, file=sys.stderr)
            return 1
        header = "%-28s %8s" % ("module", "seconds") + "".join(
            " %11s %8s" % (n + " ms/s", "RSS KiB") for n in names) + "   peer/ours"
        print(header)
        ratios = []
        totals = {n: [0.0, 0.0] for n in names}
        for module in modules_of(args.modules, args.build, scratch):
            row = "%-28s" % os.path.basename(module)[:28]
            cells = {}
            seconds = 0.0
            best = {name: None for name, _ in chosen}
            failed = set()
            for _ in range(args.runs):
                for name, command in chosen:
                    if name in failed:
                        continue
                    out = os.path.join(scratch, name + ".wav")
                    if not args.overwrite and os.path.exists(out):
                        os.remove(out)
                    result = run_once(launcher, command(module, out))
                    if result is None:
                        failed.add(name)
                        continue
                    old = best[name]
                    best[name] = result if old is None else (min(old[0], result[0]), min(old[1], result[1]))
            for name, _ in chosen:
                song = wav_seconds(os.path.join(scratch, name + ".wav"))
                if name == "ours":
                    seconds = song
                if name in failed or best[name] is None or song <= 0:
                    cells[name] = None
                    continue
                cells[name] = (best[name][0] / song * 1000.0, best[name][1])
                totals[name][0] += best[name][0]
                totals[name][1] += song
            row += " %8.1f" % seconds
            for name in names:
                c = cells.get(name)
                row += " %11s %8s" % (("%.2f" % c[0], c[1]) if c else ("failed", "-"))
            peers = [cells[n][0] for n in names if n != "ours" and cells.get(n)]
            if cells.get("ours") and peers:
                ratio = min(peers) / cells["ours"][0]
                ratios.append(ratio)
                row += "   %6.2f" % ratio
            print(row, flush=True)
        if ratios:
            print("peer/ours: lowest %.2f, median %.2f over %d modules" %
                  (min(ratios), sorted(ratios)[len(ratios) // 2], len(ratios)))
        for name in names:
            cpu, song = totals[name]
            if song > 0:
                print("%s: %.1f s CPU for %.0f s of songs, %.2f ms per song second" % (name, cpu, song, cpu / song * 1000))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
