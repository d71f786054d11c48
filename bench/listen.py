#!/usr/bin/env python3
"""A listen at the sink: the real Linux program sounds the demo chime at a minute, through a
private PulseAudio null sink whose monitor parec records, and the recording is set beside the
file: where the chime begins, whether all of it came and in one piece (the longest run of
silence inside it, the largest step between two samples beside the file's own), and a picture
of the waveform.

  listen.py [--program PATH] [--chime WAV] [--out PNG]
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time
import wave

sys.dont_write_bytecode = True
ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "acceptance"))
import harness  # noqa: E402

RATE = 44100


def samples(data):
    return [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data), 2)]


def picture(sound, path, width=1200, height=300):
    """The waveform as a PNG: for each column the lowest and highest sample it covers."""
    per = max(1, math.ceil(len(sound) / width))
    rows = [[255] * width for _ in range(height)]
    for x in range(min(width, math.ceil(len(sound) / per))):
        part = sound[x * per:(x + 1) * per]
        low, high = min(part), max(part)
        for y in range(int((1 - high / 32768) * height / 2), int((1 - low / 32768) * height / 2) + 1):
            rows[min(height - 1, max(0, y))][x] = 0
    pgm = path + ".pgm"
    with open(pgm, "wb") as f:
        f.write(f"P5 {width} {height} 255\n".encode())
        f.write(bytes(v for row in rows for v in row))
    subprocess.run(["convert", pgm, path], check=True)
    os.remove(pgm)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(ROOT, "build-ci", "src", "porone"))
    parser.add_argument("--chime", default=None, help="default: the demo chime, made anew")
    parser.add_argument("--out", default="listen.png")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="porone-listen.")
    chime = options.chime or os.path.join(work, "chime.wav")
    if not options.chime:
        subprocess.run([os.path.join(ROOT, "build-ci", "tools", "make_chime"), chime], check=True)
    with wave.open(chime) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise SystemExit("listen.py: the chime must be 16-bit mono at 44.1 kHz")
        wanted = samples(w.readframes(w.getnframes()))

    s = harness.Session(harness.Linux(options.program), work, os.path.join(work, "failures"),
                        "listen")
    try:
        s.with_sound_server("PulseAudio")
        start_second = math.ceil(time.time()) + 1
        offset = (55 - start_second % 60) % 60
        boundary = start_second + offset + 5
        t = time.gmtime(boundary)
        s.hour_ini(["7"], ["30"], chime)
        s.write("clock.ini", harness.cp932_lines(harness.entry(f"{t.tm_hour}:{t.tm_min:02d}")))
        raw = os.path.join(work, "monitor.raw")
        with open(raw, "wb") as out:
            recorder = subprocess.Popen(
                ["parec", "-d", "speaker.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                 "--channels=1", "--latency-msec=1"], env=s.sound_server.client, stdout=out)
            s.start(faketime_offset=offset, start_at=start_second + 0.02)
            s.click("str")
            time.sleep(max(0, boundary - offset - time.time()) + len(wanted) / RATE + 1)
            recorder.terminate()
            recorder.wait()
        with open(raw, "rb") as f:
            heard = samples(f.read())
    finally:
        s.close()

    first = next((i for i, v in enumerate(heard) if v != 0), None)
    if first is None:
        raise SystemExit("listen.py: nothing was heard")
    # The chime's own first sample that the recording holds: the monitor misses the part of a
    # stream's first block that the sink renders again to start it at once.
    lost = next((k for k in range(2000) if heard[first:first + 64] == wanted[k:k + 64]), None)
    if lost is None:
        raise SystemExit("listen.py: the recording does not begin with the chime")
    played = heard[first:first + len(wanted) - lost]
    whole = played == wanted[lost:]
    quiet, longest = 0, 0
    for v in played:
        quiet = quiet + 1 if v == 0 else 0
        longest = max(longest, quiet)
    own_quiet, own_longest = 0, 0
    for v in wanted:
        own_quiet = own_quiet + 1 if v == 0 else 0
        own_longest = max(own_longest, own_quiet)
    step = max(abs(a - b) for a, b in zip(played, played[1:]))
    own_step = max(abs(a - b) for a, b in zip(wanted, wanted[1:]))
    after = heard[first + len(played):]
    picture(heard[max(0, first - RATE // 20):first + len(played) + RATE // 20], options.out)
    print(f"chime: {len(wanted)} samples ({len(wanted) / RATE:.3f} s); heard from sample "
          f"{lost} of it on ({lost / RATE * 1000:.2f} ms missed at the monitor)")
    print(f"the rest sample for sample as in the file: {'yes' if whole else 'no'}; "
          f"nothing after it: {'yes' if not any(after) else 'no'}")
    print(f"longest silence inside it: {longest} samples (the file's own: {own_longest}); "
          f"largest step between two samples: {step} (the file's own: {own_step})")
    print(f"waveform: {options.out}")
    return 0 if whole and not any(after) else 1


if __name__ == "__main__":
    sys.exit(main())
