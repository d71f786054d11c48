"""The window used without a mouse and without sight: Enter presses the focused button and
nothing else, no button looks like a default one, the list keeps the keyboard's place after a
delete, and a screen reader finds every control by its name and kind."""

from harness import (PLACES, TWIPS_PER_PIXEL, Failure, cp932_lines, entry, scenario,
                     wait_until)

# From the minute box, Tab passes END, 音設定 and the list on its way to 登録; no key on the way
# presses anything.
TABS_FROM_MINUTES_TO_SAVE = ["Tab"] * 4


@scenario("Return and the keypad's Enter press the focused 登録, and nothing in a box",
          catches="Enter on a focused button does nothing, or Enter in a box presses a default "
                  "button")
def enter_presses_the_focused_button(s):
    s.hour_ini(["7"], ["00", "30"])
    s.start()
    s.type_into("Combo1", "7")
    s.type_into("on_time", "30")
    s.key("Return")  # in the minute box: no button is the default
    s.key("End", "shift+Home", "BackSpace")
    s.type("00")
    s.key("KP_Enter")
    s.key(*TABS_FROM_MINUTES_TO_SAVE, "Return")
    # Had Return or the keypad's Enter in the box pressed 登録, 7:30 would stand first.
    s.expect_file("clock.ini", cp932_lines(entry("7:00")))
    s.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")  # back to the minute box
    s.key("End", "shift+Home", "BackSpace")
    s.type("30")
    s.key(*TABS_FROM_MINUTES_TO_SAVE, "KP_Enter")
    s.expect_file("clock.ini", cp932_lines(entry("7:00"), entry("7:30")))
    s.key("Tab", "space")  # START, with no sound file set: the notice, and nothing else
    s.dismiss_notice()
    s.expect_unchanged("clock.ini")


@scenario("a button the focus has left does not look like the default button",
          catches="a button reached by Tab keeps the default button's frame after a click "
                  "into a box")
def no_default_look(s):
    s.hour_ini(["7"], ["30"])
    s.start()
    untouched = s.grab("save")
    s.focus(s.window)
    s.key("Tab")  # from the list to 登録
    focused = s.settled_pixels("登録 to show the focus", *s.point("save", fx=0, fy=0),
                               *_size("save"), unlike=untouched)
    s.click("Combo1", fx=0.3)
    s.settled_pixels("登録 to lose the focus", *s.point("save", fx=0, fy=0), *_size("save"),
                     unlike=focused)
    now = s.grab("save")
    if now != untouched:
        raise Failure("登録 looks otherwise than before it had the focus: the default frame "
                      "stayed")


def _size(control):
    return PLACES[control].width // TWIPS_PER_PIXEL, PLACES[control].height // TWIPS_PER_PIXEL


A, B, C, D = entry("6:00"), entry("7:00"), entry("8:00"), entry("9:00")


@scenario("after 削除 Down chooses the entry that took the deleted one's place",
          catches="after a delete the list loses the keyboard's place, so Down chooses the "
                  "first entry and a second 削除 deletes an entry the user never chose")
def delete_keeps_the_place(s):
    s.hour_ini(["7"], ["30"])
    s.write("clock.ini", cp932_lines(A, B, C, D))
    s.start()
    s.click_list_row(0)
    s.key("Down")  # B
    s.key("Tab", "Tab", "Tab", "space")  # 登録, START, 削除
    s.expect_file("clock.ini", cp932_lines(A, C, D))
    s.key("space")  # nothing is selected: a second press deletes nothing
    s.key("shift+Tab", "shift+Tab", "shift+Tab", "Down")  # back in the list: C
    s.key("Tab", "Tab", "Tab", "Return")
    s.expect_file("clock.ini", cp932_lines(A, D))


# What a screen reader must find in the window: every control's name and kind as AT-SPI says.
EXPECTED_TREE = [
    ("予定", "list"), ("時計", "label"), ("登録", "push button"), ("START", "push button"),
    ("削除", "push button"), (":", "label"), ("時", "combo box"), ("曜日", "panel"),
    ("繰り返し", "panel"), ("毎週", "radio button"), ("1回", "radio button"),
    ("日曜日", "check box"), ("月曜日", "check box"), ("火曜日", "check box"),
    ("水曜日", "check box"), ("木曜日", "check box"), ("金曜日", "check box"),
    ("土曜日", "check box"), ("分", "combo box"), ("END", "push button"),
    ("音設定", "push button"), ("音楽ファイル", "label"),
]


