"""音設定 opens the file dialog; the file chosen there becomes line 3 of hour.ini."""

import os

from harness import cp932_lines, entry, scenario, write_tone

HOURS, MINUTES = ["7", "8"], ["00", "30"]


@scenario("a sound file chosen by typing its path into the dialog",
          catches="the chosen path is not saved whole as line 3 of hour.ini, or lines 1 and 2 "
                  "are not written back as they were")
def typed_path(s):
    s.hour_ini(HOURS, MINUTES, "")
    os.makedirs(s.file("sounds, old"))
    chime = s.file(os.path.join("sounds, old", "bell 2.wav"))
    write_tone(chime)
    s.start()
    before = s.visible_windows()
    s.click("Command2")
    dialog = s.new_window(before)
    s.focus(dialog)
    s.type(s.backend.path(chime))
    s.key("Return")
    s.expect_file("hour.ini", cp932_lines(",".join(HOURS), ",".join(MINUTES),
                                          s.backend.path(chime)))


@scenario("the file dialog cancelled", catches="a cancelled dialog changes the sound file")
def cancelled(s):
    s.hour_ini(HOURS, MINUTES, s.backend.path(s.file("chime.wav")))
    write_tone(s.file("chime.wav"))
    s.start()
    before = s.visible_windows()
    s.click("Command2")
    dialog = s.new_window(before)
    s.focus(dialog)
    s.key("Escape")
    s.wait_gone(dialog)
    s.register("8", "00")
    s.expect_file("clock.ini", cp932_lines(entry("8:00")))
    s.expect_unchanged("hour.ini")
