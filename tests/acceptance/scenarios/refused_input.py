"""Input that cannot be saved as typed is refused with a notice, and changes nothing."""

import dataclasses

from harness import cp932_lines, entry, scenario_table


@dataclasses.dataclass
class Refused:
    name: str
    hour: str
    minute: str
    fault: str


ROWS = [
    Refused("a comma typed in the hour box", "1,2", "30",
            "a comma in the time cell shifts every later cell of the line"),
    Refused("a character CP932 lacks in the minute box", "7", "3é",
            "a character the file's code page cannot hold is saved as another one"),
    Refused("both boxes empty", "", "", "an empty time is registered"),
]


@scenario_table(ROWS, name="refused: {name}", catches="{fault}")
def refused(s, row):
    s.hour_ini(["7"], ["30"])
    s.write("clock.ini", cp932_lines(entry("6:00")))
    s.start()
    s.register(row.hour, row.minute)
    s.dismiss_notice()
    s.expect_unchanged("clock.ini", "hour.ini")
    s.register("8", "00")
    s.expect_file("clock.ini", cp932_lines(entry("6:00"), entry("8:00")))
    s.expect_unchanged("hour.ini")
