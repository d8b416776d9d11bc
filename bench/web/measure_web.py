"""Measures the web build: the page's size raw and gzipped, the time of one frame in headless
Chromium (the show's frame, its conversion and the canvas update; median of 600 frames), and
the realtime factor of build-web/xmrender.js in node beside the native xmrender on the same
modules.

Usage: python3 bench/web/measure_web.py BUILD_DIR WEB_BUILD_DIR [MODULE.xm ...]
(without modules: the built-in one)."""

import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
import webdriver  # noqa: E402

FRAMES = 600


def page_size(web):
    path = os.path.join(web, "torvan-oldschool.html")
    raw = open(path, "rb").read()
    print("page: %d bytes, %d gzipped (-9)" % (len(raw), len(gzip.compress(raw, 9))))
    return path


def frame_time(page):
    with webdriver.Browser(["--autoplay-policy=no-user-gesture-required"]) as browser:
        browser.open("file://" + page)
        browser.wait_for("return document.getElementById('question').open", 30, "the question")
        browser.click("#no")
        browser.wait_for("return window.torvanFrames > %d" % (FRAMES + 30), 60, "%d frames" % FRAMES)
        times = browser.run("return Array.from(window.torvanFrameTimes)")
    print("frame in Chromium: median %.3f ms over %d frames (fastest %.3f, slowest %.3f)"
          % (statistics.median(times), len(times), min(times), max(times)))


def cpu_seconds(command):
    started = os.times()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ended = os.times()
    return (ended.children_user - started.children_user) + (ended.children_system - started.children_system)


def render_speed(build, web, modules, seconds=3600):
    renderer = os.path.join(web, "xmrender.js")
    if not os.path.isfile(renderer):
        print("render: %s is missing" % renderer)
        return
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.wav")
        for module in modules:
            args = [module, "-o", out, "--seconds", str(seconds)]
            native = min(cpu_seconds([os.path.join(build, "xmrender")] + args) for _ in range(3))
            wasm = min(cpu_seconds(["node", renderer] + args) for _ in range(3))
            print("render %s, %d s of music: native %.0fx realtime, node %.0fx realtime (%.2f of native)"
                  % (os.path.basename(module), seconds, seconds / native, seconds / wasm, native / wasm))


def main():
    build, web = (os.path.abspath(path) for path in sys.argv[1:3])
    modules = sys.argv[3:] or [os.path.join(build, "assets", "built_in_module.xm")]
    frame_time(page_size(web))
    render_speed(build, web, modules)


main()
