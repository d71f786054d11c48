"""clock.ini saved by an editor just as the program writes it back at the minute: whatever the
order of the two saves, the editor's file is never replaced unseen."""

import os
import threading
import time

from harness import DAYS, NOTICE_TITLE, Failure, cp932_lines, entry, scenario, wait_until


LEAD = 5  # s of the faked clock before the minute boundary at the start
HAND = entry("3:33", "日")  # the line the editor adds; no minute of the scenario lists it


@scenario("an editor's save around the minute's write-back is kept",
          catches="the write-back looks at clock.ini, then writes and renames its own file over "
                  "whatever stands there, so an editor's save landing in between is lost",
          backends=("linux",))
def editor_saves_around_the_write_back(s):
    start_second = int(time.time()) + 2
    offset = ((60 - LEAD) - start_second % 60) % 60
    boundary = start_second + offset + LEAD  # faked time of the minute
    t = time.gmtime(boundary)
    hm, today = f"{t.tm_hour}:{t.tm_min:02d}", DAYS[(t.tm_wday + 1) % 7]
    # A plan large enough that its write-back takes a while, with one one-time entry due.
    other = [entry(f"{h}:{m:02d}", "月水金") for h in range(24) for m in range(60)
             if f"{h}:{m:02d}" != hm]
    lines = other * 8 + [entry(hm, today + DAYS[(DAYS.index(today) + 2) % 7], "単")]
    chime = s.file("chime.wav")
    with open(chime, "wb"):
        pass  # the default signal plays
    s.hour_ini(["7"], ["30"], chime)
    s.write("clock.ini", cp932_lines(*lines))
    s.start(faketime_offset=offset, start_at=start_second + 0.02)
    s.click("str")

    edited = cp932_lines(*lines, HAND)
    path = s.file("clock.ini")

    def editor():
        # Saves by rename, as most editors do, at moments around the write-back: one of them
        # falls between the program's look at the file and its rename, now and then.
        real_boundary = boundary - offset
        for after in (0.002, 0.006, 0.012, 0.020, 0.032, 0.050, 0.080):
            delay = real_boundary + after - time.time()
            if delay > 0:
                time.sleep(delay)
            with open(path + ".editor", "wb") as f:
                f.write(edited)
            os.replace(path + ".editor", path)

    thread = threading.Thread(target=editor)
    thread.start()
    thread.join()
    # The tick after the last save sees it, and a second later it has settled: only then is a
    # registration built on it (a click sooner is refused with a notice).
    time.sleep(2.5)

    with open(path, "rb") as f:
        now = f.read()
    if cp932_lines(HAND).rstrip(b"\r\n") not in now:
        raise Failure("the editor's line is gone from clock.ini: a save replaced it unseen")
    # The window still answers: a registration goes through and keeps the edit.
    s.register("7", "30")

    def registered():
        if s.display.windows(f"^{NOTICE_TITLE}$"):
            raise Failure("the registration on the settled edit was refused")
        return open(path, "rb").read().endswith(cp932_lines(entry("7:30")))

    wait_until("the registration to reach clock.ini", registered)
    with open(path, "rb") as f:
        if cp932_lines(HAND).rstrip(b"\r\n") not in f.read():
            raise Failure("the registration after the race dropped the editor's line")
