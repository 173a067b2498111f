#!/usr/bin/env python3
"""Times `kestrune --open-list` over small pages served on 127.0.0.1, one page at a time and
several at once, and prints pages per second for each.

Usage: open_list_benchmark.py [--kestrune PROGRAM] [--pages N] [--jobs J ...]

PROGRAM defaults to build/src/app/kestrune beside this folder. Each run starts the program's own
headless Chromium, so the figures include its start. The runs use a home of their own in a
temporary folder (HOME, KESTRUNE_HOME and XDG_* point there); nothing else is touched.
"""
import argparse
import base64
import http.server
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

# A 1x1 PNG, one per page under a name of its own.
PIXEL = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")


class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = self.path.lstrip("/")
        if name.endswith(".html"):
            stem = name[:-5]
            body = (f"<!DOCTYPE html><html><head><meta charset='utf-8'><title>Page {stem}</title>"
                    f"<style>p {{ color: #123 }}</style></head><body><h1>Page {stem}</h1>"
                    f"<p>{'Some words of text. ' * 40}</p><img src='{stem}.png'></body></html>"
                    ).encode()
            kind = "text/html; charset=utf-8"
        elif name.endswith(".png"):
            body, kind = PIXEL, "image/png"
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "max-age=3600")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def run(program, list_file, jobs, work, pages):
    folder = work / f"archive-jobs-{jobs}"
    (folder / "BENCH").mkdir(parents=True)
    home = work / f"home-jobs-{jobs}"
    home.mkdir()
    environment = dict(os.environ, HOME=str(home), KESTRUNE_HOME=str(home / "kestrune"),
                       XDG_DATA_HOME=str(home / "data"), XDG_CONFIG_HOME=str(home / "config"),
                       XDG_CACHE_HOME=str(home / "cache"), XDG_STATE_HOME=str(home / "state"),
                       XDG_RUNTIME_DIR=str(home / "runtime"))
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    start = time.monotonic()
    done = subprocess.run([program, "--open-list", str(list_file), "--jobs", str(jobs),
                           "--folder", str(folder), "--subfolder", "BENCH", "--period",
                           "permanent"], env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=600)
    seconds = time.monotonic() - start
    summary = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else "(no summary)"
    if done.returncode != 0:
        print(f"--jobs {jobs}: exit {done.returncode}: {summary}\n{done.stderr[-2000:]}",
              file=sys.stderr)
    print(f"--jobs {jobs}: {pages} pages in {seconds:.2f} s: {pages / seconds:.2f} pages/s "
          f"({summary})", flush=True)
    return done.returncode


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestrune", default=str(here.parent / "build/src/app/kestrune"))
    parser.add_argument("--pages", type=int, default=100)
    parser.add_argument("--jobs", type=int, nargs="+", default=[1, 4])
    arguments = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    serving = threading.Thread(target=server.serve_forever, daemon=True)
    serving.start()
    port = server.server_address[1]
    failures = 0
    try:
        with tempfile.TemporaryDirectory(prefix="kestrune-open-list-bench-") as temp:
            work = pathlib.Path(temp)
            list_file = work / "pages.txt"
            list_file.write_text("".join(f"http://127.0.0.1:{port}/{i}.html\n"
                                         for i in range(1, arguments.pages + 1)))
            for jobs in arguments.jobs:
                failures += run(arguments.kestrune, list_file, jobs, work, arguments.pages) != 0
    finally:
        server.shutdown()
        server.server_close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
