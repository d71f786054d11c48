"""A save keeps what Windows knows about the file besides its bytes: its attributes."""

import dataclasses

from harness import Failure, cp932_lines, entry, scenario_table


@dataclasses.dataclass
class Attributes:
    name: str
    change: str  # given to attrib before the start, or nothing
    hidden: bool  # clock.ini is hidden after the save


ROWS = [
    Attributes("a hidden clock.ini stays hidden", "+h", True),
    Attributes("a visible clock.ini stays visible", "", False),
]


@scenario_table(ROWS, name="saving: {name}",
                catches="the replace of a save drops the file's attributes, or the temporary "
                        "file's hidden attribute stays on the saved file",
                backends=("wine",))
def kept(s, row):
    s.hour_ini(["7"], ["00"])
    s.write("clock.ini", cp932_lines(entry("6:00")))
    if row.change:
        s.backend.attributes(s.file("clock.ini"), row.change)
    s.start()
    s.register("7", "00")
    s.expect_file("clock.ini", cp932_lines(entry("6:00"), entry("7:00")))
    letters = s.backend.attributes(s.file("clock.ini"))
    if ("H" in letters) != row.hidden:
        raise Failure(f"clock.ini has the attributes {''.join(sorted(letters)) or 'none'} "
                      f"after the save; {'hidden' if row.hidden else 'not hidden'} expected")
