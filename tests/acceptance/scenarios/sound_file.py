"""音設定 opens the file dialog; the file chosen there becomes line 3 of hour.ini."""

import os

from harness import WAIT, Failure, cp932_lines, entry, scenario, write_tone

HOURS, MINUTES = ["7", "8"], ["00", "30"]


def open_dialog(s):
    """Clicks 音設定 and gives the file dialog that opens the keyboard's focus."""
    before = s.visible_windows()
    s.click("Command2")
    dialog = s.new_window(before)
    s.focus(dialog)
    return dialog


@scenario("a sound file chosen by typing its path into the dialog",
          catches="the chosen path is not saved whole as line 3 of hour.ini, or lines 1 and 2 "
                  "are not written back as they were")
def typed_path(s):
    s.hour_ini(HOURS, MINUTES, "")
    os.makedirs(s.file("sounds, old"))
    chime = s.file(os.path.join("sounds, old", "bell 2.wav"))
    write_tone(chime)
    s.start()
    dialog = open_dialog(s)
    s.type(s.backend.path(chime))
    s.key("Return")
    s.expect_file("hour.ini", cp932_lines(",".join(HOURS), ",".join(MINUTES),
                                          s.backend.path(chime)))


@scenario("the file dialog cancelled", catches="a cancelled dialog changes the sound file")
def cancelled(s):
    s.hour_ini(HOURS, MINUTES, s.backend.path(s.file("chime.wav")))
    write_tone(s.file("chime.wav"))
    s.start()
    dialog = open_dialog(s)
    s.key("Escape")
    s.wait_gone(dialog)
    s.register("8", "00")
    s.expect_file("clock.ini", cp932_lines(entry("8:00")))
    s.expect_unchanged("hour.ini")


@scenario("a sound file without a dot picked from the dialog's list under *.*",
          catches="the *.* choice of the dialog's filter hides names without a dot")
def picked_under_every_file(s):
    s.hour_ini(HOURS, MINUTES, "")
    os.makedirs(s.file("sounds"))
    chime = s.file(os.path.join("sounds", "chime"))
    write_tone(chime)
    s.start()
    dialog = open_dialog(s)
    x, y, width, height = s.display.geometry(dialog)
    # The dialog's list of files, which is filled in the background after every change.
    files = (x + width * 15 // 100, y + height * 12 // 100, width * 80 // 100, height * 40 // 100)
    shown = s.settled_pixels("the dialog's list", *files)
    s.type(s.backend.path(s.file("sounds")))
    s.key("Return")
    shown = s.settled_pixels("the list of the folder sounds", *files, unlike=shown)
    # The name box (alt+N), the filter after it, and its last choice, *.*. The same keys are
    # pressed again while the list stays as it was: on a busy machine the filter now and then
    # stays *.wav after them, and these keys leave the same choice however often they come.
    for attempt in range(3):
        s.key("alt+n", "Tab", "End")
        try:
            s.settled_pixels("the list to show the file under *.*", *files, unlike=shown,
                             timeout=WAIT / 3)
            break
        except Failure:
            if attempt == 2:
                raise
    # The list comes before the name box; typing a name's first letter selects the name.
    s.key("alt+n", "shift+Tab", "c", "Return")
    s.expect_file("hour.ini", cp932_lines(",".join(HOURS), ",".join(MINUTES),
                                          s.backend.path(chime)))
