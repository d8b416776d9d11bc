"""node build-web/xmrender.js writes the same bytes as the native xmrender: the built-in module
and the two showcase songs, each under the intro's rules and the tracker's, the song once and a
fixed length, and with gain, separation and interpolation set; and it reports a bad file as the native tool does (one line, exit code 1), and shows no progress bar on a standard error that is not a terminal."""

import filecmp
import os
import subprocess
import tempfile

import common


def render(command, module, out, extra):
    return subprocess.run(command + [module, "-o", out] + extra, capture_output=True, text=True)


def main():
    build, web = common.arguments(needs_browser=False)
    renderer = os.path.join(web, "xmrender.js")
    if not os.path.isfile(renderer):
        common.fail("%s is missing: run scripts/build-web.sh" % renderer)
    native = [os.path.join(build, "xmrender")]
    wasm = ["node", renderer]
    with tempfile.TemporaryDirectory(prefix="torvan-web-render-") as work:
        modules = [os.path.join(build, "assets", "built_in_module.xm")]
        for kind in ("linear-showcase", "amiga-showcase"):
            path = os.path.join(work, kind + ".xm")
            subprocess.run([os.path.join(build, "tests", "write-test-module"), kind, path], check=True)
            modules.append(path)
        failures = []
        for module in modules:
            for extra in (["--rules", "intro"], ["--rules", "tracker"], ["--rules", "intro", "--seconds", "7.5"],
                          ["--seconds", "5", "--gain", "9", "--stereo", "60", "--interpolation", "cubic"]):
                name = "%s %s" % (os.path.basename(module), " ".join(extra))
                expected, got = os.path.join(work, "native.wav"), os.path.join(work, "web.wav")
                for command, out in ((native, expected), (wasm, got)):
                    result = render(command, module, out, extra)
                    if result.returncode != 0:
                        common.fail("%s: %s exit code %d: %s" % (name, command[-1], result.returncode,
                                                                 result.stderr.strip()))
                same = filecmp.cmp(expected, got, shallow=False)
                print("%s: %d bytes, %s" % (name, os.path.getsize(expected), "same" if same else "DIFFERENT"))
                if not same:
                    failures.append(name)
        if failures:
            common.fail("xmrender.js differs from xmrender on: " + "; ".join(failures))

        # Bad input: the same one-line reason and exit code as the native tool.
        bad = os.path.join(work, "bad.xm")
        with open(bad, "wb") as file:
            file.write(b"not a module at all")
        outcomes = [render(command, bad, os.path.join(work, "bad.wav"), []) for command in (native, wasm)]
        if [outcome.returncode for outcome in outcomes] != [1, 1]:
            common.fail("a bad file gives exit codes %s, not 1 and 1" % [o.returncode for o in outcomes])
        lines = [outcome.stderr.strip().replace(renderer, "xmrender") for outcome in outcomes]
        if lines[0] != lines[1] or "\n" in lines[1]:
            common.fail("a bad file: native says %r, node says %r" % tuple(lines))
        print("bad file: %s" % lines[1])

        # Standard error to a file (not a terminal): no progress bar there, as natively.
        result = render(wasm, modules[0], os.path.join(work, "quiet.wav"), ["--seconds", "3"])
        if result.returncode != 0 or result.stderr != "":
            common.fail("standard error to a pipe got %r (exit code %d)" % (result.stderr[:80], result.returncode))
        print("no progress bar off a terminal")


main()
