"""One window per folder: a second start where a window already keeps the plan ends without a
window of its own; a start in another folder opens its own; a first window that is stopped keeps
its folder and the second start says so; one that is killed gives its folder up. Each session
has a private session bus, through which the Linux program keeps its folders apart."""

import os
import signal
import subprocess
import time

from harness import (NOTICE_TITLE, TITLE, WAIT, Failure, cp932_lines, entry, run, scenario,
                     stop, wait_until)

# How long a second start waits for the first window to answer (window/one_window.h).
FIRST_WINDOW_WAIT = 10.0
BUS_PREFIX = "org.example.Porone."


def start_beside(s, folder, env=None):
    """Starts the program once more, in `folder`, as Session.start starts it."""
    return subprocess.Popen(s.backend.command(), cwd=folder, env=env or s.program_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


class RootWatch:
    def __init__(self, process, log):
        self.process = process
        self.log = log


def watch_root(s):
    """Records the messages that clients send to the display's root window (xev), where the
    desktop's launcher and window manager read them."""
    log = os.path.join(s.folder, "root-messages.log")
    with open(log, "w") as out:
        process = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-root", "-event", "property", "-event", "substructure"],
            env=dict(os.environ, **s.display.env), stdout=out, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True)
    # The watch is ready once it sees a change of the root window's properties.
    env = dict(os.environ, **s.display.env)

    def ready():
        run(["xprop", "-root", "-f", "_PORONE_WATCH", "8s", "-set", "_PORONE_WATCH", "1"],
            env=env)
        return "_PORONE_WATCH" in read_text(log)

    try:
        wait_until("the watch of the root window", ready, every=0.1)
    except Failure:
        stop(process)
        raise
    return RootWatch(process, log)


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def expect_end(process, what, timeout=3 * WAIT):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not end") from None


def expect_only_the_plan(s):
    if sorted(os.listdir(s.work)) != ["clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {sorted(os.listdir(s.work))}")
    if os.listdir(s.runtime):
        raise Failure(f"the runtime folder holds {sorted(os.listdir(s.runtime))}")


@scenario("a second start in the same folder keeps one window, and its edits",
          catches="two windows on one plan: both sound the signal, and the second's save writes "
                  "over what the first registered; or the second start's launch is never ended "
                  "(the menu's busy cursor stays) nor its click's time handed on")
def second_start(s):
    s.hour_ini(["7", "8"], ["00", "30"])
    s.write("clock.ini", cp932_lines(entry("7:00")))
    s.start()
    # Launched as a menu launches it; on X11 the first window then ends that launch's feedback
    # and asks to be activated at the time of the click.
    env = dict(s.program_env(), XDG_ACTIVATION_TOKEN="token-of-the-second-start",
               DESKTOP_STARTUP_ID="menu-1-porone-0_TIME4242")
    watch = watch_root(s) if s.backend.name == "linux" else None
    try:
        second = start_beside(s, s.work, env)
        try:
            status = expect_end(second, "the second start in the same folder")
        finally:
            stop(second)
        if status != 0:
            raise Failure(f"the second start ended with status {status}")
        if watch:
            wait_until("the end of the second start's launch, told to the desktop",
                       lambda: all(m in read_text(watch.log) for m in
                                   ("_NET_STARTUP_INFO_BEGIN", "_NET_ACTIVE_WINDOW")))
    finally:
        if watch:
            stop(watch.process)
    windows = s.display.windows(f"^{TITLE}$")
    if windows != [s.window]:
        raise Failure(f"windows named {TITLE} after the second start: {windows}")
    if s.backend.name == "linux" and len(s.bus.names(BUS_PREFIX)) != 1:
        raise Failure(f"names on the bus: {s.bus.names(BUS_PREFIX)}")
    s.register("8", "30")
    s.expect_file("clock.ini", cp932_lines(entry("7:00"), entry("8:30")))
    expect_only_the_plan(s)


@scenario("a start in another folder opens a window of its own",
          catches="the claim of a folder keeps every other folder from opening a window too")
def other_folder(s):
    s.hour_ini(["7"], ["00"])
    s.start()
    other = os.path.join(s.folder, "other")
    os.makedirs(other)
    beside = start_beside(s, other)
    try:
        wait_until("a second window, for the other folder",
                   lambda: len(s.display.windows(f"^{TITLE}$")) == 2,
                   timeout=30 if s.backend.name == "wine" else WAIT)
        if s.backend.name == "linux":
            wait_until("two names on the bus", lambda: len(s.bus.names(BUS_PREFIX)) == 2)
    finally:
        stop(beside)


@scenario("a second start beside a stopped first window tells the user after its wait",
          catches="a first window that does not answer lets a second window open on its plan, "
                  "or the second start hangs or ends without a word",
          backends=("linux", "wayland"))
def stopped_first_window(s):
    s.hour_ini(["7"], ["00"])
    s.write("clock.ini", cp932_lines(entry("7:00")))
    s.start()
    os.kill(s.process.pid, signal.SIGSTOP)
    try:
        began = time.monotonic()
        second = start_beside(s, s.work)
        try:
            notice = s.wait_window(NOTICE_TITLE, timeout=FIRST_WINDOW_WAIT + 2 * WAIT)
            waited = time.monotonic() - began
            # The bus's timer of the call is a coarse one of Qt's, which may fire 5 % early.
            if waited < 0.9 * FIRST_WINDOW_WAIT:
                raise Failure(f"the notice came after {waited:.1f} s, before the wait was over")
            s.figures.append(f"notice after {waited:.1f} s")
            if len(s.display.windows(f"^{TITLE}$")) != 1:
                raise Failure("the second start opened a window of its own")
            s.focus(notice)
            s.key("Return")
            status = expect_end(second, "the second start, after its notice")
        finally:
            stop(second)
        if status == 0:
            raise Failure("the second start ended as if it had handed over")
    finally:
        os.kill(s.process.pid, signal.SIGCONT)
    # The first window goes on keeping its plan.
    s.register("8", "30")
    s.expect_file("clock.ini", cp932_lines(entry("7:00"), entry("8:30")))


@scenario("after the first window is killed, the next start opens",
          catches="a claim that outlives its window: the folder's plan can no longer be opened",
          backends=("linux", "wayland"))
def killed_first_window(s):
    s.hour_ini(["7"], ["00"])
    s.write("clock.ini", cp932_lines(entry("7:00")))
    s.start()
    first = s.window
    os.killpg(s.process.pid, signal.SIGKILL)
    s.process.wait(WAIT)
    s.wait_gone(first)
    s.start()
    if s.display.windows(f"^{TITLE}$") != [s.window]:
        raise Failure(f"windows named {TITLE}: {s.display.windows(f'^{TITLE}$')}")
    expect_only_the_plan(s)
