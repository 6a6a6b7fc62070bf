"""The control process as the shell tests meet it: a home folder of its own that names the
test relay, cloud server and resolver, and the JSON documents of its local interface."""
import json
import os
import socket
import tempfile

SETTINGS = "relay_server=127.0.0.1:9\ncloud_server=127.0.0.1:9\ncloud_key=\n"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def document(port, head, body=b"", timeout=10.0):
    """The JSON document that `head` ("GET /api/state") with `body` answers."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall((f"{head} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: http://127.0.0.1:{port}\r\n"
                   f"Content-Length: {len(body)}\r\n\r\n").encode() + body)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    return json.loads(reply.split(b"\r\n\r\n", 1)[1])


class Home:
    """A temporary folder with the configuration folder "home" in it and files beside it; `env`
    points the program at both (the stand-ins' log and registry live beside the home)."""

    def __init__(self, settings=""):
        self.folder = tempfile.TemporaryDirectory(prefix="zepa-shell-")
        self.path = os.path.join(self.folder.name, "home")
        os.mkdir(self.path)
        self.write_settings(settings)
        self.port = free_port()
        self.env = dict(os.environ, ZEPA_HOME=self.path, ZEPA_UI_PORT=str(self.port),
                        ZEPA_SIM_LOG=self.file("log"), ZEPA_SIM_REGISTRY=self.file("registry"),
                        ZEPA_RESOLVER="127.0.0.1:9")

    def write_settings(self, settings):
        with open(os.path.join(self.path, "settings.txt"), "w") as f:
            f.write(SETTINGS + settings)

    def file(self, name):
        return os.path.join(self.folder.name, name)

    def read(self, name):
        try:
            with open(self.file(name), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def cleanup(self):
        self.folder.cleanup()
