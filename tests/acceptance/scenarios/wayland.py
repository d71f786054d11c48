"""What only a Wayland desktop asks of the Linux program (the other scenarios run on Wayland
too): started from the menu twice, with another window focused in between, the compositor
focuses its one window; and when the compositor goes, the program goes with it. The compositor is a private
headless sway (harness.Compositor); the menu is a GTK window that starts the installed menu entry
through GLib's launcher (menu_launcher.py), as the menus and docks of GNOME do."""

import os
import signal
import subprocess

from harness import TITLE, WAIT, Failure, cp932_lines, entry, run, scenario, stop, wait_until

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAUNCHER_TITLE = "ランチャー"
BUS_PREFIX = "org.example.Porone."


def install(s):
    """cmake --install of the program's build into a prefix of the session's: the menu entry
    then names the installed launcher."""
    build = os.path.dirname(os.path.dirname(s.backend.program))
    prefix = os.path.join(s.folder, "prefix")
    run(["cmake", "--install", build, "--prefix", prefix], timeout=6 * WAIT)
    return os.path.join(prefix, "share", "applications", "porone.desktop")


def focused_name(s):
    view = s.display.focused()
    return view["name"] if view else None


@scenario("started twice from the menu, the one window comes to the front",
          catches="a second start from the menu hands over and ends, but the first window stays "
                  "behind the window that had the focus: the menu entry asks for no startup "
                  "notification, or the startup id is not taken as the activation token",
          backends=("wayland",))
def menu_twice(s):
    desktop_file = install(s)
    env = dict(s.program_env(), GDK_BACKEND="wayland",
               XDG_DATA_HOME=os.path.join(s.folder, "data"))
    with open(os.path.join(s.folder, "launcher.log"), "w") as log:
        launcher = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "menu_launcher.py"), desktop_file],
            env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)
    try:
        wait_until("the launcher's window to have the focus",
                   lambda: focused_name(s) == LAUNCHER_TITLE)
        s.key("Return")
        wait_until("the program's window, started from the menu, to have the focus",
                   lambda: focused_name(s) == TITLE)
        # Another window takes the focus, as a click on it does.
        s.display.focus_window(s.display.windows(f"^{LAUNCHER_TITLE}$")[0])
        wait_until("the launcher to have the focus again",
                   lambda: focused_name(s) == LAUNCHER_TITLE)
        s.key("Return")
        try:
            wait_until("the compositor to focus ポロネ after the second start",
                       lambda: focused_name(s) == TITLE)
        except Failure:
            raise Failure(f"after the second start from the menu the focus stays on "
                          f"{focused_name(s)}") from None
        if len(s.display.windows(f"^{TITLE}$")) != 1:
            raise Failure(f"windows named {TITLE}: {s.display.windows(f'^{TITLE}$')}")
        wait_until("one name on the bus", lambda: len(s.bus.names(BUS_PREFIX)) == 1)
        with open(os.path.join(s.folder, "launcher.log")) as f:
            if f.read().count("launched") != 2:
                raise Failure("the launcher did not start the program twice")
    finally:
        for view in s.display.views():
            if view["name"] == TITLE:
                os.kill(view["pid"], signal.SIGTERM)
        stop(launcher)


@scenario("the program ends when the compositor goes",
          catches="a program left running without a window when the Wayland session ends, "
                  "holding its folder so that the next start waits and gives up",
          backends=("wayland",))
def compositor_goes(s):
    s.hour_ini(["7"], ["00"])
    s.write("clock.ini", cp932_lines(entry("7:00")))
    s.start()
    s.display.close()
    try:
        s.process.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the program runs on without its compositor") from None
    wait_until("the folder's name to leave the bus", lambda: not s.bus.names(BUS_PREFIX))
    s.expect_unchanged("clock.ini", "hour.ini")
