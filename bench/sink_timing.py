#!/usr/bin/env python3
"""The signal as it reaches the sound server, measured from outside on the real programs.

Each configuration (a program and a sound server) runs in a folder of its own: a private X
display, a private sound server with a null sink named speaker, hour.ini naming a short tone and
clock.ini with a weekly entry at every minute of the run. START is pressed with a real click as
soon as the window shows, so the first minute after START is among those measured. The sink's
monitor is recorded by porone_sink_recorder, which gives every onset the wall-clock time at
which the sink played it (its own latency taken out); each onset is set against the minute it
belongs to.

  sink_timing.py timing [--minutes N] [--against DIR] [--only CONFIG,...] [--load]
  sink_timing.py idle   [--minutes N] [--against DIR] [--only CONFIG,...]
  sink_timing.py check  [--tones N]

timing: per configuration, count, min, median, p95, p99 and max of (onset - minute) over the
  minutes after the first, the first after START apart, and the minutes missed or sounded twice,
  each onset dated by the sink's clock and by its arrival at the recorder. A minute is missed only
  when no onset lies from 0.1 s before it to 1 s after it. Beside the programs, for each sound
  server used, the reference client uncorks a tone at every other whole second on a server of its
  own. --load keeps every core busy (stress-ng, normal priority) while the minutes are measured.
idle: the same programs armed with a plan that has nothing due, the pointer moved off the window
  after START: CPU time and context switches per minute, from /proc.
check: the recorder against a reference client that uncorks a prefilled stream at whole
  seconds, on each sound server.
--against DIR: also the programs of another source tree (DIR/build-ci/src/porone and
  DIR/build-win32/src/win32/porone.exe, or DIR/src/porone for a build folder), side by side.
Configurations run at the same time, each with its own display and sound server (and, under
Wine, a copy of the Wine prefix of its own).
"""

import argparse
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "acceptance"))
import harness  # noqa: E402  (the acceptance suite's display, sound servers and programs)

TONE = 0.3  # s: the tone the plan sounds
SERVERS = {"pulse": "PulseAudio", "pipewire": "PipeWire"}
# A configuration: the program and the sound server it plays through.
CONFIGS = ["linux-pulse", "linux-pipewire", "wine-pulse"]


def log(*words):
    print(f"[{time.strftime('%H:%M:%S')}]", *words, file=sys.stderr, flush=True)


# --- the recorder ----------------------------------------------------------------------------


