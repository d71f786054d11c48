"""The signal as the user hears it: the Linux program under a clock set ahead by libfaketime, so
that a minute boundary comes a few seconds after the start, playing through a private sound
server whose speaker is recorded, PulseAudio and PipeWire in turn. Every figure is in the
program's (faked) time."""

import dataclasses
import math
import time

from harness import DAYS, SOUND_SERVERS, Failure, cp932_lines, entry, scenario_table, \
    write_tone, written_back

ON_TIME = 0.1  # s: the chime's first samples arrive within the minute's first tenth of a second
TONE = 0.3  # s: the length of the chime


@dataclasses.dataclass
class Plan:
    """A faked clock that reads `lead` seconds before a minute boundary when the program starts."""
    offset: int  # s: faked time minus real time
    start_at: float  # real time at which to start the program: just after a second begins
    boundary: int  # faked time of the minute boundary

    def minute(self, minutes_from_boundary=0):
        """The time cell and the day mark of a minute, counted from the boundary."""
        t = time.gmtime(self.boundary + 60 * minutes_from_boundary)
        return f"{t.tm_hour}:{t.tm_min:02d}", DAYS[(t.tm_wday + 1) % 7]

    def faked(self, real):
        return real + self.offset


def plan(lead):
    # A second of its own to get ready in, then the start just after a wall-clock second begins.
    start_second = math.ceil(time.time()) + 1
    offset = ((60 - lead) - start_second % 60) % 60
    return Plan(offset, start_second + 0.02, start_second + offset + lead)


def start_with_chime(s, lines, lead, server):
    """Writes the chime, hour.ini and clock.ini and starts the program, `lead` faked seconds
    before a minute boundary, with a recording of the speaker of a `server` running."""
    if not s.sound_server:
        s.with_sound_server(server)
    chime = s.file("chime.wav")
    write_tone(chime, TONE)
    p = plan(lead)
    s.hour_ini(["7"], ["30"], chime)
    s.write("clock.ini", cp932_lines(*lines(p)))
    s.start(faketime_offset=p.offset, start_at=p.start_at)
    return p


def heard(s, p, until):
    """The faked times at which the chime began since the program started, once the
    recording has passed `until`."""
    s.wait_recorded(until - p.offset + TONE + 0.2)
    return [p.faked(t) for t in s.sound_server.onsets() if t >= s.started_at]


def expect_one_chime_at_boundary(s, p, onsets):
    late = [f"{t - p.boundary:+.3f} s" for t in onsets]
    early = s.sound_server.early_allowance(onsets[0] - p.offset) if onsets else 0
    if len(onsets) != 1 or not -early <= onsets[0] - p.boundary < ON_TIME:
        raise Failure(f"the chime began at {late or 'no time'} from the minute boundary; "
                      f"expected once, within {ON_TIME:g} s after it")
    s.figures.append(f"the chime began {1000 * (onsets[0] - p.boundary):.1f} ms after the "
                     "minute boundary")


@dataclasses.dataclass
class Signal:
    name: str
    mode: str
    struck: bool  # the entry's day is struck from clock.ini after the signal
    server: str  # the sound server the program plays through


SIGNALS = [Signal(name, mode, struck, server) for server in SOUND_SERVERS
           for name, mode, struck in (("weekly entry", "毎", False), ("one-time entry", "単", True))]


@scenario_table(SIGNALS, name="signal at the minute: {name}, through {server}",
                catches="the chime is late, missing or doubled at the minute, or the one-time "
                        "entry's day is not struck from clock.ini (or a weekly one is)",
                backends=("linux", "wayland"))
def at_the_minute(s, row):
    def days(p):  # the boundary's time cell, its day and another day marked with it
        hm, today = p.minute()
        return hm, today, DAYS[(DAYS.index(today) + 3) % 7]

    def lines(p):
        hm, today, other = days(p)
        return [entry(hm, today + other, row.mode)]

    p = start_with_chime(s, lines, lead=5, server=row.server)
    s.click("str")
    expect_one_chime_at_boundary(s, p, heard(s, p, p.boundary))
    if row.struck:
        hm, _, other = days(p)
        s.expect_file("clock.ini", cp932_lines(written_back(entry(hm, other, row.mode))))
    else:
        s.expect_unchanged("clock.ini")


@scenario_table([{"server": server} for server in SOUND_SERVERS],
                name="START in the first second after start-up, through {server}",
                catches="START pressed before the first tick sounds the minute under way at that "
                        "tick",
                backends=("linux", "wayland"))
def start_in_first_second(s, row):
    def lines(p):
        return [entry(p.minute(-1)[0], p.minute(-1)[1]), entry(*p.minute())]

    # The program starts 3 s before the boundary, so its first tick reads the minute under way;
    # START must come before that tick, which a busy machine may not allow every time.
    for attempt in range(3):
        p = start_with_chime(s, lines, lead=3, server=row["server"])
        s.click("str")
        pressed = time.time()
        if pressed < p.start_at - 0.02 + 1:  # the program's first tick: its second's end
            expect_one_chime_at_boundary(s, p, heard(s, p, p.boundary))
            return
        s.stop_program()
    raise Failure(f"START could only be pressed {pressed - s.started_at:.3f} s after the start, "
                  "after the program's first tick, three times: the scenario proves nothing")
