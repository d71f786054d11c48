"""Two writers on one clock.ini: an editor that saves the file by rename and in place (truncate,
write; now and then with a pause mid-write), many times, around 登録, 削除 and the write-back of
a one-time entry at its minute. At the end every line is accounted for: none of the editor's
lines is lost, none of the program's accepted changes is lost, a refused click changed nothing,
no cut line was ever seen in clock.ini, and the folder holds nothing of the save's own.

The editor is a careful one, so that what it loses is the program's doing: it reads the file just
before it writes and writes what it read plus a line of its own, and it does both while the
program is held still for a moment (SIGSTOP to its process group, every thread seen stopped).
No save of the program can fall between the editor's read and its write, but the editor's save
lands wherever the program happens to be held: before a save, between its look and its replace,
or in the middle of it."""

import dataclasses
import math
import os
import signal
import threading
import time

from harness import DAYS, NOTICE_TITLE, WAIT, Failure, cp932_lines, entry, scenario, show_bytes, \
    wait_until, write_tone

TICK = 0.005  # s past each second: when the program's tick looks at clock.ini
CLICK = 0.15  # s past a second: where a click lands, after the tick and well before the next
PAUSE = 0.4  # s: the pause mid-write of an in-place save; an editor's write takes less than the
# second that an edit needs to settle
# s after the click: the editor's saves racing the program's own save of a click
RACE = (0.0, 0.002, 0.005, 0.010, 0.020, 0.035, 0.060, 0.100, 0.160, 0.250)
# s from the minute boundary: the editor's saves around the write-back of the one-time entry.
# The first lands after the tick's look before the minute and before the walk.
AROUND_MINUTE = (-0.010, 0.002, 0.006, 0.012, 0.020, 0.035, 0.060, 0.100, 0.200, 0.400)
TRIALS = 14  # clicks, at the least
TONE = 0.3  # s: the chime


def normal(line):
    """A line as the count compares it: the write-back's empty tenth cell left out."""
    return line.rstrip(",")


def lines_of(data):
    """The lines of clock.ini, or None where the bytes do not end where a line ends."""
    if data is None or (data and not data.endswith(b"\r\n")):
        return None
    return [normal(line) for line in data.decode("cp932", "replace").split("\r\n")[:-1]]


@dataclasses.dataclass
class Trial:
    button: str  # "save" (登録) or "del" (削除)
    editor: str  # how the editor saves: "rename", "in place", "pause" (in place, mid-write
    # pause around the click), "fresh" (by rename just before the click)


KINDS = [Trial("save", "rename"), Trial("save", "in place"), Trial("save", "pause"),
         Trial("del", "rename"), Trial("save", "fresh"), Trial("del", "pause"),
         Trial("del", "in place")]


class Program:
    """Holds the program still: every thread of every process in its group stopped."""

    def __init__(self, s):
        self.group = s.process.pid
        self.pids = None

    def _tasks(self):
        if self.pids is None:
            self.pids = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[2]) == self.group:
                    self.pids.append(pid)
        tasks = []
        for pid in self.pids:
            try:
                tasks += [f"/proc/{pid}/task/{t}/stat" for t in os.listdir(f"/proc/{pid}/task")]
            except OSError:
                pass
        return tasks

    def _stopped(self):
        for path in self._tasks():
            try:
                with open(path) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue  # a thread that ended
            if state not in "TtZX":
                return False
        return True

    def hold(self):
        os.killpg(self.group, signal.SIGSTOP)
        try:
            wait_until("the program to stop", self._stopped, every=0.0005)
        except BaseException:
            os.killpg(self.group, signal.SIGCONT)
            raise

    def release(self):
        os.killpg(self.group, signal.SIGCONT)


