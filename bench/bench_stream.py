#!/usr/bin/env python3
"""The real host and player of the native build on loopback, with the stand-ins:

1. Capture-to-present latency with no loss, as the player reports it once a second in its
   "@stats" line: median and 99th percentile (goal: median under 2 ms), on the smallest stream
   the host sends, where the CPU stand-ins of the GPU converter and the hardware encoder cost
   least, and on a 1920 x 1080 stream for comparison.
2. The player's resident memory over a minute of 10 % simulated loss (ZEPA_DROP; parity on,
   so frames are still repaired and decoded): start, end and peak, and whether it stayed flat.

Usage: bench_stream.py PROGRAM. Prints the figures; fails only when no session streams."""
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = sys.argv[1]
LATENCY_SECONDS = 16
REFERENCE_SECONDS = 8
LOSS_SECONDS = 60
WARM_UP = 3  # seconds of statistics left out: the first keyframe and the clock offset
# Growth allowed between the start and the end of the lossy minute before it counts as growth.
FLAT_KIB = 1024


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Session:
    """One host with a home of its own, and players that pair with its PIN once."""

    def __init__(self, folder, **host_env):
        self.port = free_port()
        self.player_home = tempfile.mkdtemp(dir=folder)
        self.base = dict(os.environ, ZEPA_PORT=str(self.port), ZEPA_SIM_SCREEN="1920x1080", ZEPA_SIM_HZ="60")
        self.base.pop("COMPUTERNAME", None)
        self.base.pop("ZEPA_DROP", None)
        self.host = subprocess.Popen([PROGRAM, "host"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True,
                                     env=dict(self.base, ZEPA_HOME=tempfile.mkdtemp(dir=folder), **host_env))
        self.pin = None
        for line in self.host.stdout:
            match = re.match(r"@host name=.* pin=(\d{6})$", line.rstrip("\n"))
            if match:
                self.pin = match.group(1)
                break
        if self.pin is None:
            self.close()
            sys.exit("bench_stream: the host did not start")
        # Keep its output flowing so it never blocks on a full pipe.
        threading.Thread(target=lambda: [None for _ in self.host.stdout], daemon=True).start()

    def play(self, seconds, words=(), watch=None, **env):
        """Runs one player to its exit timer, with watch(pid) started beside it; returns its
        "@stats" lines and what watch returned."""
        player = subprocess.Popen([PROGRAM, "play", f"127.0.0.1:{self.port}", "--no-prompt", "--pin", self.pin,
                                   "--exit-after", str(seconds), *words], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  env=dict(self.base, ZEPA_HOME=self.player_home, **env))
        watcher = watch(player.pid) if watch else None
        stats = [line.rstrip("\n") for line in player.stdout if line.startswith("@stats ")]
        player.wait()
        if watcher:
            watcher.join()
        return stats, watcher

    def close(self):
        self.host.kill()
        self.host.wait()


def latencies(stats):
    values = [float(re.search(r" latency=(-?[\d.]+) ", line).group(1)) for line in stats]
    return [v for v in values[WARM_UP:] if v >= 0]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report_latency(label, stats):
    values = latencies(stats)
    if not values:
        print(f"latency, {label}: no samples", flush=True)
        return False
    print(f"latency, {label}: capture-to-present median {statistics.median(values):.1f} ms, 99th percentile "
          f"{percentile(values, 0.99):.1f} ms over {len(values)} one-second means (goal: median under 2 ms)",
          flush=True)
    return True


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as file:
            for line in file:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Sampler(threading.Thread):
    """The player's resident memory twice a second, with the seconds since it started."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.samples = pid, []
        self.start()

    def run(self):
        started = time.monotonic()
        while (kib := resident_kib(self.pid)) is not None:
            self.samples.append((time.monotonic() - started, kib))
            time.sleep(0.5)


def report_memory(samples, stats):
    # From when the stream has settled to the end of the loss.
    window = [kib for at, kib in samples if 5 <= at <= LOSS_SECONDS]
    if not window:
        print("memory under 10% loss: no samples", flush=True)
        return False
    start, end, peak = window[0], window[-1], max(window)
    flat = end - start <= FLAT_KIB and peak - start <= 2 * FLAT_KIB
    lost = re.search(r" lost=(\d+) ", stats[-1]).group(1) if stats else "?"
    print(f"memory under 10% loss for {LOSS_SECONDS} s: player resident {start} KiB at 5 s, {end} KiB at the end, "
          f"peak {peak} KiB; {'flat' if flat else 'GROWING'} (frames decoded in {len(stats)} seconds, lost {lost})",
          flush=True)
    return True


def main():
    streamed = True
    with tempfile.TemporaryDirectory(prefix="zepa-bench-") as folder:
        session = Session(folder)
        try:
            stats, _ = session.play(LATENCY_SECONDS, ("--res", "320x240"))
            streamed &= report_latency("no loss, 320x240 stream", stats)
            stats, _ = session.play(REFERENCE_SECONDS)
            streamed &= report_latency("no loss, 1920x1080 stream", stats)
        finally:
            session.close()

        session = Session(folder, ZEPA_FEC="1")
        try:
            stats, sampler = session.play(LOSS_SECONDS + 2, watch=Sampler, ZEPA_DROP=f"10:0:{LOSS_SECONDS}")
            streamed &= report_memory(sampler.samples, stats)
        finally:
            session.close()
    sys.exit(0 if streamed else 1)


if __name__ == "__main__":
    main()
