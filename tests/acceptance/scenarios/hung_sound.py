"""The desktop's sound server hangs: the private PulseAudio daemon, or every process of the
private PipeWire, is stopped with SIGSTOP a second before a signal and continued some seconds
later. The window goes on showing the time
while the server does not answer, and the next minute's signal sounds on time."""

import math
import time

from harness import SOUND_SERVERS, WAIT, Failure, cp932_lines, entry, scenario_table, \
    write_tone

STOPPED = 10.0  # s: how long the server stays stopped, from a second before the first signal
ON_TIME = 0.1  # s: the second signal's first samples arrive within its minute's first tenth
TONE = 0.3  # s: the length of the chime
# s: the longest the clock label may go unchanged. It changes every second; a window held up by
# the sound waits as long as the server's time-out, tens of seconds.
LONGEST_STILL = 2.0


def time_cell(faked):
    t = time.gmtime(faked)
    return f"{t.tm_hour}:{t.tm_min:02d}"


@scenario_table([{"server": server} for server in SOUND_SERVERS],
                name="a sound server that stops answering over a signal: {server}",
                catches="starting the sound waits for a hung sound server, so the clock stops "
                        "while it hangs, or the next minute's signal is late, missing or doubled",
                backends=("linux", "wayland"))
def hung_sound_server(s, row):
    s.with_sound_server(row["server"])
    chime = s.file("chime.wav")
    write_tone(chime, TONE)
    # A faked clock that reads 5 s before a minute boundary when the program starts, just after
    # a wall-clock second begins.
    start_second = math.ceil(time.time()) + 1
    offset = (55 - start_second % 60) % 60
    boundary = start_second + offset + 5  # faked time of the first signal
    s.hour_ini(["7"], ["30"], chime)
    s.write("clock.ini", cp932_lines(entry(time_cell(boundary)), entry(time_cell(boundary + 60))))
    s.start(faketime_offset=offset, start_at=start_second + 0.02)
    s.click("str")

    first_real = boundary - offset
    ahead = first_real - 1 - time.time()
    if ahead < 0:
        raise Failure(f"START came {-ahead:.3f} s too late to stop the server before the signal")
    time.sleep(ahead)  # a wait for a given moment of the clock, not for the program
    s.sound_server.stop_answering()
    try:
        last, last_change, longest = s.grab("nou_t"), time.time(), 0.0
        while time.time() < first_real - 1 + STOPPED:
            now = s.grab("nou_t")
            if now != last:
                longest = max(longest, time.time() - last_change)
                last, last_change = now, time.time()
        longest = max(longest, time.time() - last_change)
    finally:
        s.sound_server.answer_again()
    # A recording that ran through the hang times sounds no more: once continued, PipeWire's
    # timing of it (the server logging a flood of full queues as it catches up) runs ahead of
    # its samples by a random amount, up to seconds, for as long as the recording lasts.
    # The next signal is timed by a recording begun now. On a busy machine the continued server
    # may take longer than the usual wait to serve it; the next signal is 50 s away.
    s.sound_server.record(timeout=4 * WAIT)
    if longest > LONGEST_STILL:
        raise Failure(f"the clock stood still for {longest:.1f} s while the sound server was "
                      f"stopped; it changes every second")
    s.figures.append(f"clock label: at most {longest:.2f} s between changes while the server was "
                     "stopped")

    second_real = first_real + 60
    s.wait_recorded(second_real + TONE + 0.2)
    # The first signal may still sound once the server answers again; the second must sound on
    # time, and once.
    onsets = [t for t in s.sound_server.onsets() if t >= second_real - 1]
    late = [f"{t - second_real:+.3f} s" for t in onsets]
    early = s.sound_server.early_allowance(onsets[0]) if onsets else 0
    if len(onsets) != 1 or not -early <= onsets[0] - second_real < ON_TIME:
        raise Failure(f"after the server answered again, the next signal began at "
                      f"{late or 'no time'} from its minute boundary; expected once, within "
                      f"{ON_TIME:g} s after it")
    s.figures.append(f"next signal: {1000 * (onsets[0] - second_real):.1f} ms after its minute "
                     "boundary")
