"""clock.ini edited with a text editor while the window is open: the next save keeps the edit."""

from harness import cp932_lines, entry, scenario

A, B = entry("7:00"), entry("8:00", "月")


@scenario("a line added by hand survives the next registration",
          catches="registering rewrites clock.ini from the list as it was read at start-up, so a "
                  "line added with a text editor meanwhile is lost")
def registering_keeps_the_edit(s):
    s.hour_ini(["8", "9"], ["00", "15"])
    s.write("clock.ini", cp932_lines(A))
    s.start()
    s.write("clock.ini", cp932_lines(A, B))  # the editor saves while the window is open
    s.register("8", "15")
    s.expect_file("clock.ini", cp932_lines(A, B, entry("8:15")))


@scenario("the duplicate is looked for in the file as edited by hand",
          catches="the duplicate scan looks at the stale list, so a line the editor added is "
                  "registered a second time")
def duplicate_of_the_edit(s):
    s.hour_ini(["8", "9"], ["00", "15"])
    s.write("clock.ini", cp932_lines(A))
    s.start()
    s.write("clock.ini", cp932_lines(A, entry("8:15")))
    s.register("8", "15")
    # The next registration shows that the first wrote nothing: events run in order.
    s.register("9", "00")
    s.expect_file("clock.ini", cp932_lines(A, entry("8:15"), entry("9:00")))
