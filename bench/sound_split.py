#!/usr/bin/env python3
"""Where a signal's milliseconds go, from the minute boundary to the first sample at the sound
server: the timer (until the tick reads second 0), the program (until it asks for the sound)
and the sound system (until the server has the first sample).

The window runs in a benchmark program on a clock shifted by whole seconds (a minute boundary
every 3 s): bench/signal_timing.cpp for the Qt window with the program's player, against a
private PulseAudio and a private PipeWire, and bench/win32_signal_timing.cpp for the Win32
window under Wine, against a private PulseAudio. The benchmark notes when the tick read second 0
and when it asked for the sound; the acceptance suite's sound server, recorded by
porone_sink_recorder, notes when the sink played the first sample, the recorder's own latency
taken out. Each run's first boundary is the first signal after START.

  sound_split.py [--boundaries N] [--runs N] [--build DIR] [--win32 DIR] [--csv FILE]

Prints min / median / p99 / max of each part and of the whole per configuration, the first
signal after START apart, and writes one CSV line per signal
(configuration,tick_ms,program_ms,sound_ms) for tools/plot_split.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "acceptance"))
import harness  # noqa: E402  (the acceptance suite's display and sound servers)
from sink_timing import percentile  # noqa: E402

TONE = 0.3  # s: loud from its first sample, so that its onset is its first sample


def recorded(server, until_s):
    harness.wait_until("the recording to pass the last boundary",
                       lambda: server.recorded_until() >= until_s, timeout=60)
    return [round(t * 1e6) for t in server.onsets()]


def onset_after(onsets, boundary_us):
    found = [o for o in onsets if boundary_us - 5_000 <= o < boundary_us + 200_000]
    return found[0] if found else None


def qt_runs(kind, options, folder):
    """(first after START, boundary, tick, play, onset) in µs: the Qt window's boundaries."""
    server = harness.SOUND_SERVERS[kind](folder)
    rows = []
    try:
        for run in range(options.runs):
            work = os.path.join(folder, f"run{run}")
            os.makedirs(work)
            harness.write_tone(os.path.join(work, "chime.wav"), TONE)
            env = dict(server.client, QT_QPA_PLATFORM="offscreen")
            subprocess.run([os.path.join(options.build, "bench", "porone_bench_timing"),
                            "--boundaries", str(options.boundaries), "--split", "split.csv"],
                           cwd=work, env=env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            with open(os.path.join(work, "split.csv")) as f:
                lines = [[int(x) for x in line.split(",")] for line in list(f)[1:]]
            onsets = recorded(server, lines[-1][0] / 1e6 + TONE)
            for i, (boundary, tick, play) in enumerate(lines):
                rows.append((i == 0, boundary, tick, play, onset_after(onsets, boundary)))
    finally:
        server.close()
    return rows


def wine_runs(options, folder):
    """The same for the Win32 window under Wine, against a private PulseAudio."""
    server = harness.PulseAudio(folder)
    display = harness.Display(folder)
    csv = os.path.join(folder, "win32.csv")
    try:
        env = dict(server.client, **display.env)
        for _ in range(options.runs):
            subprocess.run([os.path.join(options.win32, "wine-run"),
                            os.path.join(options.win32, "src", "win32",
                                         "porone_bench_win32_timing.exe"),
                            "--boundaries", str(options.boundaries), "--csv", "Z:" + csv],
                           cwd=folder, env=env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        with open(csv) as f:
            lines = [[int(x) for x in line.split(",")] for line in f]
        onsets = recorded(server, max(line[2] for line in lines) / 1e6 + TONE)
    finally:
        display.close()
        server.close()
    # start, boundary index, boundary, tick read, (file layer), PlaySoundW called, ...
    return [(line[1] == 0, line[2], line[3], line[4], onset_after(onsets, line[2]))
            for line in lines]


def parts(row):
    _, boundary, tick, play, onset = row
    if tick <= 0 or play <= 0 or onset is None:  # not read, not called, not heard
        return None
    return ((tick - boundary) / 1e3, (play - tick) / 1e3, (onset - play) / 1e3,
            (onset - boundary) / 1e3)


def show(name, values):
    if not values:
        return f"  {name:28s} none"
    return (f"  {name:28s} n {len(values):4d}  min {min(values):6.2f}  median "
            f"{statistics.median(values):6.2f}  p99 {percentile(values, 99):6.2f}  max "
            f"{max(values):6.2f} ms")


def report(configuration, rows, csv):
    print(f"{configuration}:")
    missing = sum(1 for row in rows if parts(row) is None)
    for first, label in ((True, "first after START"), (False, "later")):
        measured = [parts(row) for row in rows if row[0] == first and parts(row)]
        print(f" {label}:")
        for i, name in enumerate(("tick reads second 0", "program, to the sound asked",
                                  "sound system, to the sink", "minute to the sink")):
            print(show(name, [m[i] for m in measured]))
        for m in measured:
            csv.write(f"{configuration},{m[0]:.3f},{m[1]:.3f},{m[2]:.3f}\n")
    print(f"  boundaries without a reading, a call or a sound: {missing}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--boundaries", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--win32", default=os.path.join(ROOT, "build-win32"))
    parser.add_argument("--csv", default="split.csv")
    options = parser.parse_args()
    # The recorder is a tool of the build machine, built with the benchmarks.
    os.environ.setdefault("PORONE_SINK_RECORDER",
                          os.path.join(options.build, "tools", "porone_sink_recorder"))
    folder = tempfile.mkdtemp(prefix="porone-split.")
    try:
        with open(options.csv, "w") as csv:
            csv.write("configuration,tick_ms,program_ms,sound_ms\n")
            for kind in ("PulseAudio", "PipeWire"):
                report(f"Linux / {kind}", qt_runs(kind, options, os.path.join(folder, kind)),
                       csv)
            if os.path.exists(os.path.join(options.win32, "wine-run")):
                report("Wine / PulseAudio",
                       wine_runs(options, os.path.join(folder, "wine")), csv)
            else:
                print("Windows under Wine: no build in", options.win32, "(scripts/test-win32)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
