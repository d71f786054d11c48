"""Drives the built programs as a user does: private X displays, or private headless Wayland
compositors for the Linux program's wayland backend, real key presses and clicks at the
controls' positions (taken from the program's own control table), files compared byte for
byte, the sound recorded from a private sound server.

A scenario is a function that takes a Session. It writes the files the user starts from, starts
the program, acts on the window and states what the files must hold afterwards. Every wait is on
something the program shows, writes or plays (a window, a file, the pixels of a control, the
recording), bounded by a timeout; when one runs out, the scenario fails with a picture of the
screen, and the folder and the program's output are kept beside it.
"""

import dataclasses
import json
import os
import pwd
import random
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import traceback

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
TITLE = "ポロネ"
NOTICE_TITLE = "確認！"
DAYS = "日月火水木金土"
CHECK_OF_DAY = {day: f"Check{i + 1}" for i, day in enumerate(DAYS)}
# xdotool reads and matches window titles through the locale.
UTF8 = {"LC_ALL": "C.UTF-8"}
WAIT = 10.0  # seconds: the bound of every wait on the program
# Characters the scenarios type that the keyboard map lacks. Each is bound to a key of its own
# before any program starts: a key that xdotool binds while typing may reach a program before
# the program has read the new map, and the character is lost.
BOUND_CHARACTERS = "é"


class Failure(Exception):
    """What the user would have seen go wrong."""


# --- the files -----------------------------------------------------------------------------


def cp932_lines(*lines):
    """The bytes of a file of these lines as the program writes it: CP932, each ended by CR LF."""
    return b"".join(line.encode("cp932") + b"\r\n" for line in lines)


def entry(time_cell, days=DAYS, mode="毎"):
    """A line as registering writes it: time, seven day cells Sunday to Saturday, mode."""
    return ",".join([time_cell] + [d if d in days else "" for d in DAYS] + [mode])


def written_back(line):
    """The same entry as the write-back of one-time entries writes it: a tenth, empty cell."""
    return line + ","


def wav_header(frames, rate=44100):
    """The 44 bytes of a mono 16-bit PCM WAV file before its `frames` samples."""
    data = frames * 2
    return (b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" +
            struct.pack("<I", data))


def write_tone(path, seconds=0.3, rate=44100):
    """A WAV of a square tone at half of full scale, loud from its first sample on."""
    frames = int(seconds * rate)
    samples = (16000 if (i // 50) % 2 == 0 else -16000 for i in range(frames))
    with open(path, "wb") as out:
        out.write(wav_header(frames, rate) + struct.pack(f"<{frames}h", *samples))


def show_bytes(data):
    if data is None:
        return "(no file)"
    try:
        return repr(data.decode("cp932"))
    except UnicodeDecodeError:
        return repr(data)


# --- the window's layout -------------------------------------------------------------------


@dataclasses.dataclass
class Place:
    left: int
    top: int
    width: int
    height: int


def read_layout():
    """The controls' places in twips, relative to the client area, from the program's own table."""
    with open(os.path.join(ROOT, "src", "window", "form_table.cpp"), encoding="utf-8") as f:
        source = f.read()
    form = re.search(r'FormSpec form\{"Form1",\s*u"[^"]*",\s*(\d+),\s*(\d+)\}', source)
    if not form:
        raise RuntimeError("form_table.cpp: the form's size is not where it was")
    raw = {}
    for row in re.split(r"\{\s*(?=\.id\s*=)", source)[1:]:
        fields = dict(re.findall(r"\.(\w+)\s*=\s*([^,}]+)", row))
        raw[fields["name"].strip('"')] = (fields["container"].strip(), *(
            int(fields[k]) for k in ("left", "top", "width", "height")))
    places = {}

    def place(name):
        if name == "Form1":
            return Place(0, 0, 0, 0)
        if name not in places:
            container, left, top, width, height = raw[name]
            outer = place(container)
            places[name] = Place(outer.left + left, outer.top + top, width, height)
        return places[name]

    for name in raw:
        place(name)
    if len(places) < 20:
        raise RuntimeError("form_table.cpp: fewer controls found than the window has")
    return (int(form.group(1)), int(form.group(2))), places


CLIENT_TWIPS, PLACES = read_layout()
TWIPS_PER_PIXEL = 15  # 96 dots per inch, on Xvfb as under Wine


# --- processes -----------------------------------------------------------------------------


def run(args, env=None, timeout=WAIT, check=True):
    result = subprocess.run(
        args, env=env, capture_output=True, text=True, timeout=timeout, check=False
    )
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(args)}: {result.stderr.strip() or result.returncode}")
    return result.stdout


def stop(process, grace=5.0):
    """Ends a process this harness started, and everything it started in its own group."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(grace)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait(grace)


def wait_until(what, condition, timeout=WAIT, every=0.05):
    """Polls condition() until it gives something true; fails naming `what` when time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout:g} s")
        time.sleep(every)


