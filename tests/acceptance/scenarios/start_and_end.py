"""START refuses to arm without a sound file; END ends the program and writes nothing; every
other ending (a signal, the window destroyed from outside) ends it as END does."""

import dataclasses
import os
import signal
import subprocess
import sys

from harness import (NOTICE_TITLE, WAIT, Failure, cp932_lines, entry, run, scenario,
                     scenario_table, write_tone)


def folder_listing(s):
    return sorted(os.listdir(s.work))


def expect_ended_as_end(s, after):
    """The program ends soon after `after`, with status 0, as END ends it, and leaves both files
    as they were."""
    try:
        status = s.process.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program still runs {WAIT:g} s after {after}") from None
    if status != 0:
        raise Failure(f"the program ended with status {status}, not through its own ending")
    s.expect_unchanged("hour.ini", "clock.ini")


@scenario("START without a sound file, then END",
          catches="START arms without a sound file and says nothing, or END writes at "
                  "shut-down or leaves the program running")
def start_without_sound(s):
    s.hour_ini(["7"], ["30"], "")
    s.write("clock.ini", cp932_lines(entry("7:30")))
    s.start()
    s.click("str")
    s.dismiss_notice()
    s.press_end()
    s.expect_unchanged("hour.ini", "clock.ini")
    if folder_listing(s) != ["clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {folder_listing(s)} after END")


@scenario("END while armed", catches="END asks, waits or writes while the plan is armed")
def end_while_armed(s):
    write_tone(s.file("chime.wav"))
    s.hour_ini(["7"], ["30"], s.backend.path(s.file("chime.wav")))
    s.write("clock.ini", cp932_lines(entry("7:30")))
    s.start()
    s.click("str")
    s.press_end()
    s.expect_unchanged("hour.ini", "clock.ini")
    if folder_listing(s) != ["chime.wav", "clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {folder_listing(s)} after END")


# --- endings that are not END --------------------------------------------------------------


# Run in a process of its own, which takes the session's display and cookie from its
# environment (the harness's threads share one).
DESTROY = """
import ctypes, ctypes.util, sys
x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("the display could not be opened")
x11.XDestroyWindow(display, int(sys.argv[1]))
x11.XSync(display, 0)
x11.XCloseDisplay(display)
"""


def destroy_window(s, window):
    """XDestroyWindow on the program's window from another client, as some window managers and
    tools do."""
    run([sys.executable, "-c", DESTROY, window], env=dict(os.environ, **s.display.env))


@dataclasses.dataclass
class Ending:
    name: str
    signal: int = 0  # 0: the window is destroyed instead


ENDINGS = [Ending("SIGTERM", signal.SIGTERM), Ending("SIGINT", signal.SIGINT),
           Ending("SIGHUP", signal.SIGHUP),
           Ending("the window destroyed or closed from outside")]


@scenario_table(ENDINGS, "{name} while armed ends the program as END does",
                catches="{name} leaves the program running without its window, or ends it "
                        "without its clean-up: its name on the bus kept, a file written",
                backends=("linux", "wayland"))
def ending_while_armed(s, ending):
    write_tone(s.file("chime.wav"))
    s.hour_ini(["7"], ["30"], s.backend.path(s.file("chime.wav")))
    s.write("clock.ini", cp932_lines(entry("7:30")))
    s.start()
    s.click("str")
    if ending.signal:
        os.kill(s.process.pid, ending.signal)
    elif s.backend.name == "wayland":
        # No client may destroy another's window on Wayland; the compositor asks it to close,
        # as a desktop's task bar or window menu does.
        s.display.swaymsg(f"[con_id={s.window}]", "kill")
    else:
        destroy_window(s, s.window)
    expect_ended_as_end(s, ending.name)
    if folder_listing(s) != ["chime.wav", "clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {folder_listing(s)} after {ending.name}")
    if s.bus.names("org.example.Porone."):
        raise Failure(f"names left on the bus: {s.bus.names('org.example.Porone.')}")


@scenario("SIGTERM while a notice is shown ends the program",
          catches="a signal that arrives while a modal notice runs its own event loop is held "
                  "until the user answers the notice, or lost",
          backends=("linux", "wayland"))
def ending_during_notice(s):
    s.hour_ini(["7"], ["30"], "")
    s.write("clock.ini", cp932_lines(entry("7:30")))
    s.start()
    s.click("str")
    s.wait_window(NOTICE_TITLE)
    os.kill(s.process.pid, signal.SIGTERM)
    expect_ended_as_end(s, "SIGTERM under its notice")
