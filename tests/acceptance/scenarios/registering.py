"""登録 appends the line to the list and rewrites clock.ini from the whole list; the same line
twice is refused."""

from harness import cp932_lines, entry, scenario, written_back


@scenario("registering appends behind the entries already there",
          catches="a registration that replaces, reorders or re-encodes the lines already saved")
def appends(s):
    s.hour_ini(["7", "8"], ["00", "30"])
    # One line as the write-back leaves it (ten cells): the same settings are another entry.
    s.write("clock.ini", cp932_lines(written_back(entry("7:30")), entry("6:00", "月")))
    s.start()
    s.register("7", "30")
    s.expect_file("clock.ini", cp932_lines(written_back(entry("7:30")), entry("6:00", "月"),
                                           entry("7:30")))


@scenario("the same entry registered twice is kept once",
          catches="a second press of 登録 with the same settings adds the line again")
def duplicate(s):
    s.hour_ini(["7", "8"], ["00", "30"])
    s.start()
    s.register("7", "30")
    s.expect_file("clock.ini", cp932_lines(entry("7:30")))
    s.click("save")
    # The next registration shows that the second press wrote nothing: events run in order.
    s.register("8", "00")
    s.expect_file("clock.ini", cp932_lines(entry("7:30"), entry("8:00")))
