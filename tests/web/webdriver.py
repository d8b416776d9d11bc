"""A small WebDriver client for the web page's tests: starts chromedriver on a loopback port,
opens one headless Chromium session and speaks the W3C protocol over plain HTTP."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

ESCAPE = "\ue00c"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def find_program(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


class WebDriverError(Exception):
    pass


class Browser:
    """One chromedriver and one headless Chromium session; use as a context manager."""

    def __init__(self, extra_arguments=()):
        self.driver_path = find_program("chromedriver")
        self.browser_path = find_program("chromium", "chromium-browser")
        if not self.driver_path or not self.browser_path:
            raise WebDriverError("chromium or chromedriver is not installed")
        self.extra_arguments = list(extra_arguments)
        self.profile = tempfile.mkdtemp(prefix="torvan-web-profile-")
        self.port = free_port()
        self.driver = None
        self.session = None

    def __enter__(self):
        self.driver = subprocess.Popen(
            [self.driver_path, "--port=%d" % self.port, "--allowed-ips=127.0.0.1"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() > deadline or self.driver.poll() is not None:
                    self.close()
                    raise WebDriverError("chromedriver did not answer on port %d" % self.port)
                time.sleep(0.1)
        arguments = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                     "--window-size=1024,768",
                     "--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # the sandbox refuses to run as root
        arguments += self.extra_arguments
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": self.browser_path, "args": arguments},
            "goog:loggingPrefs": {"browser": "ALL"},
        }}}
        try:
            self.session = self._request("POST", "/session", capabilities)["sessionId"]
        except WebDriverError as error:
            self.close()
            # Without a usable sandbox (no user namespaces, no chromium-sandbox) Chromium exits at
            # once: the machine cannot run the browser, which is not the page's fault.
            text = str(error)
            if "Chrome instance exited" in text or "DevToolsActivePort" in text:
                import common
                common.skip("Chromium cannot start here (%s); as a user without user namespaces it "
                            "needs the chromium-sandbox package" % text.splitlines()[0][:120])
            raise
        except Exception:
            self.close()
            raise
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self.session:
            try:
                self._request("DELETE", "/session/" + self.session)
            except Exception:
                pass
            self.session = None
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
            self.driver = None
        shutil.rmtree(self.profile, ignore_errors=True)

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data,
                                         method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = json.loads(error.read() or b"{}").get("value", {})
            raise WebDriverError("%s %s: %s" % (method, path, detail.get("message", error))) from None

    def _session(self, method, path, body=None):
        return self._request(method, "/session/%s%s" % (self.session, path), body)

    def open(self, url):
        self._session("POST", "/url", {"url": url})

    def title(self):
        return self._session("GET", "/title")

    def run(self, script, *arguments):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(arguments)})

    def wait_for(self, script, seconds, what):
        """Runs the script until it returns a true value; fails after `seconds` naming `what`."""
        deadline = time.monotonic() + seconds
        while True:
            value = self.run(script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise WebDriverError("timed out after %g s waiting for %s" % (seconds, what))
            time.sleep(0.05)

    def element(self, css):
        found = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self._session("POST", "/element/%s/click" % self.element(css), {})

    def press(self, key):
        self._session("POST", "/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def screenshot(self, css, path):
        png = self._session("GET", "/element/%s/screenshot" % self.element(css))
        with open(path, "wb") as file:
            file.write(base64.b64decode(png))

    def console(self):
        """The browser console's messages since the last call."""
        return [entry.get("message", "") for entry in self._session("POST", "/se/log", {"type": "browser"})]

    def resize(self, width, height):
        self._session("POST", "/window/rect", {"width": width, "height": height})
