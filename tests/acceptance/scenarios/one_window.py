"""One window per folder: a second start where a window already keeps the plan ends without a
window of its own; a start in another folder opens its own."""

import os
import subprocess

from harness import TITLE, WAIT, Failure, cp932_lines, entry, scenario, stop, wait_until


def start_beside(s, folder):
    """Starts the program once more, in `folder`, as Session.start starts it."""
    return subprocess.Popen(s.backend.command(), cwd=folder, env=s.program_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


@scenario("a second start in the same folder keeps one window, and its edits",
          catches="two windows on one plan: both sound the signal, and the second's save writes "
                  "over what the first registered")
def second_start(s):
    s.hour_ini(["7", "8"], ["00", "30"])
    s.write("clock.ini", cp932_lines(entry("7:00")))
    s.start()
    second = start_beside(s, s.work)
    try:
        status = second.wait(3 * WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("the second start in the same folder did not end") from None
    finally:
        stop(second)
    if status != 0:
        raise Failure(f"the second start ended with status {status}")
    windows = s.display.windows(f"^{TITLE}$")
    if windows != [s.window]:
        raise Failure(f"windows named {TITLE} after the second start: {windows}")
    s.register("8", "30")
    s.expect_file("clock.ini", cp932_lines(entry("7:00"), entry("8:30")))
    if sorted(os.listdir(s.work)) != ["clock.ini", "hour.ini"]:
        raise Failure(f"the folder holds {sorted(os.listdir(s.work))}")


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
    finally:
        stop(beside)
