#!/usr/bin/env python3
"""The main job: one host and one player of the native build on loopback, each with a
configuration folder of its own. The player pairs with the host's PIN, streams for a few
seconds and says goodbye; both sides' lines are shown as they come."""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = sys.argv[1]
SECONDS = sys.argv[2] if len(sys.argv) > 2 else "8"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    port = free_port()
    with tempfile.TemporaryDirectory() as host_home, tempfile.TemporaryDirectory() as player_home:
        base = dict(os.environ, ZEPA_PORT=str(port), ZEPA_SIM_SCREEN="1280x720", ZEPA_SIM_HZ="60")
        base.pop("COMPUTERNAME", None)
        host = subprocess.Popen([PROGRAM, "host"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=dict(base, ZEPA_HOME=host_home), text=True)
        pin = threading.Event()
        found = {}

        def show_host():
            for line in host.stdout:
                print("[demo host]   " + line.rstrip("\n"), flush=True)
                match = re.match(r"@host name=.* pin=(\d{6})$", line.rstrip("\n"))
                if match:
                    found["pin"] = match.group(1)
                    pin.set()

        threading.Thread(target=show_host, daemon=True).start()
        if not pin.wait(30):
            host.kill()
            sys.exit("the host did not start")
        player = subprocess.run([PROGRAM, "play", f"127.0.0.1:{port}", "--no-prompt", "--pin", found["pin"],
                                 "--exit-after", SECONDS], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                env=dict(base, ZEPA_HOME=player_home), timeout=120)
        for line in (player.stdout + player.stderr).splitlines():
            print("[demo player] " + line, flush=True)
        time.sleep(1)
        host.kill()
        host.wait()
        print(f"[demo] player exit code {player.returncode}")
        sys.exit(player.returncode)


if __name__ == "__main__":
    main()