class Display:
    """A private Xvfb, reachable only with a fresh cookie.

    The number is drawn at random from a range that desktops and other tools leave alone, since
    servers of other sessions may share the abstract socket names without sharing /tmp, where
    Xvfb looks for the numbers in use."""

    def __init__(self, folder):
        self.folder = folder
        self.auth = os.path.join(folder, "Xauthority")
        self.log = os.path.join(folder, "xvfb.log")
        for _ in range(5):
            if self._open(random.randrange(1000, 30000)):
                return
        with open(self.log, errors="replace") as log:
            raise Failure("no private display came up: " + " ".join(log.read().split())[-300:])

    def _open(self, number):
        """Starts an Xvfb on `number`; true once it answers with the cookie, false when it
        ended (the number was taken) or answered to no one in time."""
        cookie = run(["mcookie"]).strip()
        self.name = f":{number}"
        open(self.auth, "w").close()
        run(["xauth", "-q", "-f", self.auth, "add", self.name, "MIT-MAGIC-COOKIE-1", cookie])
        self.env = {"DISPLAY": self.name, "XAUTHORITY": self.auth}
        with open(self.log, "a") as log:
            # -noreset: a server that resets when its last client goes refuses the next one
            # for a moment, and the harness's own probes come and go.
            self.process = subprocess.Popen(
                ["Xvfb", self.name, "-auth", self.auth, "-nolisten", "tcp", "-noreset",
                 "-screen", "0", "1024x768x24"],
                stdout=subprocess.DEVNULL, stderr=log, start_new_session=True,
            )
        env = dict(os.environ, **self.env)

        def answers():
            if self.process.poll() is not None:
                raise Failure("ended")
            return subprocess.run(["xdpyinfo"], env=env, capture_output=True,
                                  timeout=WAIT).returncode == 0

        try:
            # Under a busy machine a server may take many seconds to come up.
            wait_until(f"the display {self.name}", answers, timeout=3 * WAIT)
        except Failure:
            stop(self.process)
            return False
        self._bind_characters(env)
        return True

    def _bind_characters(self, env):
        table = run(["xmodmap", "-pke"], env=env)
        free = [line.split()[1] for line in table.splitlines() if line.strip().endswith("=")]
        if len(free) < len(BOUND_CHARACTERS):
            raise Failure("the keyboard map has too few free keys")
        for key, char in zip(free, BOUND_CHARACTERS):
            code = ord(char)
            keysym = code if code < 0x100 else 0x1000000 | code  # Latin-1 keeps its old name
            run(["xmodmap", "-e", f"keycode {key} = {keysym:#x}"], env=env)

    def xdotool(self, *args, timeout=WAIT, check=True):
        env = dict(os.environ, **self.env, **UTF8)
        return run(["xdotool", *args], env=env, timeout=timeout, check=check)

    def windows(self, name):
        out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [w for w in out.split()]

    def visible(self):
        """Every visible window that has a name."""
        return self.xdotool("search", "--onlyvisible", "--name", ".", check=False).split()

    def press(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", "--", text)

    def click_at(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def focus_window(self, window):
        self.xdotool("windowfocus", "--sync", window, check=False)

    def screenshot(self, path):
        env = dict(os.environ, **self.env)
        subprocess.run(["import", "-window", "root", path], env=env, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def grab(self, x, y, width, height):
        """The pixels of a part of the screen, as raw RGB bytes."""
        env = dict(os.environ, **self.env)
        result = subprocess.run(["import", "-window", "root", "-crop",
                                 f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                                env=env, capture_output=True, timeout=WAIT, check=False)
        if result.returncode != 0 or len(result.stdout) != 3 * width * height:
            raise Failure(f"the screen could not be read: {result.stderr.decode().strip()}")
        return result.stdout

    def geometry(self, window):
        """x, y, width and height of a window on the screen."""
        fields = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def close(self):
        stop(self.process)


class Compositor:
    """A private headless Wayland compositor (sway, without Xwayland), as a Wayland desktop
    runs one: the program reaches it by the absolute path of its socket. Sway refuses to run as
    root, so it runs as a system user of its own (made once, with no home and no login), in a
    runtime folder of that user's; the harness, as root, reaches its sockets all the same (run by
    an ordinary user, the harness runs sway as that user). Keys and clicks come from porone_wl_input
    (a virtual keyboard and a virtual pointer), screenshots from grim, the
    windows' names, places and focus from sway's own account of them (swaymsg)."""

    USER = "porone-compositor"

    def __init__(self, folder, scale=1):
        self.folder = folder
        self.runtime = os.path.join(folder, "compositor-runtime")
        self.log = os.path.join(folder, "compositor.log")
        as_user = []
        os.makedirs(self.runtime, mode=0o700)
        if os.geteuid() == 0:
            ensure_user(self.USER)
            uid, gid = user_ids(self.USER)
            os.chown(self.runtime, uid, gid)
            as_user = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups"]
        config = os.path.join(folder, "compositor.conf")
        with open(config, "w") as f:
            # A window that asks to be activated with a valid token gets the focus, as on the
            # desktops of GNOME and KDE; sway's own default only marks it urgent.
            f.write(f"output HEADLESS-1 resolution 1024x768 scale {scale}\n"
                    "focus_on_window_activation focus\n"
                    "xwayland disable\n")
        os.chmod(config, 0o644)
        os.chmod(folder, 0o755)
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman", "HOME": self.runtime}
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                [*as_user, "sway", "-c", config],
                env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)

        def socket():
            if self.process.poll() is not None:
                with open(self.log, errors="replace") as f:
                    raise Failure("the compositor ended: " + " ".join(f.read().split())[-300:])
            names = os.listdir(self.runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            shown = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (shown[0], ipc[0]) if ipc and shown else None

        shown, ipc = wait_until("the compositor's sockets", socket, timeout=3 * WAIT)
        self.env = {"WAYLAND_DISPLAY": os.path.join(self.runtime, shown)}
        self.ipc = {"SWAYSOCK": os.path.join(self.runtime, ipc)}
        wait_until("the compositor to answer", lambda: self.swaymsg("-t", "get_version",
                                                                    check=False))
        # The pointer and the keyboard exist before any program starts, so that the seat offers
        # both from the start, as a desktop's does (a seat without a keyboard leaves a window
        # looking inactive); clicks go through the pointer in the layout's own coordinates. The
        # keyboard keeps one map for the session.
        self.input = subprocess.Popen(
            [build_tool("porone_wl_input")], env=dict(os.environ, **self.env),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        if (self.input.stdout.readline() or "").strip() != "ready":
            stop(self.input)
            self.close()
            raise Failure("the compositor's virtual pointer and keyboard did not start")
        layout = json.loads(self.swaymsg("-t", "get_outputs"))[0]["rect"]
        self.layout = (layout["width"], layout["height"])
        wait_until("the compositor's keyboard",
                   lambda: "keyboard" in self.swaymsg("-t", "get_inputs", check=False))

    def swaymsg(self, *args, check=True):
        return run(["swaymsg", *args], env=dict(os.environ, **self.ipc), check=check)

    def views(self):
        """Every window the compositor shows: dicts of id, name, app_id, focused, rect (the
        window's own area on the screen, without the compositor's frame) and pid."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                outer, inner = node["rect"], node["window_rect"]
                found.append({"id": str(node["id"]), "name": node.get("name") or "",
                              "app_id": node.get("app_id"), "focused": node.get("focused"),
                              "urgent": node.get("urgent"),
                              "pid": node["pid"],
                              "rect": (outer["x"] + inner["x"], outer["y"] + inner["y"],
                                       inner["width"], inner["height"])})
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found

    def windows(self, name):
        return [v["id"] for v in self.views() if re.search(name, v["name"])]

    def visible(self):
        return [v["id"] for v in self.views()]

    def focused(self):
        """The window that has the keyboard, or None."""
        return next((v for v in self.views() if v["focused"]), None)

    def geometry(self, window):
        return next(v["rect"] for v in self.views() if v["id"] == window)

    def press(self, *keys):
        """Keys named as xdotool names them ("shift+Tab", "alt+Down", "Return")."""
        self.tell_input("key " + " ".join(keys))

    def type_text(self, text):
        self.tell_input("type " + text)

    def click_at(self, x, y):
        self.tell_input(f"click {x} {y} {self.layout[0]} {self.layout[1]}")

    def tell_input(self, line):
        self.input.stdin.write(line + "\n")
        self.input.stdin.flush()
        answer = (self.input.stdout.readline() or "").strip()
        if answer != "ok":
            raise Failure(f"the compositor's virtual pointer and keyboard did not take {line!r}"
                          + (f": {answer}" if answer else ", and stopped"))

    def focus_window(self, window):
        self.swaymsg(f"[con_id={window}]", "focus", check=False)

    def screenshot(self, path):
        subprocess.run(["grim", path], env=dict(os.environ, **self.env), timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def grab(self, x, y, width, height):
        result = subprocess.run(["grim", "-g", f"{x},{y} {width}x{height}", "-t", "ppm", "-"],
                                env=dict(os.environ, **self.env), capture_output=True,
                                timeout=WAIT, check=False)
        if result.returncode != 0:
            raise Failure(f"the screen could not be read: {result.stderr.decode().strip()}")
        # A binary PPM: "P6", width, height and the largest value, each ended by one white-space
        # byte, then the RGB bytes (which may begin with bytes that look like white space).
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", result.stdout)
        pixels = result.stdout[match.end():] if match else b""
        if len(pixels) != 3 * width * height:
            raise Failure(f"the screen could not be read: {len(pixels)} bytes of pixels")
        return pixels

    def close(self):
        if getattr(self, "input", None):
            stop(self.input)
        stop(self.process)


def user_ids(name):
    entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


def ensure_user(name):
    """A system user with no home and no login, made once: the compositor's."""
    try:
        pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                        "/usr/sbin/nologin", name], capture_output=True, check=False)
        pwd.getpwnam(name)  # raises when the user could not be made


class SoundServer:
    """A private sound server with a null sink named speaker, as a desktop's, and a recording of
    the sink's monitor by porone_sink_recorder, which gives every sound that begins after a
    silence the wall-clock time at which the sink played its first sample, from the recording
    stream's own timing (the recorder's latency taken out). Each kind starts its own processes in
    _start; the program and the recorder reach the server through `env`, and nothing of the
    caller's own sound server is used."""

    WINDOW = 0.5  # s: the recorder times an onset by the stream's timing this far either side
    ARRIVAL_SLACK = 0.05  # s: how far the stream's timing may place an onset after its arrival
    # s: the stream's timing can place an onset a little before the sound existed (a few
    # milliseconds under PipeWire): an onset this early still counts as on time
    EARLY = 0.01
    name = ""

    def __init__(self, folder):
        self.runtime = os.path.join(folder, "sound-runtime")
        os.makedirs(self.runtime, mode=0o700)
        home = os.path.join(folder, "sound-home")
        os.makedirs(home)
        # A home of its own: none of the desktop's configuration or saved state is read.
        self.base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                     "XDG_RUNTIME_DIR": self.runtime,
                     "XDG_CONFIG_HOME": os.path.join(home, "config"),
                     "XDG_STATE_HOME": os.path.join(home, "state"),
                     "XDG_DATA_HOME": os.path.join(home, "data")}
        self.daemons = []  # the server's processes, in the order they were started
        self.recorder = None
        self.log = open(os.path.join(folder, "sound-server.log"), "w")
        self.report = os.path.join(folder, "recorder.log")  # the recorder's lines, as they came
        try:
            self.env = dict(self._start(), PULSE_SINK="speaker")
            self.client = dict(self.base, **self.env)
            wait_until(f"the private {self.name}",
                       lambda: all(d.poll() is None for d in self.daemons) and subprocess.run(
                           ["pactl", "info"], env=self.client, capture_output=True, timeout=WAIT
                       ).returncode == 0)
            self._ready()
            self.lock = threading.Lock()
            self.spreads = {}  # s, by onset
            self.record()
        except BaseException:
            self.close()
            raise

    def _start(self):
        """Starts the server's processes; gives what a client needs in its environment."""
        raise NotImplementedError

    def _ready(self):
        """Once the server answers: what it needs before a client plays."""

    def _daemon(self, args, env=None):
        process = subprocess.Popen(args, env=env or self.base, stdin=subprocess.DEVNULL,
                                   stdout=self.log, stderr=self.log, start_new_session=True)
        self.daemons.append(process)
        return process

    def stop_answering(self):
        """Stops every process of the server with SIGSTOP: it hangs, as a server does that
        stops answering, with its sockets still open."""
        for daemon in self.daemons:
            os.kill(daemon.pid, signal.SIGSTOP)

    def answer_again(self):
        for daemon in self.daemons:
            os.kill(daemon.pid, signal.SIGCONT)

    def record(self, timeout=WAIT):
        """Starts a recording of the sink's monitor, in place of any before it, and returns once
        its timing has settled; onsets() are this recording's from then on."""
        stop(self.recorder)
        found, ready = [], threading.Event()
        self.recorder = subprocess.Popen(
            [sink_recorder(), "--window", str(self.WINDOW)], env=self.client,
            stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL, text=True,
            start_new_session=True,
        )
        self.found, self.ready = found, ready
        threading.Thread(target=self._read, args=(self.recorder, found, ready),
                         daemon=True).start()
        wait_until("the recording of the sink's monitor", ready.is_set, timeout=timeout)

    def _read(self, recorder, found, ready):
        for line in recorder.stdout:
            with open(self.report, "a") as report:
                report.write(f"{time.time():.3f} {line}")
            words = line.split()
            if words and words[0] == "ready":
                ready.set()
            elif words and words[0] == "onset":
                with self.lock:  # the onset as timed by the stream, and as dated by arrival
                    found.append((int(words[1]) / 1e6, int(words[9]) / 1e6))
                    self.spreads[int(words[1]) / 1e6] = int(words[5]) / 1e6

    def recorded_until(self):
        """The time up to which every onset has been reported: the recorder times an onset once
        it has recorded WINDOW seconds past it."""
        return time.time() - self.WINDOW - 0.2 if self.ready.is_set() else 0.0

    def onsets(self):
        """Wall-clock times at which the sink played the first sample of a sound that began
        after at least 0.1 s of silence.

        The sink plays a sample before the recorder has it: an onset timed later than its
        samples came back shows a recording whose timing no longer matches its samples, not a
        late sound."""
        with self.lock:
            found = list(self.found)
        for onset, arrival in found:
            if onset > arrival + self.ARRIVAL_SLACK:
                raise Failure(f"the recording's timing is off: an onset timed "
                              f"{onset - arrival:.3f} s after its samples came back")
        return [onset for onset, _ in found]

    def early_allowance(self, onset):
        """How long before its minute an onset may be dated and still count as on time: EARLY,
        and the spread of the stream's timings it was dated by (the middle 90 % of them), by
        which its dating may be off; on a busy machine that spread reaches 15 ms under PipeWire,
        while the samples' arrival says a few ms after the minute."""
        with self.lock:
            near = [spread for at, spread in self.spreads.items() if abs(at - onset) < 0.001]
        return self.EARLY + (near[0] if near else 0.0)

    def close(self):
        stop(self.recorder)
        for daemon in reversed(self.daemons):
            try:
                os.kill(daemon.pid, signal.SIGCONT)  # a stopped process would not end
            except ProcessLookupError:
                pass
            stop(daemon)
        self.log.close()


class PulseAudio(SoundServer):
    """A PulseAudio daemon with the null sink and its native protocol on a socket."""

    name = "PulseAudio"

    def _start(self):
        socket = os.path.join(self.runtime, "native")
        # -n: none of the desktop's own configuration; as root it warns and runs all the same.
        self._daemon(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                      "--disable-shm=yes", "--log-target=stderr",
                      "--load=module-null-sink sink_name=speaker",
                      f"--load=module-native-protocol-unix socket={socket} auth-anonymous=1"])
        return {"PULSE_SERVER": f"unix:{socket}"}


class PipeWire(SoundServer):
    """PipeWire as Debian 12's desktops run it: the daemon, WirePlumber to link the streams, and
    its PulseAudio service, which the player talks to; a bus of their own, since WirePlumber ends
    without one. The null sink is made through the PulseAudio service and made the default."""

    name = "PipeWire"

    def _start(self):
        bus = os.path.join(self.runtime, "bus")
        self._daemon(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                      f"--address=unix:path={bus}"])
        wait_until("the sound server's bus", lambda: os.path.exists(bus))
        env = dict(self.base, DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus}")
        self._daemon(["pipewire"], env)
        wait_until("PipeWire's socket",
                   lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")))
        self._daemon(["wireplumber"], env)
        self._daemon(["pipewire-pulse"], env)
        # Both ways a client may take to the server: its PulseAudio service, and PipeWire's own.
        return {"PULSE_SERVER": f"unix:{os.path.join(self.runtime, 'pulse', 'native')}",
                "PIPEWIRE_RUNTIME_DIR": self.runtime}

    def _ready(self):
        run(["pactl", "load-module", "module-null-sink", "sink_name=speaker"], env=self.client)
        run(["pactl", "set-default-sink", "speaker"], env=self.client)


SOUND_SERVERS = {"PulseAudio": PulseAudio, "PipeWire": PipeWire}


class SessionBus:
    """A private session bus, as a desktop session has one: the program keeps one window per
    folder through it. Only this harness's programs reach it."""

    def __init__(self, folder):
        self.socket = os.path.join(folder, "session-bus")
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1",
             f"--address=unix:path={self.socket}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
            start_new_session=True, text=True)
        address = self.daemon.stdout.readline().strip()
        if not address:
            raise Failure("the private session bus did not come up")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}

    def names(self, prefix):
        """The names on the bus that begin with `prefix`."""
        out = run(["dbus-send", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                   "org.freedesktop.DBus.ListNames"], env=dict(os.environ, **self.env))
        return sorted(n for n in re.findall(r'string "([^"]+)"', out) if n.startswith(prefix))

    def close(self):
        stop(self.daemon)


