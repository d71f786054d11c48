"""削除 removes the entry the user selected, and only that one."""

from harness import cp932_lines, entry, scenario

A, B, C = entry("7:00"), entry("8:00"), entry("9:00")


@scenario("deleting twice deletes only the entry selected",
          catches="after a delete the next entry becomes selected, so a second press of 削除 "
                  "deletes an entry the user never chose")
def twice(s):
    s.hour_ini(["7", "8", "9"], ["00"])
    s.write("clock.ini", cp932_lines(A, B, C))
    s.start()
    s.click_list_row(0)
    s.click("del")
    s.expect_file("clock.ini", cp932_lines(B, C))
    s.click("del")
    # A registration after the second press shows what that press did to the file.
    s.register("6", "00")
    s.expect_file("clock.ini", cp932_lines(B, C, entry("6:00")))


@scenario("削除 right after start-up deletes nothing",
          catches="start-up's filling of the list leaves an entry selected")
def after_start(s):
    s.hour_ini(["7"], ["00"])
    s.write("clock.ini", cp932_lines(A, B))
    s.start()
    s.click("del")
    s.register("6", "00")
    s.expect_file("clock.ini", cp932_lines(A, B, entry("6:00")))
