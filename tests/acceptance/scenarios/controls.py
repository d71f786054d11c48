"""What the controls show, beyond the files: data as plain text, drop-down lists of a size that
fits the screen."""

from harness import Failure, scenario

MINUTES = [f"{m:02d}" for m in range(0, 60, 2)]  # thirty choices


@scenario("the sound path shown as plain text",
          catches="the path label renders markup in a path: <span></span> and <font></font> "
                  "vanish, so two different paths look the same")
def path_as_plain_text(s):
    pictures = []
    for markup in ("<span></span>", "<font></font>"):
        s.hour_ini(["7"], ["00"], f"sounds/{markup}bell.wav")
        s.start()
        pictures.append(s.grab("Label2"))
        s.stop_program()
    if pictures[0] == pictures[1]:
        raise Failure("Label2 looks the same for sounds/<span></span>bell.wav and "
                      "sounds/<font></font>bell.wav: the markup was rendered, not shown")


@scenario("the minute box's drop-down list shows about ten choices",
          catches="a drop-down list that grows with its choices (thirty here) and covers the "
                  "screen")
def drop_down_height(s):
    s.hour_ini(["7"], MINUTES)
    s.start()
    s.click("on_time", fx=0.3)
    height = s.drop_down_height("on_time", lambda: s.key("alt+Down"))
    s.figures.append(f"the list is {height} px high")
    row = 25  # px: the height of the box itself, about that of a row of its list
    if not 5 * row <= height <= 12 * row:
        raise Failure(f"the drop-down list is {height} px high; about ten rows "
                      f"({5 * row} to {12 * row} px) expected")
