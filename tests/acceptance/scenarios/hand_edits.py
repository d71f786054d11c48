"""clock.ini edited with a text editor while the window is open: the next save keeps the edit,
once the program has seen it settle; a click that meets an edit made a moment ago changes
nothing and says so."""

import time

from harness import NOTICE_TITLE, PLACES, TWIPS_PER_PIXEL, Failure, cp932_lines, entry, scenario

A, B = entry("7:00"), entry("8:00", "月")
SETTLE = 1.2  # s: an edit counts as settled once the program's looks have seen it for a second


def list_pixels(s):
    p = PLACES["on_List"]
    x, y = s.point("on_List", fx=0, fy=0)
    return x, y, p.width // TWIPS_PER_PIXEL, p.height // TWIPS_PER_PIXEL


def saved_by_the_editor(s, data):
    """The editor saves clock.ini; waits until the list shows the edit and the edit has
    settled."""
    before = s.grab("on_List")
    s.write("clock.ini", data)
    s.settled_pixels("the list to show the edit", *list_pixels(s), unlike=before)
    time.sleep(SETTLE)


@scenario("a line added by hand survives the next registration",
          catches="registering rewrites clock.ini from the list as it was read at start-up, so a "
                  "line added with a text editor meanwhile is lost")
def registering_keeps_the_edit(s):
    s.hour_ini(["8", "9"], ["00", "15"])
    s.write("clock.ini", cp932_lines(A))
    s.start()
    saved_by_the_editor(s, cp932_lines(A, B))  # the editor saves while the window is open
    s.register("8", "15")
    s.expect_file("clock.ini", cp932_lines(A, B, entry("8:15")))


@scenario("the duplicate is looked for in the file as edited by hand",
          catches="the duplicate scan looks at the stale list, so a line the editor added is "
                  "registered a second time")
def duplicate_of_the_edit(s):
    s.hour_ini(["8", "9"], ["00", "15"])
    s.write("clock.ini", cp932_lines(A))
    s.start()
    saved_by_the_editor(s, cp932_lines(A, entry("8:15")))
    s.register("8", "15")
    # The next registration shows that the first wrote nothing: events run in order.
    s.register("9", "00")
    s.expect_file("clock.ini", cp932_lines(A, entry("8:15"), entry("9:00")))


@scenario("a click on an edit saved a moment ago is refused with a notice, and made once it "
          "has settled",
          catches="a registration is built on an edit the program has only just seen (a file "
                  "still being written is cut), or is refused without a word, or its refusal "
                  "writes the file or leaves the list showing the old plan")
def click_on_a_fresh_edit(s):
    s.hour_ini(["8", "9"], ["00", "15"])
    s.write("clock.ini", cp932_lines(A))
    s.start()
    s.type_into("Combo1", "8")
    s.type_into("on_time", "15")
    before = s.grab("on_List")
    # Just after the program's tick: the click's own look is the first to see the edit.
    time.sleep((1.1 - time.time() % 1) % 1)
    s.write("clock.ini", cp932_lines(A, B))
    s.click("save")
    notice = s.wait_window(NOTICE_TITLE)
    s.focus(notice)
    s.key("Return")
    s.wait_gone(notice)
    s.expect_unchanged("clock.ini")
    s.settled_pixels("the list to show the edit", *list_pixels(s), unlike=before)
    if s.display.windows(f"^{NOTICE_TITLE}$"):
        raise Failure("a second notice followed the refusal")
    time.sleep(SETTLE)
    s.click("save")  # the boxes still hold 8 and 15
    s.expect_file("clock.ini", cp932_lines(A, B, entry("8:15")))
