"""Runs a test script again inside a user and network namespace of its own, where only the
loopback interface exists, so nothing it sends can leave. `ADDRESS` is an extra address on that
loopback: a host reached there does not count as this PC, as one on 127.0.0.1 does."""
import os
import subprocess
import sys

INSIDE = "ZEPA_TEST_NETNS"
ADDRESS = "10.7.0.1"


def inside():
    return os.environ.get(INSIDE) == "1"


def run_inside(with_address=False):
    """This script's exit code inside a fresh namespace, or None when none can be made here."""
    probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    address = f" && ip addr add {ADDRESS}/24 dev lo" if with_address else ""
    script = f'ip link set lo up{address} && exec "$0" "$@"'
    env = dict(os.environ, **{INSIDE: "1"})
    return subprocess.run(["unshare", "-rn", "sh", "-c", script, sys.executable, *sys.argv], env=env).returncode


def enter_or_skip():
    """Outside a namespace: runs this script again inside a fresh one and exits with its code,
    or exits at once (skipped) when none can be made. Inside: returns."""
    if inside():
        return
    code = run_inside()
    if code is None:
        print("network namespaces are not available here: skipped")
        sys.exit(0)
    sys.exit(code)
