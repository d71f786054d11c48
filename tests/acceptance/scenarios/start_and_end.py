"""START refuses to arm without a sound file; END ends the program and writes nothing."""

import os

from harness import Failure, cp932_lines, entry, scenario, write_tone


def folder_listing(s):
    return sorted(os.listdir(s.work))


@scenario("START without a sound file, then END",
          catches="START arms without a sound file and says nothing, or END writes at "
                  "shut-down or leaves the program running")
def start_without_sound(s):
    s.hour_ini(["7"], ["30"], "")
    s.write("clock.ini", cp932_lines(entry("7:30")))
    s.start()
    s.click("str")
    s.dismiss_notice()
    s.press_end()
    s.expect_unchanged("hour.ini", "clock.ini")
    if folder_listing(s) != ["clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {folder_listing(s)} after END")


@scenario("END while armed", catches="END asks, waits or writes while the plan is armed")
def end_while_armed(s):
    write_tone(s.file("chime.wav"))
    s.hour_ini(["7"], ["30"], s.backend.path(s.file("chime.wav")))
    s.write("clock.ini", cp932_lines(entry("7:30")))
    s.start()
    s.click("str")
    s.press_end()
    s.expect_unchanged("hour.ini", "clock.ini")
    if folder_listing(s) != ["chime.wav", "clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {folder_listing(s)} after END")
