"""What is typed into the hour and minute boxes is what is registered."""

from harness import cp932_lines, entry, scenario


@scenario("typed 1 and 5 against the choices 17 and 50 register 1:5",
          catches="the boxes complete a typed prefix from their choices, so 1 and 5 become 17:50")
def typed_prefix_of_a_choice(s):
    s.hour_ini(["7", "8", "9", "17"], ["00", "05", "30", "50"])
    s.start()
    s.type_into("Combo1", "1")
    s.type_into("on_time", "5")
    s.click("save")
    s.expect_file("clock.ini", cp932_lines(entry("1:5")))