# --- the programs --------------------------------------------------------------------------


class AccessibilityBus:
    """A private session bus on which the program's accessibility bridge and the scenario's
    reader (atspi_reader.py, with Debian's python3-pyatspi) meet, as a screen reader meets a
    program on a desktop."""

    READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_reader.py")

    def __init__(self, display_env, runtime):
        # The accessibility bus's socket lives in the runtime folder: a folder of the
        # session's own, or two sessions side by side would share one bus.
        own = dict(display_env, XDG_RUNTIME_DIR=runtime)
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            env=dict(os.environ, **own), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, start_new_session=True)
        address = self.process.stdout.readline().strip()
        if not address:
            stop(self.process)
            raise Failure("the private session bus did not start")
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
        self.reader_env = dict(os.environ, **own, **self.env, **UTF8)
        # The accessibility bus and its registry come up on the first question; the program
        # must find them running when it starts, or it is never listed.
        answer = subprocess.run(["/usr/bin/python3", self.READER, "tree", "-"],
                                env=self.reader_env, capture_output=True, text=True,
                                timeout=3 * WAIT, check=False)
        if "no window named" not in answer.stdout:
            stop(self.process)
            raise Failure("the accessibility bus cannot be read (scripts/deps installs "
                          f"python3-pyatspi and at-spi2-core): {answer.stderr.strip()[-300:]}")

    def tree(self, title):
        """Every control of the window as the reader finds it: dicts of name, role and
        description."""
        out = run(["/usr/bin/python3", self.READER, "tree", title], env=self.reader_env,
                  timeout=3 * WAIT, check=False)
        found = [json.loads(line) for line in out.splitlines() if line.strip()]
        if found and "error" in found[0]:
            raise Failure(f"the accessibility bus: {found[0]['error']}")
        return found

    def watch_names(self, seconds):
        """Starts listening for name changes for `seconds`; returns the listener once it
        listens. Its stdout gives one JSON line per change."""
        listener = subprocess.Popen(["/usr/bin/python3", self.READER, "names", str(seconds)],
                                    env=self.reader_env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True,
                                    start_new_session=True)
        if "ready" not in (listener.stdout.readline() or ""):
            stop(listener)
            raise Failure("the accessibility bus: the listener did not start")
        return listener

    def close(self):
        stop(self.process)