class Editor:
    """Saves clock.ini as an editor does, each time with one line more than it read."""

    def __init__(self, s, program):
        self.path = s.file("clock.ini")
        self.program = program
        self.written = []  # its lines, in the order it wrote them
        self.last = 0.0  # the real time its last save ended
        self.writing = 0  # odd while an in-place save is under way (read by the sampler)
        self.cut = []  # files it read that did not end where a line ends

    def line(self):
        n = len(self.written)
        return entry(f"{25 + n // 60}:{n % 60:02d}")  # an hour no clock shows: it never sounds

    def _read_and_add(self):
        with open(self.path, "rb") as f:
            data = f.read()
        if lines_of(data) is None:
            self.cut.append(data)
        new = self.line()
        self.written.append(new)
        return data + cp932_lines(new)

    def save(self, how, pause=0.0):
        """`how`: "rename" (a new file put in place) or "in place" (truncated and rewritten,
        with `pause` seconds between its two halves)."""
        self.program.hold()
        try:
            data = self._read_and_add()
            if how == "rename":
                with open(self.path + ".editor", "wb") as f:
                    f.write(data)
                os.replace(self.path + ".editor", self.path)
            else:
                self.writing += 1
                f = open(self.path, "wb")
                half = len(data) // 2
                f.write(data[:half])
                f.flush()
        finally:
            self.program.release()
        if how != "rename":
            time.sleep(pause)
            f.write(data[half:])
            f.close()
            self.writing += 1
        self.last = time.time()