@scenario("a screen reader finds every control by its name and kind",
          catches="a box announced by its digits, the list as a bare list, or a frame named "
                  "after the frame around it",
          backends=("linux", "wayland"))
def accessible_tree(s):
    s.hour_ini(["7", "8"], ["00", "30"], "/tmp/chime.wav")
    s.with_accessibility_bus()
    s.start()
    seen = [[]]

    def complete():
        seen[0] = [c for c in s.a11y.tree("ポロネ") if c["role"] != "filler"]
        found = [(c["name"], c["role"]) for c in seen[0]]
        return all(pair in found for pair in EXPECTED_TREE)

    try:
        wait_until("every control on the accessibility bus", complete)
    except Failure:
        found = [(c["name"], c["role"]) for c in seen[0]]
        missing = [pair for pair in EXPECTED_TREE if pair not in found]
        raise Failure(f"not found on the accessibility bus: {missing}; found {found}") from None
    controls = seen[0]
    found = [(c["name"], c["role"]) for c in controls]
    unnamed = [c for c in controls if not c["name"] and c["role"] != "list item"]
    if unnamed:
        raise Failure(f"controls without a name: {unnamed}")
    # The clock and the sound path are read as what they show.
    shown = {c["name"]: c["description"] for c in controls}
    if shown.get("音楽ファイル") != "/tmp/chime.wav" or ":" not in shown.get("時計", ""):
        raise Failure(f"the labels read as {shown.get('時計')!r} and "
                      f"{shown.get('音楽ファイル')!r}")
    s.figures.append("tree: " + ", ".join(f"{name or '(none)'} [{role}]" for name, role in found))


@scenario("START's new caption reaches a screen reader as a name change",
          catches="the START button shows 実行中 while a screen reader still reads START",
          backends=("linux", "wayland"))
def start_name_change(s):
    s.hour_ini(["7"], ["30"], "/tmp/chime.wav")
    s.with_accessibility_bus()
    s.start()
    wait_until("the window on the accessibility bus", lambda: s.a11y.tree("ポロネ"))
    listener = s.a11y.watch_names(3 * 10)
    try:
        s.focus(s.window)
        s.key("Tab", "Tab", "Return")  # from the list: 登録, START
        wait_until("the name change of START",
                   lambda: '"実行中"' in listener.stdout.readline())
    finally:
        listener.kill()
        listener.wait()


@scenario("the hour and minute boxes keep their names for a screen reader whatever they hold",
          catches="a box that holds a value is read by its value alone (\"9, combo box\"), "
                  "without 時 or 分, after typing into it or choosing from its list",
          backends=("linux", "wayland"))
def box_names_with_values(s):
    s.hour_ini(["7", "8"], ["00", "30"], "/tmp/chime.wav")
    s.with_accessibility_bus()
    s.start()
    wait_until("the window on the accessibility bus", lambda: s.a11y.tree("ポロネ"))

    def read_boxes(hour, minute, how):
        """The two boxes as a screen reader finds them once the tree shows what they hold: each
        named, or labelled, 時 and 分."""
        def boxes():
            combos = [c for c in s.a11y.tree("ポロネ") if c["role"] == "combo box"]
            arrived = len(combos) == 2 and all(
                c["name"] in (value, name)
                for c, value, name in zip(combos, (hour, minute), ("時", "分")))
            return combos if arrived else None

        combos = wait_until(f"the boxes {how}, on the accessibility bus", boxes)
        for c, name in zip(combos, ("時", "分")):
            if c["name"] != name and name not in c["labelled_by"]:
                raise Failure(f"{how}, the box read as {c['name']!r} is neither named nor "
                              f"labelled {name}: {c}")
        s.figures.append(f"{how}: " + ", ".join(
            f"{c['name']!r} labelled by {c['labelled_by']}" for c in combos))

    read_boxes("", "", "empty")
    s.type_into("Combo1", "9")
    s.type_into("on_time", "45")
    read_boxes("9", "45", "typed into")
    s.click("Combo1", fx=0.3)
    s.key("alt+Down", "Down", "Return")  # the list opens on its first choice, 7: then 8
    read_boxes("8", "45", "chosen from the list")
