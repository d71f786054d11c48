"""The day boxes and the mode buttons give the day and mode cells of the registered line."""

import dataclasses

from harness import DAYS, cp932_lines, entry, scenario_table


@dataclasses.dataclass
class Marks:
    name: str
    untick: str  # the days whose boxes are clicked (all start ticked)
    options: list  # the mode buttons clicked, in order
    line: str


ROWS = [
    Marks("Monday and Friday weekly", "日火水木土", [], entry("7:30", "月金", "毎")),
    Marks("every day once", "", ["Option2"], entry("7:30", DAYS, "単")),
    Marks("no day once", DAYS, ["Option2"], entry("7:30", "", "単")),
    Marks("once then weekly again", "月", ["Option2", "Option1"],
          entry("7:30", "日火水木金土", "毎")),
]


@scenario_table(ROWS, name="days and mode: {name}",
                catches="a day box or mode button that does not reach its cell of the line, "
                        "or both modes written")
def marks(s, row):
    s.hour_ini(["7"], ["30"])
    s.start()
    s.untick(*row.untick)
    for option in row.options:
        s.click(option)
    s.register("7", "30")
    s.expect_file("clock.ini", cp932_lines(row.line))
