#!/usr/bin/env python3
"""A download host for the drivers command's tests: serves the files under FOLDER on 127.0.0.1.

Usage: driver_server.py FOLDER   (prints "port N", then serves until killed)
or, from a test: `with DriverServer(folder) as origin:` gives "http://127.0.0.1:N".
Every request path is recorded in `requests`.
"""
import functools
import http.server
import sys
import threading


class DriverServer:
    def __init__(self, folder):
        self.folder = folder
        self.requests = []

    def __enter__(self):
        requests = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                super().do_GET()

            def log_message(self, *args):
                pass

        handler = functools.partial(Handler, directory=self.folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


if __name__ == "__main__":
    with DriverServer(sys.argv[1]) as origin:
        print("port", origin.rsplit(":", 1)[1], flush=True)
        threading.Event().wait()