class Recording:
    """porone_sink_recorder on a server's speaker.monitor; the onsets as it prints them."""

    def __init__(self, recorder, server, folder):
        # (wall s by the sink's clock, latency taken out ms, spread ms, wall s by arrival)
        self.onsets = []
        self.lock = threading.Lock()
        self.ready = threading.Event()
        self.log = open(os.path.join(folder, "recorder.log"), "w")
        self.process = subprocess.Popen([recorder], env=server.client, stdout=subprocess.PIPE,
                                        stderr=self.log, stdin=subprocess.DEVNULL, text=True,
                                        start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not self.ready.wait(harness.WAIT):
            self.close()
            raise harness.Failure("the sink recorder did not start")

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            if words and words[0] == "ready":
                self.ready.set()
            elif words and words[0] == "onset":
                with self.lock:
                    self.onsets.append((int(words[1]) / 1e6, int(words[3]) / 1e3,
                                        int(words[5]) / 1e3, int(words[9]) / 1e6))

    def since(self, t):
        with self.lock:
            return [o for o in self.onsets if o[0] >= t]

    def close(self):
        harness.stop(self.process)
        self.log.close()


def start_server(kind, folder, recorder):
    os.environ["PORONE_SINK_RECORDER"] = recorder  # the harness's recording, stopped below
    server = harness.SOUND_SERVERS[kind](folder)
    # Stopped: this bench records with a wider window and keeps the recorder's own figures.
    harness.stop(server.recorder)
    return server


# --- figures -------------------------------------------------------------------------------


def percentile(values, p):
    """Nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]


def spread(values):
    """count, min, median, p95, p99, max, in ms, of values in seconds."""
    if not values:
        return {"count": 0}
    ms = [1000 * v for v in values]
    return {"count": len(ms), "min": min(ms), "median": statistics.median(ms),
            "p95": percentile(ms, 95), "p99": percentile(ms, 99), "max": max(ms)}


def show(figures):
    if not figures.get("count"):
        return "none"
    return (f"{figures['count']:3d}  {figures['min']:7.2f} {figures['median']:7.2f} "
            f"{figures['p95']:7.2f} {figures['p99']:7.2f} {figures['max']:7.2f}")


# s: an onset belongs to a minute (or a reference's second) from this long before it, since a
# dating can place an onset a little before the sound existed, to a second after it.
EARLY = 0.1
LATE = 1.0


def belong(onsets, due, dating):
    """The onsets by the due moment whose window [due - EARLY, due + LATE) holds them, by the
    dating at index `dating` of each onset; the rest are strays."""
    by_due = {d: [] for d in due}
    stray = []
    for onset in onsets:
        t = onset[dating]
        near = [d for d in due if d - EARLY <= t < d + LATE]
        if near:
            by_due[near[0]].append(t - near[0])
        else:
            stray.append(t)
    return by_due, stray


# --- the programs --------------------------------------------------------------------------


def programs(tree):
    """The Linux program and porone.exe of a source tree (its build-ci/ and build-win32/) or of
    one build folder."""
    for linux, exe in (("build-ci/src/porone", "build-win32/src/win32/porone.exe"),
                       ("src/porone", "src/win32/porone.exe")):
        if os.path.isfile(os.path.join(tree, linux)) or os.path.isfile(os.path.join(tree, exe)):
            return os.path.join(tree, linux), os.path.join(tree, exe)
    return os.path.join(tree, "build-ci/src/porone"), \
        os.path.join(tree, "build-win32/src/win32/porone.exe")


class Run:
    """One configuration of one build: its session, server and recording."""

    def __init__(self, build, config, linux, exe, options, folder):
        self.build, self.config, self.folder = build, config, folder
        self.label = f"{build} {config}"
        system, server = config.split("-")
        self.kind = SERVERS[server]
        self.wine_dir = None
        if system == "linux":
            if not os.path.isfile(linux):
                raise harness.Failure(f"no Linux program at {linux}")
            self.backend = harness.Linux(linux)
        else:
            if not os.path.isfile(exe):
                raise harness.Failure(f"no porone.exe at {exe}")
            wine_dir = options.wine_dir
            if not os.path.isdir(os.path.join(wine_dir, "prefix")):
                raise harness.Failure(f"no Wine prefix in {wine_dir}; scripts/test-win32 makes it")
            # A prefix of its own: one Wine server and display per configuration.
            self.wine_dir = os.path.join(folder, "wine")
            os.makedirs(self.wine_dir)
            os.symlink(os.path.join(wine_dir, "locale"), os.path.join(self.wine_dir, "locale"))
            subprocess.run(["cp", "-a", os.path.join(wine_dir, "prefix"),
                            os.path.join(self.wine_dir, "prefix")], check=True)
            self.backend = harness.Wine(exe, self.wine_dir)
            self.backend.prepare()
        self.session = harness.Session(self.backend, folder, os.path.join(folder, "failures"),
                                       config)
        self.session.sound_server = start_server(self.kind, folder, options.recorder)
        self.recording = None

    def start(self, lines, recorder, pointer_away=False):
        s = self.session
        if recorder:
            self.recording = Recording(recorder, s.sound_server, self.folder)
        chime = s.file("chime.wav")
        harness.write_tone(chime, TONE)
        s.hour_ini(["7"], ["30"], s.backend.path(chime))
        s.write("clock.ini", harness.cp932_lines(*lines))
        s.start()
        s.click("str")
        self.started = time.time()
        if pointer_away:
            # To the screen's far corner, off the window: a pointer left over START has Wine
            # poll the button it hovers over some 1,200 times a second.
            s.display.xdotool("mousemove", "1023", "767")

    def program_pids(self):
        """The processes whose CPU is the program's: the program itself; under Wine, the exe's
        process and the Wine server of its prefix, which serves no other program."""
        if self.wine_dir is None:
            return {"program": [self.session.process.pid]}
        prefix = os.path.join(self.wine_dir, "prefix")
        found = {"exe": [], "wineserver": [], "other wine processes": []}
        for pid in (p for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environ = f.read().split(b"\0")
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if f"WINEPREFIX={prefix}".encode() not in environ:
                continue
            if "porone.exe" in command:
                found["exe"].append(int(pid))
            elif "wineserver" in command:
                found["wineserver"].append(int(pid))
            else:
                found["other wine processes"].append(int(pid))
        return found

    def close(self):
        if self.recording:
            self.recording.close()
        self.session.close()
        if self.wine_dir:
            self.backend.finish()


def minute_lines(first, last):
    """clock.ini: a weekly entry at every minute from `first` to `last` (UTC, the program's
    zone), each on its own day of the week."""
    lines = []
    for t in range(first, last + 60, 60):
        g = time.gmtime(t)
        lines.append(harness.entry(f"{g.tm_hour}:{g.tm_min:02d}", harness.DAYS[(g.tm_wday + 1) % 7]))
    return lines


def in_parallel(items, work):
    """work(item) for each item at once; the failures by item."""
    failures = {}

    def one(item):
        try:
            work(item)
        except Exception as e:  # noqa: BLE001  (reported with its configuration)
            failures[item] = e

    threads = [threading.Thread(target=one, args=(item,)) for item in items]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


def make_runs(options, work):
    linux, exe = programs(ROOT)
    # Absolute: the programs start in their folders.
    builds = [("this", os.path.abspath(options.linux or linux), os.path.abspath(options.exe or exe))]
    if options.against:
        builds.append(("against", *programs(os.path.realpath(options.against))))
    wanted = options.only.split(",") if options.only else CONFIGS
    setups = [(build, config, linux, exe) for build, linux, exe in builds for config in wanted]
    runs = {}

    def make(setup):
        build, config, linux, exe = setup
        folder = os.path.join(work, f"{build}-{config}")
        os.makedirs(folder)
        runs[setup] = Run(build, config, linux, exe, options, folder)

    failures = in_parallel(setups, make)
    for setup, error in failures.items():
        log(f"{setup[0]} {setup[1]}: not run: {error}")
    return [runs[p] for p in setups if p in runs]


# --- timing --------------------------------------------------------------------------------


def analyse(onsets, started, minutes):
    """The onsets set against the minutes from the first after START on: the first apart, the
    later ones together, and the minutes missed or sounded twice."""
    first = (int(started) // 60 + 1) * 60
    due = [first + 60 * k for k in range(minutes + 1)]
    by_minute, stray = belong(onsets, due, 0)
    by_arrival, _ = belong(onsets, due, 3)
    missed = [m for m in due if not by_minute[m]]
    twice = [m for m in due if len(by_minute[m]) > 1]
    later = [v[0] for m, v in by_minute.items() if m != first and v]
    later_arrival = [v[0] for m, v in by_arrival.items() if m != first and v]
    return {"minutes_ms": {str(m): [1000 * v for v in by_minute[m]] for m in due},
            "first": 1000 * by_minute[first][0] if by_minute[first] else None,
            "first_arrival": 1000 * by_arrival[first][0] if by_arrival[first] else None,
            "later": spread(later), "later_arrival": spread(later_arrival),
            "missed": len(missed), "twice": len(twice),
            "stray": len(stray), "onsets": [o[0] for o in onsets], "latency_ms": statistics.median([o[1] for o in onsets])
            if onsets else None, "mapping_spread_ms": statistics.median([o[2] for o in onsets]) if onsets else None}


class Reference:
    """The reference client on a sound server of its own, beside the programs in the same run:
    a tone uncorked at every other whole second, recorded as the programs' sounds are."""

    def __init__(self, kind, folder, options, tones):
        self.label = f"reference {kind}"
        self.server = start_server(kind, folder, options.recorder)
        self.recording = Recording(options.recorder, self.server, folder)
        self.out = open(os.path.join(folder, "reference.txt"), "w+")
        self.process = subprocess.Popen([options.reference, "--tones", str(tones)],
                                        env=self.server.client, stdout=self.out,
                                        stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                        start_new_session=True)

    def results(self):
        self.out.seek(0)
        seconds = [int(line.split()[1]) / 1e6 for line in self.out if line.startswith("uncork")]
        by_sink, stray = belong(self.recording.since(0), seconds, 0)
        by_arrival, _ = belong(self.recording.since(0), seconds, 3)
        return {"first": None, "first_arrival": None,
                "later": spread([v[0] for v in by_sink.values() if v]),
                "later_arrival": spread([v[0] for v in by_arrival.values() if v]),
                "missed": sum(1 for v in by_sink.values() if not v),
                "twice": sum(1 for v in by_sink.values() if len(v) > 1), "stray": len(stray),
                "latency_ms": None, "mapping_spread_ms": None, "broken": []}

    def close(self):
        harness.stop(self.process)
        self.recording.close()
        self.server.close()
        self.out.close()


def load_every_core():
    """Every core busy at normal priority, until stopped."""
    return subprocess.Popen(["stress-ng", "--cpu", "0", "--quiet"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def timing(options, work):
    runs = make_runs(options, work)
    references = []
    load = None
    try:
        # The plan covers every minute from now until after the last one measured.
        now = int(time.time())
        lines = minute_lines(now // 60 * 60, (now // 60 + options.minutes + 3) * 60)
        failed = in_parallel(runs, lambda r: r.start(lines, options.recorder))
        for run, error in failed.items():
            log(f"{run.label}: did not start: {error}")
        runs = [r for r in runs if r not in failed]
        if not runs:
            raise harness.Failure("no configuration started")
        started = max(r.started for r in runs)
        end = (int(started) // 60 + 1 + options.minutes) * 60 + 1 + TONE + 2 * 2.0
        for kind in sorted({r.kind for r in runs}):
            folder = os.path.join(work, f"reference-{kind}")
            os.makedirs(folder)
            references.append(Reference(kind, folder, options, int(end - time.time()) // 2 - 3))
        if options.load:
            load = load_every_core()
            log("every core busy (stress-ng)")
        log(f"{len(runs)} configurations armed; measuring until {time.strftime('%H:%M:%S', time.localtime(end))}")
        while time.time() < end:
            time.sleep(min(30, max(0.1, end - time.time())))
        results = {}
        for r in runs:
            results[r.label] = analyse(r.recording.since(r.started), r.started, options.minutes)
            results[r.label]["started_second"] = round(r.started % 60, 3)
            # A minute missed because the measurement broke is not the program's.
            broken = [f"the recorder ended ({r.recording.process.returncode})"
                      if r.recording.process.poll() is not None else ""]
            broken += [f"{' '.join(d.args[:1])} ended ({d.returncode})"
                       for d in r.session.sound_server.daemons if d.poll() is not None]
            if r.session.process.poll() is not None:
                broken.append(f"the program ended ({r.session.process.returncode})")
            results[r.label]["broken"] = [b for b in broken if b]
            for b in results[r.label]["broken"]:
                log(f"{r.label}: {b}")
        for reference in references:
            results[reference.label] = reference.results()
        return results
    finally:
        if load:
            harness.stop(load)
        for reference in references:
            reference.close()
        for r in runs:
            r.close()


def print_timing(results, minutes):
    print(f"== the chime at the sink, ms after the minute ({minutes} minutes after the first "
          "after START)")
    print("(dated by the sink's clock, then by arrival at the recorder; a reference's figures are "
          "ms after the whole second it uncorked at)")
    print(f"{'build configuration':30s} {'dating':7s} {'first':>7s}   {'n':>3s}  {'min':>7s} "
          f"{'median':>7s} {'p95':>7s} {'p99':>7s} {'max':>7s}  missed twice stray  rec.lat spread")
    for label, r in results.items():
        lat = f"{r['latency_ms']:6.2f}" if r["latency_ms"] is not None else "   -  "
        sp = f"{r['mapping_spread_ms']:5.2f}" if r["mapping_spread_ms"] is not None else "  -  "
        for dating, suffix in (("sink", ""), ("arrival", "_arrival")):
            first = r["first" + suffix]
            first = f"{first:7.2f}" if first is not None else "   -   "
            tail = (f"  {r['missed']:6d} {r['twice']:5d} {r['stray']:5d}  {lat} {sp}"
                    if dating == "sink" else "")
            print(f"{label:30s} {dating:7s} {first}   {show(r['later' + suffix])}{tail}")
        if r.get("broken"):
            print(f"{'':30s} measurement broken: {'; '.join(r['broken'])}")


# --- idle ----------------------------------------------------------------------------------


def counters(pids):
    """CPU ms (utime + stime of the process, its ended threads included), run time ms from the
    scheduler's own count of the live threads, and context switches of the live threads."""
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = run_ms = switches = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) * 1000 / ticks
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    run_ms += int(f.read().split()[0]) / 1e6
                with open(f"/proc/{pid}/task/{task}/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches",
                                            "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
        except (OSError, IndexError, ValueError):
            continue
    return cpu, run_ms, switches


def idle(options, work):
    runs = make_runs(options, work)
    try:
        # One entry, at a minute of another day: armed, with nothing due in the run.
        g = time.gmtime()
        lines = [harness.entry("3:33", harness.DAYS[(g.tm_wday + 3) % 7])]
        failed = in_parallel(runs, lambda r: r.start(lines, None, pointer_away=True))
        for run, error in failed.items():
            log(f"{run.label}: did not start: {error}")
        runs = [r for r in runs if r not in failed]
        time.sleep(5)  # past the start-up and the arming
        pids = {r.label: r.program_pids() for r in runs}
        before = {label: {part: counters(p) for part, p in parts.items()}
                  for label, parts in pids.items()}
        t0 = time.monotonic()
        time.sleep(60 * options.minutes)
        after = {label: {part: counters(p) for part, p in parts.items()}
                 for label, parts in pids.items()}
        minutes = (time.monotonic() - t0) / 60
        results = {}
        for label, parts in pids.items():
            results[label] = {}
            for part in parts:
                b, a = before[label][part], after[label][part]
                results[label][part] = {"cpu_ms": (a[0] - b[0]) / minutes,
                                        "run_ms": (a[1] - b[1]) / minutes,
                                        "switches": (a[2] - b[2]) / minutes,
                                        "processes": len(parts[part])}
        return results
    finally:
        for r in runs:
            r.close()


def print_idle(results, minutes):
    print(f"== armed with nothing due, per minute over {minutes} min")
    print(f"{'build configuration':30s} {'part':22s} {'CPU ms':>8s} {'run ms':>8s} "
          f"{'switches':>9s}")
    for label, parts in results.items():
        for part, f in parts.items():
            print(f"{label:30s} {part + ' (' + str(f['processes']) + ')':22s} "
                  f"{f['cpu_ms']:8.1f} {f['run_ms']:8.2f} {f['switches']:9.1f}")


# --- check ---------------------------------------------------------------------------------


def check(options, work):
    results = {}
    for server, kind in SERVERS.items():
        folder = os.path.join(work, f"check-{server}")
        os.makedirs(folder)
        sound = start_server(kind, folder, options.recorder)
        try:
            recording = Recording(options.recorder, sound, folder)
            try:
                out = subprocess.run([options.reference, "--tones", str(options.tones)], env=sound.client,
                                     capture_output=True, text=True, check=True,
                                     timeout=3 * options.tones + 30).stdout
                time.sleep(2 * 2.0 + 1)  # the recorder's window after the last tone
                seconds = [int(line.split()[1]) / 1e6 for line in out.splitlines()]
                onsets = recording.since(0)
                late = []
                for second in seconds:
                    near = [o[0] - second for o in onsets if 0 <= o[0] - second < 0.5]
                    if near:
                        late.append(near[0])
                results[kind] = {"at_sink": spread(late), "tones": len(seconds),
                                 "latency_ms": statistics.median([o[1] for o in onsets]),
                                 "mapping_spread_ms": statistics.median(o[2] for o in onsets)}
            finally:
                recording.close()
        finally:
            sound.close()
    return results


def print_check(results):
    print("== the recorder against a reference client (uncork at whole seconds), ms after it")
    print(f"{'server':12s} {'n':>3s}  {'min':>7s} {'median':>7s} {'p99':>7s} {'max':>7s}  "
          "latency taken out  mapping spread")
    for kind, r in results.items():
        print(f"{kind:12s} {show(r['at_sink'])}  {r['latency_ms']:17.2f}  "
              f"{r['mapping_spread_ms']:14.2f}   ({r['tones']} tones)")


def main():
    # A run ended with SIGTERM still ends its programs, servers and displays.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("what", choices=["timing", "idle", "check"])
    parser.add_argument("--minutes", type=int, default=2)
    parser.add_argument("--tones", type=int, default=20)
    parser.add_argument("--against", help="another source tree or build folder, side by side")
    parser.add_argument("--only", help=f"configurations, of {','.join(CONFIGS)}")
    parser.add_argument("--recorder",
                        default=os.path.join(ROOT, "build-bench", "tools", "porone_sink_recorder"))
    parser.add_argument("--reference",
                        default=os.path.join(ROOT, "build-bench", "bench", "porone_sink_reference"))
    parser.add_argument("--linux", help="the Linux program (default: build-ci/src/porone)")
    parser.add_argument("--exe", help="porone.exe (default: build-win32/src/win32/porone.exe)")
    parser.add_argument("--wine-dir", default=os.path.join(ROOT, "build-win32", "wine"))
    parser.add_argument("--json", help="also write the figures here")
    parser.add_argument("--keep", action="store_true", help="keep the folders and their logs")
    parser.add_argument("--load", action="store_true",
                        help="timing: every core busy (stress-ng) while the minutes are measured")
    options = parser.parse_args()
    options.recorder = os.path.abspath(options.recorder)
    options.reference = os.path.abspath(options.reference)
    work = tempfile.mkdtemp(prefix="porone-sink.")
    try:
        if options.what == "check":
            results = check(options, work)
            print_check(results)
        elif options.what == "timing":
            results = timing(options, work)
            print_timing(results, options.minutes)
        else:
            results = idle(options, work)
            print_idle(results, options.minutes)
        if options.json:
            with open(options.json, "w") as f:
                json.dump(results, f, indent=1)
    except harness.Failure as e:
        print(f"sink_timing.py: {e} (files kept in {work})", file=sys.stderr)
        return 1
    if options.keep:
        print(f"files kept in {work}", file=sys.stderr)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
