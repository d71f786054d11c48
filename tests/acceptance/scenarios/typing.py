"""What is typed into the hour and minute boxes is what is registered; a choice picked from the
drop-down list still fills the box."""

import dataclasses

from harness import cp932_lines, entry, scenario_table


@dataclasses.dataclass
class Typed:
    name: str
    hours: list
    minutes: list
    hour_keys: list  # ("type", text) or ("key", key name), one after the other
    minute_keys: list
    line: str
    fault: str


ROWS = [
    Typed("typed 1 and 5 against the choices 17 and 50", ["7", "8", "9", "17"],
          ["00", "05", "30", "50"], [("type", "1")], [("type", "5")], entry("1:5"),
          "the boxes complete a typed prefix from their choices, so 1 and 5 become 17:50"),
    Typed("typed am against the choice AM7", ["AM7", "PM7"], ["30"], [("type", "am")],
          [("type", "30")], entry("am:30"),
          "the boxes change the case of what was typed to that of a choice, or complete it"),
    Typed("picked with the arrow key", ["7", "8"], ["00", "05", "30"], [("key", "Down")],
          [("key", "Down"), ("key", "Down")], entry("7:05"),
          "picking a choice from the drop-down list no longer fills the box"),
]


@scenario_table(ROWS, name="hour and minute {name}", catches="{fault}")
def typed(s, row):
    s.hour_ini(row.hours, row.minutes)
    s.start()
    for box, keys in (("Combo1", row.hour_keys), ("on_time", row.minute_keys)):
        s.type_into(box, "")
        for kind, what in keys:
            s.type(what) if kind == "type" else s.key(what)
    s.click("save")
    s.expect_file("clock.ini", cp932_lines(row.line))