class Backend:
    name = ""
    frame_border = True  # the window's X geometry includes a frame drawn by the program
    # A replaced file is moved aside before the new one takes its name, so that for a moment
    # there is none (Wine's server replaces so, whichever call the program makes).
    replace_leaves_gap = False
    display = None  # a display shared by every scenario of the backend, or none: one each

    def command(self):
        raise NotImplementedError

    def open_display(self, folder):
        """A display of the scenario's own."""
        return Display(folder)

    def env(self):
        return {}

    def path(self, host_path):
        """A host path as the program itself writes it."""
        return host_path

    def prepare(self):
        """Before the backend's first scenario."""

    def finish(self):
        """After its last one."""


class Linux(Backend):
    name = "linux"
    frame_border = False

    def __init__(self, program):
        self.program = program

    def command(self):
        return [self.program]

    def env(self):
        return {"QT_QPA_PLATFORM": "xcb"}


class Wayland(Linux):
    """The Linux program on a headless Wayland compositor of its own, through Qt's Wayland
    platform."""

    name = "wayland"

    def open_display(self, folder):
        return Compositor(folder)

    def env(self):
        return {"QT_QPA_PLATFORM": "wayland"}


class Wine(Backend):
    name = "wine"
    replace_leaves_gap = True

    def __init__(self, program, wine_dir):
        self.program = program
        self.wine_dir = wine_dir

    def command(self):
        return ["wine", self.program]

    def env(self):
        # As scripts/test-win32 runs the program: its prefix, and Japanese (ANSI code page 932).
        return {"WINEPREFIX": os.path.join(self.wine_dir, "prefix"),
                "LOCPATH": os.path.join(self.wine_dir, "locale"), "LC_ALL": "ja_JP.UTF-8",
                "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}

    def path(self, host_path):
        return "Z:" + host_path.replace("/", "\\")

    def attributes(self, host_path, change=None):
        """The file's attribute letters as Windows's own attrib gives them, after `change`
        (such as "+h") when given."""
        env = dict(os.environ, **self.env(), **(self.display.env if self.display else {}))
        if change:
            run(["wine", "cmd", "/c", "attrib", change, self.path(host_path)], env=env,
                timeout=3 * WAIT)
        out = run(["wine", "cmd", "/c", "attrib", self.path(host_path)], env=env,
                  timeout=3 * WAIT)
        return set(out.split(self.path(host_path))[0].split())

    def prepare(self):
        """One display and one Wine server for all the scenarios, which take turns: Wine's own
        background programs, started with the first program, stay on the display they were
        started on."""
        self.folder = tempfile.mkdtemp(prefix="porone-accept-wine.")
        self.display = Display(self.folder)
        env = dict(os.environ, **self.env(), **self.display.env)
        # The server goes to the background holding what it was given: no pipes for it.
        subprocess.run(["wineserver", "-p"], env=env, timeout=30, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, timeout=120,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    def finish(self):
        env = dict(os.environ, **self.env())
        subprocess.run(["wineserver", "-k"], env=env, timeout=30, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if self.display:
            self.display.close()
            shutil.rmtree(self.folder, ignore_errors=True)


# --- one scenario's run --------------------------------------------------------------------


class Session:
    """A scenario's run of the program in a folder of its own: on a display of its own (Linux),
    or on the display that the Wine server's programs share, one scenario after another."""

    def __init__(self, backend, folder, failures, label):
        self.backend = backend
        self.folder = folder
        self.failures = failures
        self.label = label
        self.own_display = backend.display is None
        self.display = backend.open_display(folder) if self.own_display else backend.display
        self.sound_server = None
        self.bus = SessionBus(folder)
        self.a11y = None
        self.process = None
        self.window = None
        self.origin = (0, 0)
        self.started_at = None
        self.home = os.path.join(folder, "home")
        os.makedirs(self.home)
        self.runtime = os.path.join(folder, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.work = os.path.join(folder, "work")
        os.makedirs(self.work)
        self.known = {}  # each file's bytes as last written here or last awaited
        self.figures = []  # what the scenario measured, shown with its result

    # Files of the folder the program runs in.

    def file(self, name):
        return os.path.join(self.work, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)
        self.known[name] = data

    def read(self, name):
        try:
            with open(self.file(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def hour_ini(self, hours, minutes, sound=""):
        self.write("hour.ini", cp932_lines(",".join(hours), ",".join(minutes), sound))

    def expect_file(self, name, expected, timeout=WAIT):
        """Waits until the file is rewritten, then compares it with `expected` byte for byte.

        The program replaces a file whole, so the first change seen is the whole of it; where
        the backend's replace leaves a moment with no file, that moment is no change."""
        before = self.known.get(name)
        seen = [before]

        def rewritten():
            seen[0] = self.read(name)
            gap = seen[0] is None and before is not None and self.backend.replace_leaves_gap
            return (seen[0] != before and not gap) or before == expected

        try:
            wait_until(f"{name} to be written", rewritten, timeout=timeout)
        except Failure:
            pass
        actual = seen[0]
        if actual != expected:
            raise Failure(f"{name} holds {show_bytes(actual)}, expected {show_bytes(expected)}")
        self.known[name] = actual

    def expect_unchanged(self, *names):
        """The files hold what they held when last written here or last awaited."""
        for name in names:
            if self.read(name) != self.known.get(name):
                raise Failure(f"{name} changed to {show_bytes(self.read(name))}, "
                              f"expected {show_bytes(self.known.get(name))}")

    # The program.

    def with_sound_server(self, kind="PulseAudio"):
        """Starts a private sound server of this kind (a key of SOUND_SERVERS) for the program."""
        self.sound_server = SOUND_SERVERS[kind](self.folder)

    def with_accessibility_bus(self):
        self.a11y = AccessibilityBus(self.display.env, self.runtime)

    def wait_recorded(self, real_time):
        """Waits until the recording of the speaker has reached a moment of the real clock."""
        wait_until("the recording to reach the awaited moment",
                   lambda: self.sound_server.recorded_until() >= real_time,
                   timeout=max(WAIT, real_time - time.time() + WAIT))

    def program_env(self):
        """The environment the program is started in: this session's display, home, runtime
        folder, session bus and sound server, and nothing of the caller's that would choose
        another."""
        env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "DISPLAY", "PULSE_SERVER", "PULSE_SINK", "PIPEWIRE_RUNTIME_DIR",
                    "PIPEWIRE_REMOTE", "SDL_AUDIODRIVER", "QT_QPA_PLATFORM"):
            env.pop(key, None)
        # Qt's warnings go to the journal when stderr is not a terminal: here, to program.log.
        env.update(self.display.env, HOME=self.home, XDG_RUNTIME_DIR=self.runtime, TZ="UTC",
                   LC_ALL="C.UTF-8", QT_FORCE_STDERR_LOGGING="1")
        env.update(self.bus.env)
        env.update(self.backend.env())
        if self.sound_server:
            env.update(self.sound_server.env)
        if self.a11y:
            env.update(self.a11y.env)  # its bus in place of the session's plain one
        return env

    def start(self, faketime_offset=None, start_at=None):
        """Starts the program; under a clock `faketime_offset` seconds ahead of the real one,
        and at the wall-clock moment `start_at`, when given."""
        env = self.program_env()
        if faketime_offset is not None:
            env.update(LD_PRELOAD=faketime_library(), FAKETIME=f"{faketime_offset:+d}",
                       FAKETIME_DONT_FAKE_MONOTONIC="1", FAKETIME_NO_CACHE="1")
        if start_at is not None:
            ahead = start_at - time.time()
            if ahead < 0:
                raise Failure(f"the start was due {-ahead:.3f} s ago")
            time.sleep(ahead)  # a wait for a given moment of the clock, not for the program
        self.started_at = time.time()
        # Each start's output follows the last one's in the same log.
        with open(os.path.join(self.folder, "program.log"), "ab") as log:
            self.process = subprocess.Popen(self.backend.command(), cwd=self.work, env=env,
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        self.window = self.wait_window(TITLE, timeout=30 if self.backend.name == "wine" else WAIT)
        x, y, width, height = self.display.geometry(self.window)
        client_w = CLIENT_TWIPS[0] // TWIPS_PER_PIXEL
        client_h = CLIENT_TWIPS[1] // TWIPS_PER_PIXEL
        border = (width - client_w) // 2 if self.backend.frame_border else 0
        caption = height - client_h - border if self.backend.frame_border else 0
        if border < 0 or caption < 0:
            raise Failure(f"the window is {width}x{height}, smaller than its client area")
        self.origin = (x + border, y + caption)

    def stop_program(self):
        stop(self.process)
        self.process = None

    def wait_window(self, name, timeout=WAIT):
        def found():
            if self.process and self.process.poll() is not None:
                raise Failure(f"the program ended (status {self.process.returncode}) "
                              f"while a window named {name} was awaited")
            windows = self.display.windows(f"^{name}$")
            return windows[0] if windows else None

        return wait_until(f"a window named {name}", found, timeout=timeout)

    def wait_gone(self, window, timeout=WAIT):
        wait_until("the window to close", lambda: window not in self.display.visible(),
                   timeout=timeout)

    def new_window(self, before, timeout=WAIT):
        """The first visible window that was not among `before`."""
        def found():
            now = self.display.visible()
            fresh = [w for w in now if w not in before]
            return fresh[0] if fresh else None

        return wait_until("a new window", found, timeout=timeout)

    def visible_windows(self):
        return self.display.visible()

    def popup_after(self, before, timeout=WAIT):
        """The first window shown since `before` (a list of every visible window, named or not,
        from all_windows), such as a drop-down list."""
        def found():
            fresh = [w for w in self.all_windows() if w not in before]
            return fresh[0] if fresh else None

        return wait_until("a drop-down window", found, timeout=timeout)

    def drop_down_height(self, box, open_it):
        """The height in pixels of the drop-down of `box` that `open_it` opens. On X11 it is a
        window of its own; on Wayland a popup, which the compositor does not list: there it is the
        rows of the screen below the box that changed (above it the clock ticks meanwhile)."""
        if not isinstance(self.display, Compositor):
            before = self.all_windows()
            open_it()
            return self.display.geometry(self.popup_after(before))[3]
        width, height = self.display.layout
        bottom = self.point(box, fx=0, fy=0)[1] + PLACES[box].height // TWIPS_PER_PIXEL
        below = (0, bottom, width, height - bottom)
        before = self.display.grab(*below)
        open_it()
        after = self.settled_pixels("a drop-down to be drawn", *below, unlike=before)
        stride = 3 * width
        changed = [y for y in range(height - bottom)
                   if before[y * stride:(y + 1) * stride] != after[y * stride:(y + 1) * stride]]
        return changed[-1] - changed[0] + 1 if changed else 0

    def all_windows(self):
        return self.display.xdotool("search", "--onlyvisible", "--class", ".",
                                    check=False).split()

    def grab(self, control):
        """The pixels of a control's place in the window, once something is drawn there and
        two looks in a row agree (a window is shown before it is painted)."""
        p = PLACES[control]
        x, y = self.point(control, fx=0, fy=0)
        return self.settled_pixels(f"{control} to be drawn", x, y, p.width // TWIPS_PER_PIXEL,
                                   p.height // TWIPS_PER_PIXEL)

    def settled_pixels(self, what, x, y, width, height, unlike=None, every=0.1, timeout=WAIT):
        """The pixels of a part of the screen once they show more than one colour, differ from
        `unlike` and agree in two looks in a row."""
        looks = [None]

        def settled():
            now = self.display.grab(x, y, width, height)
            drawn = len({now[i:i + 3] for i in range(0, len(now), 3)}) > 1
            same, looks[0] = now == looks[0], now
            return drawn and same and now != unlike

        wait_until(what, settled, every=every, timeout=timeout)
        return looks[0]

    # Acting on the window.

    def point(self, control, fx=0.5, fy=0.5, dy_pixels=None):
        p = PLACES[control]
        x = self.origin[0] + round((p.left + p.width * fx) / TWIPS_PER_PIXEL)
        if dy_pixels is None:
            y = self.origin[1] + round((p.top + p.height * fy) / TWIPS_PER_PIXEL)
        else:
            y = self.origin[1] + round(p.top / TWIPS_PER_PIXEL) + dy_pixels
        return x, y

    def click(self, control, **where):
        x, y = self.point(control, **where)
        self.display.click_at(x, y)

    def click_list_row(self, row=0):
        """The list's first row: a few pixels below its top edge, whatever the row height."""
        if row != 0:
            raise ValueError("only the first row has a place that does not depend on the font")
        self.click("on_List", fx=0.3, dy_pixels=9)

    def key(self, *keys):
        self.display.press(*keys)

    def type(self, text):
        unbound = {c for c in text if ord(c) > 0x7E and c not in BOUND_CHARACTERS}
        if unbound:
            raise RuntimeError(f"add {''.join(sorted(unbound))} to BOUND_CHARACTERS")
        self.display.type_text(text)

    def type_into(self, box, text):
        """Clicks into a box's text field, clears it with the keys a user would, and types."""
        self.click(box, fx=0.3)
        self.key("End", "shift+Home", "BackSpace")
        self.type(text)

    def register(self, hour, minute):
        """Types the two boxes and presses 登録."""
        self.type_into("Combo1", hour)
        self.type_into("on_time", minute)
        self.click("save")

    def focus(self, window):
        """Gives a box of the program the keyboard, as a desktop does for a window that opens."""
        self.display.focus_window(window)

    def untick(self, *days):
        for day in days:
            self.click(CHECK_OF_DAY[day])

    def dismiss_notice(self):
        """Waits for the notice box, presses Return in it and waits for it to go."""
        notice = self.wait_window(NOTICE_TITLE)
        self.focus(notice)
        self.key("Return")
        self.wait_gone(notice)

    def press_end(self):
        self.click("Command1")
        try:
            self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after END") from None

    # Afterwards.

    def fail_picture(self):
        os.makedirs(self.failures, exist_ok=True)
        path = os.path.join(self.failures, f"{self.label}.png")
        self.display.screenshot(path)
        saved = os.path.join(self.failures, self.label)
        shutil.rmtree(saved, ignore_errors=True)
        shutil.copytree(self.work, saved, symlinks=True)
        for log in ("program.log", "sound-server.log", "recorder.log"):
            if os.path.exists(os.path.join(self.folder, log)):
                shutil.copy(os.path.join(self.folder, log), saved)
        return path

    def close(self):
        stop(self.process)
        self.bus.close()
        if self.sound_server:
            self.sound_server.close()
        if self.a11y:
            self.a11y.close()
        if self.own_display:
            self.display.close()


def sink_recorder():
    """The build's porone_sink_recorder, a tool of the build machine built with the program, or
    the one PORONE_SINK_RECORDER names."""
    return build_tool("porone_sink_recorder", os.environ.get("PORONE_SINK_RECORDER", ""))


def build_tool(name, given=""):
    """A tool of the build machine built with the program (build-ci/tools/), or `given`."""
    candidates = [os.path.join(ROOT, build, "tools", name) for build in ("build-ci", "build")]
    for candidate in [given] + candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure(f"{name} is not built (build-ci/tools/); build the program first")


def faketime_library():
    for candidate in ("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                      "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1",
                      "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1"):
        if os.path.exists(candidate):
            return candidate
    raise Failure("libfaketime is not installed (Debian package libfaketime)")


# --- the table of scenarios ----------------------------------------------------------------


@dataclasses.dataclass
class Scenario:
    name: str
    catches: str
    body: object
    backends: tuple


SCENARIOS = []


def scenario(name, catches, backends=("linux", "wayland", "wine")):
    """Declares a scenario: `catches` names the fault it would catch."""
    def declare(body):
        SCENARIOS.append(Scenario(name, catches, body, tuple(backends)))
        return body

    return declare


def scenario_table(rows, name, catches, backends=("linux", "wayland", "wine")):
    """One scenario per row: `name` and `catches` are formatted with the row's fields."""
    def declare(body):
        for row in rows:
            fields = dataclasses.asdict(row) if dataclasses.is_dataclass(row) else dict(row)
            SCENARIOS.append(Scenario(name.format(**fields), catches.format(**fields),
                                      lambda s, row=row: body(s, row), tuple(backends)))
        return body

    return declare


def run_one(item, backend, failures):
    label = f"{backend.name}-{re.sub(r'[^A-Za-z0-9]+', '-', item.name).strip('-')}"
    folder = tempfile.mkdtemp(prefix="porone-accept.")
    began = time.monotonic()
    session = None
    try:
        session = Session(backend, folder, failures, label)
        item.body(session)
        return True, f"{time.monotonic() - began:.1f} s", "; ".join(session.figures) or None
    except Exception as error:  # a fault of the harness fails the scenario too, with a picture
        what = str(error) if isinstance(error, Failure) else traceback.format_exc().strip()
        picture = session.fail_picture() if session else None
        return False, f"{time.monotonic() - began:.1f} s", f"{what} (picture: {picture})"
    finally:
        if session:
            session.close()
        shutil.rmtree(folder, ignore_errors=True)
