"""The page's capture mode (?frame=N&fps=30) in headless Chromium draws the same pixels as
intro-capture --fps 30 writes for frame N: element screenshots of the canvas compared pixel by
pixel with intro-capture's PNGs."""

import os
import subprocess
import tempfile

import common
import webdriver

FRAMES = (1, 75, 300, 690)


def differing_pixels(first, second, difference):
    """Pixels that differ in colour (alpha left out), by ImageMagick's compare."""
    result = subprocess.run(["compare", "-metric", "AE", "-alpha", "off", first, second, difference],
                            capture_output=True, text=True)
    if result.returncode not in (0, 1):
        common.fail("compare %s %s: %s" % (first, second, result.stderr.strip()))
    return int(float(result.stderr.split()[0]))


def main():
    build, web = common.arguments()
    page = "file://" + os.path.join(web, "torvan-oldschool.html")
    with tempfile.TemporaryDirectory(prefix="torvan-web-capture-") as work:
        native = os.path.join(work, "native")
        subprocess.run([os.path.join(build, "intro-capture"), "--fps", "30", "--frames", str(max(FRAMES)),
                        "--out", native], check=True, stderr=subprocess.DEVNULL)
        failures = []
        with webdriver.Browser() as browser:
            for frame in FRAMES:
                browser.open("%s?frame=%d&fps=30" % (page, frame))
                browser.wait_for("return document.title === 'frame %d'" % frame, 60, "frame %d" % frame)
                shot = os.path.join(work, "web-%d.png" % frame)
                browser.screenshot("#show", shot)
                size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True,
                                      text=True, check=True).stdout
                if size != "640 480":
                    common.fail("frame %d: the canvas is %s, not 640 480" % (frame, size))
                reference = os.path.join(native, "frame-%06d.png" % frame)
                count = differing_pixels(reference, shot, os.path.join(work, "diff-%d.png" % frame))
                print("frame %d: %d of 307200 pixels differ" % (frame, count))
                if count:
                    failures.append(frame)
        if failures:
            common.fail("frames %s differ from intro-capture's" % ", ".join(map(str, failures)))


main()
