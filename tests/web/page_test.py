"""The page as a visitor meets it, driven through WebDriver: served by a static web server on
loopback, the question appears with Yes and No, No starts the show in a window larger than
640 x 480 (scaled up by whole pixels, centred), the frames advance for a few seconds with the
audio context running and playing the native player's music (through an audio worklet), and
Escape ends show and music with the "ended" screen; opened from a file, Yes shows it on the
whole screen with the same music (through a script processor), and Escape ends it there too."""

import array
import functools
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import common
import webdriver


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


CANVAS_BOX = ("const c = document.getElementById('show'); const r = c.getBoundingClientRect();"
              "return [r.left, r.top, r.width, r.height, getComputedStyle(c).imageRendering,"
              " innerWidth, innerHeight];")


def ask(browser, url):
    browser.open(url)
    return browser.wait_for("const q = document.getElementById('question');"
                            "return q && q.open && q.innerText", 30, "the question dialog")


def expect_ended(browser):
    browser.wait_for("return document.title.includes('ended')", 5, "the ended title")
    browser.wait_for("return window.torvanAudioState === 'closed'", 5, "the audio context to close")
    ended = browser.run("return window.torvanFrames")
    time.sleep(0.5)
    if browser.run("return window.torvanFrames") != ended:
        common.fail("frames go on after Escape")
    if "ended" not in browser.run("return document.getElementById('ended').innerText"):
        common.fail("no ended screen")


DIGEST_BLOCKS = 64  # blocks of 1024 frames that the page digests


def native_digest(build):
    """FNV-1a over the 16-bit samples of the first 64 blocks that the native player renders of
    the built-in module under the intro's rules, as the page digests what it plays."""
    with tempfile.TemporaryDirectory(prefix="torvan-web-digest-") as work:
        wav = os.path.join(work, "music.wav")
        subprocess.run([os.path.join(build, "xmrender"), os.path.join(build, "assets", "built_in_module.xm"),
                        "-o", wav, "--rules", "intro", "--seconds", "2", "--quiet"],
                       check=True, stdout=subprocess.DEVNULL)
        data = open(wav, "rb").read()
    samples = array.array("h")
    samples.frombytes(data[data.index(b"data") + 8:][:DIGEST_BLOCKS * 1024 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    digest = 0x811C9DC5
    for value in samples:
        digest = ((digest ^ (value & 0xFFFF)) * 16777619) & 0xFFFFFFFF
    return digest


def expect_show(browser, expected_digest, feed):
    """Frames advance for 3 s while the audio context runs, fed by `feed`, playing the music the
    native player renders."""
    browser.wait_for("return window.torvanAudioState === 'running'", 10, "the audio context to run")
    browser.wait_for("return window.torvanAudioFeed !== 'none'", 10, "the music to reach the audio context")
    first, first_blocks = browser.run("return [window.torvanFrames, window.torvanAudioBlocks]")
    time.sleep(3)
    frames, audio, blocks, used, digest = browser.run(
        "return [window.torvanFrames, window.torvanAudioState, window.torvanAudioBlocks,"
        " window.torvanAudioFeed, window.torvanAudioDigest]")
    # A block is 1024 frames at 44100 Hz: 3 s of music are about 129 blocks.
    print("in 3 s: %d frames drawn, %d blocks of music through the %s; audio %s"
          % (frames - first, blocks - first_blocks, used, audio))
    if frames - first < 30:
        common.fail("only %d frames in 3 s" % (frames - first))
    if audio != "running":
        common.fail("audio context is %s while the show runs" % audio)
    if used != feed:
        common.fail("the music goes through the %s, not the %s" % (used, feed))
    if blocks - first_blocks < 80:
        common.fail("only %d blocks of music in 3 s" % (blocks - first_blocks))
    print("music digest of the first %d blocks: page %08x, native player %08x"
          % (DIGEST_BLOCKS, digest, expected_digest))
    if digest != expected_digest:
        common.fail("the page plays other music than the native player renders")


def main():
    build, web = common.arguments()
    expected_digest = native_digest(build)
    server = serve(web)
    url = "http://127.0.0.1:%d/torvan-oldschool.html" % server.server_address[1]
    try:
        # Chromium's default autoplay policy: the click on No is the gesture that lets the audio
        # context run.
        with webdriver.Browser() as browser:
            browser.resize(1500, 1200)
            text = ask(browser, url)
            for expected in ("Fullscreen Mode ?", "Yes", "No"):
                if expected not in text:
                    common.fail("the question shows %r, without %r" % (text, expected))
            if browser.run("return window.torvanFrames") != 0:
                common.fail("frames were drawn before the answer")
            if browser.run("return window.torvanAudioState") != "none":
                common.fail("audio started before the answer")
            browser.click("#no")
            expect_show(browser, expected_digest, "worklet")
            if browser.run("return document.getElementById('question').open"):
                common.fail("the question is still open")
            # The frame-scale line: a console message that is just a positive number.
            lines = browser.console()
            if not any(re.search(r'"[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?"$', line) for line in lines):
                common.fail("no frame-scale line on the console: %r" % lines[:5])
            left, top, width, height, rendering, inner_width, inner_height = browser.run(CANVAS_BOX)
            scale = min(inner_width // 640, inner_height // 480)
            print("window %dx%d: canvas %gx%g at (%g, %g), %s" % (inner_width, inner_height, width, height,
                                                                  left, top, rendering))
            if (width, height) != (640 * scale, 480 * scale) or rendering != "pixelated":
                common.fail("the canvas is %gx%g (%s), not scaled by %d with sharp pixels"
                            % (width, height, rendering, scale))
            if left != (inner_width - width) // 2 or top != (inner_height - height) // 2:
                common.fail("the canvas at (%g, %g) is not centred" % (left, top))
            browser.press(webdriver.ESCAPE)
            expect_ended(browser)
            print("Escape: title %r, audio closed" % browser.title())

            ask(browser, "file://" + os.path.join(web, "torvan-oldschool.html"))
            browser.click("#yes")
            browser.wait_for("return document.fullscreenElement && document.fullscreenElement.id === 'stage'",
                             10, "full screen")
            print("Yes: full screen, canvas %gx%g" % tuple(browser.run(CANVAS_BOX)[2:4]))
            expect_show(browser, expected_digest, "script")
            browser.press(webdriver.ESCAPE)
            expect_ended(browser)
            if browser.run("return document.fullscreenElement"):
                common.fail("still in full screen after Escape")
    finally:
        server.shutdown()


main()
