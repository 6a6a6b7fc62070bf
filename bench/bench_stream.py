#!/usr/bin/env python3
"""The real host and player of the native build on loopback, with the stand-ins:

1. Capture-to-present latency with no loss, as the player reports it once a second in its
   "@stats" line: median and 99th percentile, on the smallest stream the host sends (goal:
   median under 2 ms), and on a 1920 x 1080 desktop streamed at 1920 x 1080 and 60 fps (goals:
   58-60 fps, median under 3 ms, 99th percentile under 6 ms). Beside the 1080p figures, the
   share of the median that the stand-ins take: the converter and the encoder as
   bench_stand_ins measures them per frame, the decoder's check as the player times it.
2. The player's resident memory over a minute of 10 % simulated loss (ZEPA_DROP; parity on,
   so frames are still repaired and decoded): start, end and peak, and whether it stayed flat.

Usage: bench_stream.py PROGRAM [BENCH_STAND_INS]. Prints the figures; fails only when no
session streams."""
import os
import re
import json
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = sys.argv[1]
STAND_INS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(PROGRAM), "bench", "bench_stand_ins")
LATENCY_SECONDS = 16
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


def field(stats, name):
    values = [float(re.search(rf" {name}=(-?[\d.]+)", line).group(1)) for line in stats]
    return [v for v in values[WARM_UP:] if v >= 0]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def report_latency(label, stats, goal="median under 2 ms"):
    values = field(stats, "latency")
    if not values:
        print(f"latency, {label}: no samples", flush=True)
        return None
    median = statistics.median(values)
    fps = statistics.median(field(stats, "fps"))
    print(f"latency, {label}: {fps:.0f} fps, capture-to-present median {median:.1f} ms, 99th percentile "
          f"{percentile(values, 0.99):.1f} ms over {len(values)} one-second means (goal: {goal})", flush=True)
    return median


def stand_in_ms():
    """Milliseconds per 1080p frame of the host's stand-ins, by name, or nothing."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        try:
            subprocess.run([STAND_INS, "--benchmark_filter=^(converter|encoder)/", f"--benchmark_out={out.name}",
                            "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False, timeout=120)
            runs = json.load(open(out.name, encoding="utf-8"))["benchmarks"]
        except (OSError, ValueError, KeyError, subprocess.TimeoutExpired):
            return {}
    return {run["name"].split("/")[0]: run["real_time"] / 1e6 for run in runs if run.get("time_unit") == "ns"}


def report_share(median, stats):
    host = stand_in_ms()
    decode = field(stats, "decode")
    if median is None or "converter" not in host or "encoder" not in host or not decode:
        print("stand-ins' share: not measured", flush=True)
        return
    check = statistics.median(decode)
    stand_ins = host["converter"] + host["encoder"] + check
    print(f"of that median: stand-ins {stand_ins:.1f} ms (converter {host['converter']:.2f}, encoder "
          f"{host['encoder']:.2f}, decoder check {check:.1f}), ZEPA's own path {max(0.0, median - stand_ins):.1f} ms",
          flush=True)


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
            streamed &= report_latency("no loss, 320x240 stream", stats) is not None
        finally:
            session.close()

        session = Session(folder, ZEPA_SIM_SCREENS="1920x1080@0,0")
        try:
            stats, _ = session.play(LATENCY_SECONDS)
            median = report_latency("no loss, 1920x1080 desktop and stream", stats,
                                    "58-60 fps, median under 3 ms, 99th percentile under 6 ms")
            streamed &= median is not None
            report_share(median, stats)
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
