#!/usr/bin/env python3
"""Desktop notices of key-bound saves, end to end.

Run under `dbus-run-session` with Debian's python3 (python3-dbus, python3-gi) and the kestrune
program as the argument: the test starts its own
notification service and file manager on that private bus (fake_desktop_services.py), a page
server on 127.0.0.1 and a headless Chromium, then runs `kestrune --batch` as a desktop key
binding does (no terminal) and as a terminal does (through `script`), and reads what the
services were asked.
"""

import html
import http.server
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request
import zipfile
from pathlib import Path

KESTRUNE = sys.argv.pop(1) if len(sys.argv) > 1 else "kestrune"
HERE = Path(__file__).resolve().parent
TITLE = "Notice fixture \u2014 tea & biscuits"
PAGE = ("<!DOCTYPE html><html><head><title>" + TITLE.replace("&", "&amp;") +
        "</title></head><body><p>A page to archive.</p></body></html>").encode()


class PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def wait_for(condition, what, limit=30.0):
    """Polls until `condition` holds; a failure names `what` after `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("gave up waiting for " + what)


class DesktopNoticeE2eTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise unittest.SkipTest("needs a private session bus: run under dbus-run-session")
        cls.temp = Path(tempfile.mkdtemp(prefix="kestrune-notice-"))
        home = cls.temp / "home"
        cls.env = dict(os.environ)
        for name in ("KESTRUNE_DEVTOOLS", "http_proxy", "https_proxy", "HTTP_PROXY",
                     "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "DISPLAY", "WAYLAND_DISPLAY"):
            cls.env.pop(name, None)
        folders = {"HOME": home, "KESTRUNE_HOME": home / "kestrune",
                   "XDG_DATA_HOME": home / ".local/share", "XDG_CONFIG_HOME": home / ".config",
                   "XDG_CACHE_HOME": home / ".cache", "XDG_STATE_HOME": home / ".local/state",
                   "XDG_RUNTIME_DIR": home / "runtime"}
        for name, folder in folders.items():
            folder.mkdir(parents=True, exist_ok=True)
            cls.env[name] = str(folder)
        os.chmod(folders["XDG_RUNTIME_DIR"], 0o700)

        cls.log = cls.temp / "desktop-services.jsonl"
        cls.services = subprocess.Popen(
            [sys.executable, str(HERE / "fake_desktop_services.py"), str(cls.log)], env=cls.env)
        def services_ready():
            if cls.services.poll() is not None:
                raise AssertionError("the fake desktop services did not start")
            return cls.log.exists() and cls.log.read_text()

        wait_for(services_ready, "the fake desktop services")

        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PageHandler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.page_url = "http://127.0.0.1:%d/notice.html" % cls.server.server_address[1]

        profile = cls.temp / "chromium"
        # The browser stays off the test's bus, which is for the program alone.
        browser_env = {k: v for k, v in cls.env.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        cls.chromium = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + str(profile), "--remote-debugging-port=0",
             cls.page_url],
            env=browser_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = profile / "DevToolsActivePort"
        port = wait_for(lambda: port_file.exists() and port_file.read_text().split("\n")[0],
                        "Chromium's DevTools port")
        cls.devtools = "http://127.0.0.1:" + port

        loopback = urllib.request.build_opener(urllib.request.ProxyHandler({}))

        def page_loaded():
            with loopback.open(cls.devtools + "/json/list", timeout=5) as answer:
                pages = json.load(answer)
            # This list gives titles HTML-escaped.
            return any(p.get("url") == cls.page_url and html.unescape(p.get("title")) == TITLE
                       for p in pages)

        wait_for(page_loaded, "the page to load in Chromium")

    @classmethod
    def tearDownClass(cls):
        for process in (cls.chromium, cls.services):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        cls.server.shutdown()
        shutil.rmtree(cls.temp, ignore_errors=True)

    def setUp(self):
        self.archive_folder = Path(tempfile.mkdtemp(dir=self.temp)) / "Notes & <Pages>"
        (self.archive_folder / "Topic").mkdir(parents=True)

    def records(self):
        lines = self.log.read_text(encoding="utf-8").splitlines()
        return [json.loads(line) for line in lines if "call" in json.loads(line)]

    def batch(self, *extra, devtools=None):
        return [KESTRUNE, "--batch", "--devtools", devtools or self.devtools, "--target",
                "/notice.html", "--folder", str(self.archive_folder), "--period", "permanent",
                *extra]

    def run_key_bound(self, arguments):
        """As a desktop key binding runs it: no terminal on any of its streams."""
        before = len(self.records())
        run = subprocess.run(arguments, env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=120)
        return run, self.records()[before:]

    def run_in_terminal(self, arguments):
        """As a terminal runs it: `script` gives it a terminal for all three streams."""
        before = len(self.records())
        run = subprocess.run(["script", "-qec", shlex.join(arguments), "/dev/null"],
                             env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=120)
        return run, self.records()[before:]

    def test_a_key_bound_save_sends_one_notice_whose_action_shows_the_archive(self):
        run, records = self.run_key_bound(self.batch("--subfolder", "TOPIC"))
        self.assertEqual(run.returncode, 0, run.stderr)
        archive = self.archive_folder / "Topic" / "TOPIC_.ZIP"
        self.assertEqual(run.stdout.split("\n")[0], str(archive))
        with zipfile.ZipFile(archive) as zip_file:
            self.assertIsNone(zip_file.testzip())

        notices = [r for r in records if r["call"] == "Notify"]
        self.assertEqual(len(notices), 1, records)
        notice = notices[0]
        self.assertEqual(notice["app_name"], "Kestrune")
        self.assertEqual(notice["summary"], "Saved " + TITLE)
        # The service reads markup, so the folder's "&" and "<" arrive escaped.
        self.assertEqual(notice["body"], "TOPIC_.ZIP in " +
                         str(archive.parent).replace("&", "&amp;").replace("<", "&lt;")
                         .replace(">", "&gt;"))
        self.assertEqual(notice["actions"],
                         ["default", "Show in Folder", "show-in-folder", "Show in Folder"])
        self.assertEqual(notice["hints"]["desktop-entry"], "kestrune")
        # The fake takes the default action at once: the file manager is asked to show the archive.
        shown = [r["uris"] for r in records if r["call"] == "ShowItems"]
        self.assertEqual(len(shown), 1, records)
        self.assertEqual(len(shown[0]), 1, shown)
        uri = urllib.parse.urlsplit(shown[0][0])
        self.assertEqual((uri.scheme, urllib.parse.unquote(uri.path)), ("file", str(archive)))

    def test_a_key_bound_save_that_fails_sends_one_notice_with_the_reason(self):
        cases = [
            ("missing subfolder", self.batch("--subfolder", "TRAVEL"),
             "Could not save " + TITLE, "has no subfolder TRAVEL; its subfolders are: TOPIC."),
            ("no browser", self.batch("--subfolder", "TOPIC", devtools="http://127.0.0.1:9"),
             "Kestrune could not save the page", "Could not reach the browser"),
        ]
        for name, arguments, summary, reason in cases:
            with self.subTest(name):
                run, records = self.run_key_bound(arguments)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual([r["call"] for r in records], ["Notify"], records)
                self.assertEqual(records[0]["summary"], summary)
                self.assertIn(reason, records[0]["body"])
                self.assertIn(reason, run.stderr)
                self.assertEqual(records[0]["actions"], [])
                self.assertEqual(list(self.archive_folder.rglob("*.ZIP")), [])

    def test_a_run_in_a_terminal_sends_a_notice_only_when_asked(self):
        run, records = self.run_in_terminal(self.batch("--subfolder", "TOPIC"))
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertTrue((self.archive_folder / "Topic" / "TOPIC_.ZIP").exists(), run.stdout)
        self.assertEqual(records, [])

        run, records = self.run_in_terminal(self.batch("--subfolder", "TOPIC", "--notify"))
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual([r["call"] for r in records], ["Notify", "ShowItems"], records)
        self.assertEqual(records[0]["summary"], "Saved " + TITLE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
