"""The chosen sound file is on something that answers slowly or never: a FIFO whose writer gives
a WAV header and then a kilobyte every 2 s, or one whose writer never writes. Over two minutes'
signals the default signal is heard within its deadline every minute, the window goes on showing
the time, and END (or SIGTERM) ends the window at once."""

import math
import os
import signal
import struct
import threading
import time

from harness import Failure, cp932_lines, entry, scenario_table, wav_header

# s: the default signal is heard this soon after its minute: the player's 0.1 s deadline, and
# the sound server's own way to the sink.
HEARD_WITHIN = 0.15
LONGEST_STILL = 1.0  # s: the clock label changes every second
GONE_WITHIN = 1.0  # s: END closes the window at once


def time_cell(faked):
    t = time.gmtime(faked)
    return f"{t.tm_hour}:{t.tm_min:02d}"


def feed_slowly(fd, stop):
    os.write(fd, wav_header(44100))
    while not stop.wait(2.0):
        os.write(fd, struct.pack("<h", 8000) * 512)


@scenario_table([{"file": "answers slowly", "ending": "END"},
                 {"file": "never answers", "ending": "SIGTERM"}],
                name="a sound file that {file}, then {ending}",
                catches="a file that cannot be read in time silences the signal, holds up the "
                        "next minute's or the window, or keeps END from ending it",
                backends=("linux",))
def slow_sound_file(s, row):
    s.with_sound_server("PulseAudio")
    fifo = s.file("chime.wav")
    os.mkfifo(fifo)
    # Opened for reading and writing, so that the player's open finds a writer and its reads
    # wait for what this one gives.
    writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    stop = threading.Event()
    feeder = None
    if row["file"] == "answers slowly":
        feeder = threading.Thread(target=feed_slowly, args=(writer, stop), daemon=True)
        feeder.start()
    try:
        start_second = math.ceil(time.time()) + 1
        offset = (55 - start_second % 60) % 60
        boundary = start_second + offset + 5  # faked time of the first signal
        s.hour_ini(["7"], ["30"], fifo)
        s.write("clock.ini",
                cp932_lines(entry(time_cell(boundary)), entry(time_cell(boundary + 60))))
        s.start(faketime_offset=offset, start_at=start_second + 0.02)
        s.click("str")

        first_real = boundary - offset
        last, last_change, longest = s.grab("nou_t"), time.time(), 0.0
        while time.time() < first_real + 61:
            now = s.grab("nou_t")
            if now != last:
                longest = max(longest, time.time() - last_change)
                last, last_change = now, time.time()
        if longest > LONGEST_STILL + 0.2:  # a look at the label takes a few hundredths
            raise Failure(f"the clock stood still for {longest:.2f} s")
        s.figures.append(f"clock label: at most {longest:.2f} s between changes")

        s.wait_recorded(first_real + 60 + 0.6)
        onsets = [t for t in s.sound_server.onsets() if t >= first_real - 1]
        for minute in (first_real, first_real + 60):
            mine = [t - minute for t in onsets if minute - 1 <= t < minute + 30]
            if len(mine) != 1 or not -s.sound_server.EARLY <= mine[0] < HEARD_WITHIN:
                shown = [f"{t:+.3f} s" for t in mine] or "no time"
                raise Failure(f"the signal began at {shown} from its minute; expected once, "
                              f"within {HEARD_WITHIN:g} s after it")
            s.figures.append(f"signal: {1000 * mine[0]:.1f} ms after its minute")

        window = s.window
        pressed = time.time()
        if row["ending"] == "END":
            s.click("Command1")
        else:
            os.kill(s.process.pid, signal.SIGTERM)
        s.wait_gone(window, timeout=5)
        gone = time.time() - pressed
        if gone > GONE_WITHIN:
            raise Failure(f"the window went {gone:.2f} s after {row['ending']}")
        s.process.wait(5)
        s.figures.append(f"{row['ending']}: window gone after {1000 * gone:.0f} ms, program "
                         f"ended after {1000 * (time.time() - pressed):.0f} ms with status "
                         f"{s.process.returncode}")
    finally:
        stop.set()
        os.close(writer)
