"""What the web page's tests share: the command line (BUILD_DIR WEB_DIR), the skip rule, and a
failure that ends the test with one line."""

import os
import shutil
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for these scripts


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def skip(message):
    print("SKIP: " + message)
    sys.exit(SKIP)


def arguments(needs_browser=True):
    """(native build dir, web build dir). Skips, with one line, only where a package the test
    needs is not installed or the web build has not been made yet (test.sh makes it, and then its
    absence is a failure)."""
    if len(sys.argv) != 3:
        fail("usage: %s BUILD_DIR WEB_BUILD_DIR" % os.path.basename(sys.argv[0]))
    build, web = (os.path.abspath(path) for path in sys.argv[1:3])
    if not shutil.which("emcc"):
        skip("emscripten is not installed (apt-get install emscripten)")
    if needs_browser and not (shutil.which("chromium") and shutil.which("chromedriver")):
        skip("chromium or chromium-driver is not installed (apt-get install chromium chromium-driver)")
    if not os.path.isfile(os.path.join(web, "torvan-oldschool.html")):
        # test.sh builds the page first and says so; a plain ctest without a web build skips.
        if os.environ.get("TORVAN_WEB_BUILT") == "1":
            fail("%s/torvan-oldschool.html is missing after the web build" % web)
        skip("%s has no web build yet: run scripts/build-web.sh first" % web)
    return build, web