class Sampler(threading.Thread):
    """Reads clock.ini every few milliseconds, except while the editor is itself half-way
    through writing it, and keeps the first state that holds a line no one wrote."""

    def __init__(self, s, editor, known):
        super().__init__(daemon=True)
        self.path = s.file("clock.ini")
        self.editor = editor
        self.known = known
        self.samples = 0
        self.bad = None
        self.watch = None  # a line to be deleted: whether any sample lacked it
        self.absent = False
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(0.004):
            before = self.editor.writing
            if before % 2:
                continue
            try:
                with open(self.path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                data = None
            if self.editor.writing != before:
                continue
            self.samples += 1
            lines = lines_of(data)
            if self.bad is None and (not lines or any(x not in self.known for x in lines)):
                self.bad = data
            if lines and self.watch is not None and self.watch not in lines:
                self.absent = True


def next_click(earliest):
    """The first moment at CLICK past a second, not before `earliest`."""
    moment = math.floor(earliest) + CLICK
    return moment if moment >= earliest else moment + 1


def seen_at(edited):
    """When the program has seen an edit made at `edited`: the tick after it, with time for the
    tick's look."""
    return math.floor(edited - TICK) + 1 + TICK + 0.25


def settled_at(edited):
    """When a click first finds an edit made at `edited` settled: a second after the tick's
    look."""
    return seen_at(edited) + 1.0


def sleep_until(moment):
    ahead = moment - time.time()
    if ahead > 0:
        time.sleep(ahead)  # a wait for a moment of the clock, not for the program


@scenario("an editor saving by rename and in place around clicks and a write-back loses nothing",
          catches="a save removes or replaces an editor's save it never saw, a click builds on a "
                  "file still being written (a cut plan, the rest of the editor's file lost), a "
                  "refused click still writes, a one-time entry's strike is dropped when an edit "
                  "lands at its minute, or a temporary or backup file of a save is left behind")
def two_writers(s):
    s.with_sound_server("PulseAudio")
    chime = s.file("chime.wav")
    write_tone(chime, TONE)
    linux = s.backend.name == "linux"
    # The minute of the one-time entry: under a faked clock on Linux a few clicks after the
    # start; the Windows program keeps the real clock, so its minute comes when it comes, and
    # clicks fill the wait.
    start_second = math.ceil(time.time()) + 1
    offset = ((60 - 12) - start_second % 60) % 60 if linux else 0
    boundary_real = (start_second + 12) if linux else math.ceil((time.time() + 12) / 60) * 60
    t = time.gmtime(boundary_real + offset)
    hm, today = f"{t.tm_hour}:{t.tm_min:02d}", DAYS[(t.tm_wday + 1) % 7]
    other = DAYS[(DAYS.index(today) + 3) % 7]
    once = entry(hm, today + other, "単")
    struck = entry(hm, other, "単")
    base = [entry(f"{(t.tm_hour + 6) % 24}:{m:02d}", "月水金") for m in range(24)]
    registered = [entry(f"{(t.tm_hour + 12) % 24}:{i:02d}") for i in range(60)]
    s.hour_ini([str(h) for h in range(24)], [f"{m:02d}" for m in range(60)],
               s.backend.path(chime))
    s.write("clock.ini", cp932_lines(*base, once))
    s.start(faketime_offset=offset if linux else None,
            start_at=start_second + 0.02 if linux else None)

    program = Program(s)
    editor = Editor(s, program)
    known = {normal(x) for x in base + [once, struck] + registered}
    known |= {normal(entry(f"{25 + n // 60}:{n % 60:02d}")) for n in range(600)}
    sampler = Sampler(s, editor, known)
    sampler.start()
    path = s.file("clock.ini")
    # (button, line) of the clicks that went through, were refused, or put a file aside
    made, refused, kept_clicks = [], [], []
    chose_nothing = []  # 削除 pressed on a list whose choice a tick had cleared
    told_kept = []

    def notice():
        windows = s.display.windows(f"^{NOTICE_TITLE}$")
        return windows[0] if windows else None

    def kept_files():
        return sorted(n for n in os.listdir(s.work) if n.startswith("clock.ini.kept-"))

    def outcome(button, line):
        """Waits until the click was refused with the box, or went through."""
        before = kept_files()
        began = time.time()

        def seen():
            if notice():
                return "refused"
            lines = lines_of(s.read("clock.ini")) or []
            if button == "save" and line in lines:
                return "made"
            if button == "del" and (line not in lines or sampler.absent):
                return "made"
            if button == "del" and time.time() > began + 3.0:
                # No box and the line never gone: the list was filled again (a tick that came
                # late saw the editor's last save) and nothing was chosen.
                return "nothing"
            return None

        sampler.watch, sampler.absent = (line if button == "del" else None), False
        how = wait_until(f"{'登録' if button == 'save' else '削除'} to be refused or made", seen)
        sampler.watch = None
        if how == "nothing":
            chose_nothing.append(line)
            return
        if how == "made":
            # A save that put someone's file aside says so in a box after writing its own.
            time.sleep(0.3 if linux else 0.8)
        if notice():
            s.dismiss_notice()
            if kept_files() != before:
                told_kept.extend(n for n in kept_files() if n not in before)
                how = "kept"
        {"made": made, "refused": refused, "kept": kept_clicks}[how].append((button, line))

    def click_trial(trial):
        if trial.button == "save":
            line = registered[len(made) + len(refused) + len(kept_clicks)]
            hour, minute = line.split(",")[0].split(":")
            s.type_into("Combo1", hour)
            s.type_into("on_time", minute)
        earliest = time.time() + 0.3
        if trial.editor in ("rename", "in place"):
            earliest = max(earliest, settled_at(editor.last))
        if trial.button == "del":
            # The first row is chosen after the tick that showed the editor's last save, and no
            # tick comes between the choice and the click.
            earliest = max(earliest, seen_at(editor.last) + 0.8)
        at = next_click(earliest)
        if trial.button == "del":
            sleep_until(at - 0.7)
            s.click_list_row(0)
            s.key("Home")
            line = lines_of(s.read("clock.ini"))[0]
        if trial.editor == "pause":
            # Begun after the tick, the pause spans the click.
            sleep_until(at - 0.1)
            writer = threading.Thread(target=editor.save, args=("in place", PAUSE))
            writer.start()
        elif trial.editor == "fresh":
            sleep_until(at - 0.1)
            editor.save("rename")
        sleep_until(at)
        s.click(trial.button)
        if trial.editor == "pause":
            writer.join()
        elif trial.editor in ("rename", "in place"):
            began = time.time()
            for after in RACE:
                sleep_until(began + after * (1 if linux else 3))
                editor.save(trial.editor)
        outcome(trial.button, line)

    def minute():
        # The plan is armed on the file as it stands, which the program has seen.
        sleep_until(seen_at(editor.last) + 0.1)
        if time.time() > boundary_real - 1.5:
            raise Failure("the clicks ran into the minute of the one-time entry")
        s.click("str")
        for n, after in enumerate(AROUND_MINUTE):
            sleep_until(boundary_real + after)
            editor.save("rename" if n % 2 == 0 else "in place", pause=0.05 if n % 4 == 3 else 0.0)

    trials = 0
    minute_done = False
    while trials < TRIALS or not minute_done:
        if not minute_done and time.time() + (4.5 if linux else 7.0) > boundary_real:
            minute()
            minute_done = True
            continue
        click_trial(KINDS[trials % len(KINDS)])
        trials += 1
        if trials > 3 * TRIALS:
            raise Failure("the minute of the one-time entry never came")
    # The last edit settles, and the strike owed goes into it.
    sleep_until(settled_at(editor.last) + 1.2)
    sampler.done.set()
    sampler.join()
    s.wait_recorded(boundary_real + TONE + 0.2)
    served = any(0 <= t - boundary_real < 1.0 for t in s.sound_server.onsets())

    # The count.
    final = lines_of(s.read("clock.ini"))
    if final is None:
        raise Failure(f"clock.ini ends with a cut line: {show_bytes(s.read('clock.ini'))}")
    kept = []
    for name in told_kept:
        kept += lines_of(s.read(name)) or []
    problems = []
    if sampler.bad is not None or editor.cut:
        problems.append("a cut or unknown line was in clock.ini: "
                        f"{show_bytes(sampler.bad if sampler.bad is not None else editor.cut[0])}")
    lost = [x for x in editor.written if normal(x) not in final and normal(x) not in kept]
    if lost:
        problems.append(f"{len(lost)} of the editor's {len(editor.written)} lines lost: {lost[:3]}")
    deleted = {line for button, line in made if button == "del"}
    for button, line in made:
        if button == "save" and normal(line) not in final + kept:
            problems.append(f"the registration of {line} went through and was lost")
        if button == "del" and line in final:
            problems.append(f"the deletion of {line} went through and was undone")
    for button, line in refused:
        if button == "save" and normal(line) in final:
            problems.append(f"the registration of {line} was refused but written")
        if button == "del" and line not in deleted and line not in final:
            problems.append(f"the deletion of {line} was refused but made")
    missing = [x for x in base if normal(x) not in deleted and normal(x) not in final]
    if missing:
        problems.append(f"entries no one deleted are gone: {missing[:3]}")
    want, unwanted = (struck, once) if served else (once, struck)
    if normal(want) not in final or normal(unwanted) in final:
        problems.append(f"the one-time entry stands as {[x for x in final if x.startswith(hm)]}, "
                        f"expected {want} ({'served' if served else 'not served'} at its minute)")
    if len(set(final)) != len(final):
        problems.append("a line stands twice in clock.ini")
    left = sorted(set(os.listdir(s.work)) - {"clock.ini", "hour.ini", "chime.wav"}
                  - set(told_kept))
    if left:
        problems.append(f"the folder holds {left}")
    s.figures.append(
        f"{len(editor.written)} editor saves, {trials} clicks ({len(made)} made, {len(refused)} "
        f"refused, {len(kept_clicks)} put a file aside, {len(chose_nothing)} 削除 on no choice), "
        f"write-back {'served' if served else 'not served'}, {len(told_kept)} kept, "
        f"{sampler.samples} samples")
    if problems:
        raise Failure("; ".join(problems))
