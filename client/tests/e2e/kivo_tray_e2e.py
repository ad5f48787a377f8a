#!/usr/bin/env python3
"""Kivo end to end on a real X server.

Starts the local service with the demo account, a private X server (Xvfb), a notification
area (trayer) and a private session bus with an unlocked keyring, then the real Kivo binary
on the xcb platform, in a private home. Signs in through the login dialog with the keyboard
as a user would (xdotool), then checks that the main window is mapped and painted, that
Kivo's icon is docked in the notification area, that the log shows every workspace loaded,
that closing the window sends it to the tray and a click on the icon brings it back, and that
"退出" in the icon's menu ends Kivo with status 0. Every process it starts is stopped on the
way out, and dies with the script if the script is killed. A failed run keeps its folder with
the logs and a screenshot (failure.png).

Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
TITLE = "Kivo云空间"
DEMO_USER = "demo"
DEMO_PASSWORD = "kivo-demo"
DEMO_WORKSPACES = 3  # the demo seed makes three workspaces
KEYRING_PASSWORD = "kivo-e2e"

STEP_TIMEOUT = 20.0  # seconds for any one awaited condition

TOOLS = ["Xvfb", "trayer", "xdotool", "xwd", "dbus-daemon", "dbus-send", "gnome-keyring-daemon"]


class Failure(Exception):
    pass


def log(text):
    print(f"[{time.monotonic() - START:6.2f}s] {text}", flush=True)


START = time.monotonic()


def wait_for(what, condition, timeout=STEP_TIMEOUT):
    """Polls `condition` until it returns something true; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f}s waiting for {what}")
        time.sleep(0.05)


# ---- child processes -----------------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A child must not outlive this script, even when ctest kills it on a timeout.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class Children:
    """The processes this script started, stopped in reverse order."""

    def __init__(self):
        self.procs = []

    def start(self, name, argv, log_path=None, **kwargs):
        """Starts `argv`; its stderr (and stdout unless piped) goes to `log_path`."""
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        log_file = open(log_path, "wb") if log_path else subprocess.DEVNULL
        kwargs.setdefault("stdout", log_file)
        kwargs.setdefault("stderr", log_file)
        try:
            proc = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kwargs)
        finally:
            if log_path:
                log_file.close()
        self.procs.append((name, proc))
        return proc

    def stop_all(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is not None:
                continue
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                log(f"{name} ignored SIGTERM; killing it")
                proc.kill()
                proc.wait()
        self.procs.clear()


def read_line(stream, what, timeout=STEP_TIMEOUT):
    """One line from a child's pipe, within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"timed out waiting for {what}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 1)
            if not chunk:
                raise Failure(f"{what}: the process closed its output ({data!r})")
            data += chunk
    return data.decode().strip()


# ---- the X server, through Xlib --------------------------------------------------------------


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
        ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
IS_VIEWABLE = 2
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@_X_ERROR_HANDLER
def _ignore_x_error(_display, _event):
    # Windows come and go while we look at them (BadWindow): such a window is simply absent.
    return 0


class X:
    """The windows of one display, looked at through Xlib (and closed as a desktop would)."""

    def __init__(self, display):
        name = ctypes.util.find_library("X11")
        if not name:
            raise Failure("libX11 not found")
        x = ctypes.CDLL(name)
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 4
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong] + [ctypes.c_void_p] * 5
        x.XGetInputFocus.argtypes = [ctypes.c_void_p] * 3
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        self.x = x
        x.XSetErrorHandler(_ignore_x_error)
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise Failure(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def atom(self, name):
        return self.x.XInternAtom(self.dpy, name.encode(), 0)

    def selection_owner(self, name):
        self.x.XSync(self.dpy, 0)
        return self.x.XGetSelectionOwner(self.dpy, self.atom(name))

    def children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(count)):
            return []
        result = [kids[i] for i in range(count.value)]
        if kids:
            self.x.XFree(kids)
        return result

    def descendants(self, window):
        found = []
        for child in self.children(window):
            found.append(child)
            found.extend(self.descendants(child))
        return found

    def attributes(self, window):
        attrs = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return None
        return attrs

    def managed(self, window):
        """Whether the window is one a window manager would manage (not override-redirect)."""
        attrs = self.attributes(window)
        return attrs is not None and not attrs.override_redirect

    def viewable(self, window):
        attrs = self.attributes(window)
        return attrs is not None and attrs.map_state == IS_VIEWABLE

    def prop(self, window, name):
        """The raw bytes of a property (items of 32 bits come back as C longs)."""
        actual_type, fmt = ctypes.c_ulong(), ctypes.c_int()
        nitems, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        status = self.x.XGetWindowProperty(
            self.dpy, window, self.atom(name), 0, 1 << 16, 0, 0, ctypes.byref(actual_type),
            ctypes.byref(fmt), ctypes.byref(nitems), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data:
            return None, 0
        unit = {8: 1, 16: ctypes.sizeof(ctypes.c_short), 32: ctypes.sizeof(ctypes.c_long)}
        raw = ctypes.string_at(data, nitems.value * unit.get(fmt.value, 1))
        self.x.XFree(data)
        return raw, fmt.value

    def name(self, window):
        raw, _ = self.prop(window, "_NET_WM_NAME")
        if raw is None:
            raw, _ = self.prop(window, "WM_NAME")
        return raw.decode("utf-8", "replace") if raw is not None else ""

    def wm_class(self, window):
        raw, _ = self.prop(window, "WM_CLASS")
        return [part.decode("utf-8", "replace") for part in raw.split(b"\0") if part] if raw else []

    def pid(self, window):
        raw, fmt = self.prop(window, "_NET_WM_PID")
        if raw is None or fmt != 32:
            return None
        return ctypes.c_long.from_buffer_copy(raw[: ctypes.sizeof(ctypes.c_long)]).value

    def windows_of(self, pid):
        return [w for w in self.descendants(self.root) if self.pid(w) == pid]

    def request_close(self, window):
        """What a desktop's close command sends: WM_DELETE_WINDOW through WM_PROTOCOLS."""
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.l[0] = self.atom("WM_DELETE_WINDOW")
        if not self.x.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event)):
            raise Failure("XSendEvent failed")
        self.x.XSync(self.dpy, 0)

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value


def read_xwd(path):
    """(width, height, rows of RGB bytes) of a 24/32-bit TrueColor XWD dump (what Xvfb gives)."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bpp, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask, ncolors = header[14], header[15], header[16], header[19]
    if bpp not in (24, 32):
        raise Failure(f"screen dump with {bpp} bits per pixel")
    step = bpp // 8
    pixels = data[header_size + 12 * ncolors:]

    def byte_index(mask):
        shift = (mask & -mask).bit_length() - 1
        return shift // 8 if byte_order == 0 else step - 1 - shift // 8

    r, g, b = byte_index(red_mask), byte_index(green_mask), byte_index(blue_mask)
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line: y * bytes_per_line + step * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[r::step], line[g::step], line[b::step]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows), 6)))
        f.write(chunk(b"IEND", b""))


# ---- the run ---------------------------------------------------------------------------------


class Run:
    def __init__(self, args):
        self.args = args
        self.children = Children()
        self.work = tempfile.mkdtemp(prefix="kivo-e2e-")
        os.chmod(self.work, 0o700)
        self.x = None
        self.display = None
        self.env = {}

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def private_folders(self):
        for sub in ["home", "runtime", "data", "config", "cache", "state", "service"]:
            os.makedirs(self.path(sub), mode=0o700)
        base = {k: v for k, v in os.environ.items()
                if not k.startswith(("KIVO_", "DBUS_", "XDG_", "WAYLAND_", "QT_"))
                and k not in ("DISPLAY", "XAUTHORITY", "SESSION_MANAGER")}
        base.update(HOME=self.path("home"), XDG_RUNTIME_DIR=self.path("runtime"),
                    XDG_DATA_HOME=self.path("data"), XDG_CONFIG_HOME=self.path("config"),
                    XDG_CACHE_HOME=self.path("cache"), XDG_STATE_HOME=self.path("state"),
                    LC_ALL="C.UTF-8")
        self.env = base

    def start_service(self):
        proc = self.children.start(
            "kivo-devservice",
            [self.args.devservice, "--seed", "demo", "--listen", "127.0.0.1:0", "--data",
             self.path("service"), "--stop-on-stdin-eof"],
            log_path=self.path("devservice.log"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=self.env)
        line = read_line(proc.stdout, "the service's listening line")
        prefix = "listening on https://"
        if not line.startswith(prefix) or " ca=" not in line:
            raise Failure(f"unexpected first line of the service: {line!r}")
        host, ca = line[len(prefix):].split(" ca=", 1)
        log(f"service on {host}")
        return host, ca

    def start_session_bus(self):
        # A bus with no service files: nothing is started behind the test's back (the
        # accessibility bus, a prompting keyring); the keyring below is started by hand.
        config = self.path("bus.conf")
        with open(config, "w") as f:
            f.write(f"""<busconfig>
  <type>session</type>
  <listen>unix:path={self.path("runtime", "bus")}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        proc = self.children.start(
            "dbus-daemon", ["dbus-daemon", "--config-file=" + config, "--nofork",
                            "--print-address=1"],
            log_path=self.path("dbus.log"), stdout=subprocess.PIPE, env=self.env)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(proc.stdout, "the bus address")

        keyring = self.children.start(
            "gnome-keyring-daemon",
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            log_path=self.path("keyring.log"), stdin=subprocess.PIPE, env=self.env)
        keyring.stdin.write(KEYRING_PASSWORD.encode())
        keyring.stdin.close()

        def secrets_owned():
            out = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"],
                env=self.env, capture_output=True, text=True)
            return "boolean true" in out.stdout

        wait_for("the keyring on the session bus", secrets_owned)

    def start_x(self):
        read_fd, write_fd = os.pipe()
        self.children.start(
            "Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                     "-nolisten", "tcp", "-noreset"],
            log_path=self.path("xvfb.log"), pass_fds=(write_fd,), env=self.env)
        os.close(write_fd)
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            number = read_line(pipe, "Xvfb's display number")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display
        self.x = X(self.display)
        log(f"Xvfb on {self.display}")

    def start_tray(self):
        self.tray = self.children.start(
            "trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                       "request", "--height", "32", "--iconspacing", "4"],
            log_path=self.path("trayer.log"), env=self.env)
        # Kivo asks once, when its main window starts, whether there is a notification area.
        wait_for("the notification area (_NET_SYSTEM_TRAY_S0)",
                 lambda: self.x.selection_owner("_NET_SYSTEM_TRAY_S0"))

    def tray_windows(self):
        """The tray host's top-level windows and all their descendants."""
        found = []
        for top in self.x.children(self.x.root):
            if "trayer" in [c.lower() for c in self.x.wm_class(top)] or \
                    self.x.pid(top) == self.tray.pid:
                found.append(top)
                found.extend(self.x.descendants(top))
        return found

    def start_kivo(self, host, ca):
        env = dict(self.env, QT_QPA_PLATFORM="xcb", KIVO_ACCOUNT_HOST=host, KIVO_API_HOST=host,
                   KIVO_CA_BUNDLE=ca)
        self.kivo = self.children.start(
            "Kivo", [self.args.kivo], log_path=self.path("kivo.out"), env=env,
            cwd=self.path("home"))
        self.kivo_log = self.path("state", "Kivo", "Kivo.log")

    def kivo_alive(self):
        code = self.kivo.poll()
        if code is not None:
            raise Failure(f"Kivo ended early with status {code}")

    def titled_windows(self):
        self.kivo_alive()
        return [w for w in self.x.windows_of(self.kivo.pid)
                if self.x.name(w) == TITLE and self.x.viewable(w)]

    def xdotool(self, *argv):
        subprocess.run(["xdotool", *argv], env=self.env, check=True, timeout=STEP_TIMEOUT)

    def sign_in(self):
        login = wait_for(f'the login dialog "{TITLE}"', self.titled_windows)
        if len(login) != 1:
            raise Failure(f"{len(login)} windows named {TITLE} before signing in")
        self.login = login[0]
        log(f"login dialog 0x{self.login:x}")
        # No window manager: give the dialog the keyboard as a click-to-focus desktop would.
        self.xdotool("windowfocus", "--sync", str(self.login))
        wait_for("the keyboard focus on the login dialog", lambda: self.x.focus() == self.login)
        # The caret starts in the user name field (a fresh home has no saved login): type the
        # name over anything there, Tab to the password, Enter signs in.
        self.xdotool("key", "--clearmodifiers", "ctrl+a")
        self.xdotool("type", "--delay", "10", DEMO_USER)
        self.xdotool("key", "Tab")
        self.xdotool("type", "--delay", "10", DEMO_PASSWORD)
        self.xdotool("key", "Return")

    def main_window(self):
        # The tray icon's window carries the same title and starts as an override-redirect
        # top-level window until the tray host takes it in; the main window is a managed one.
        def shown():
            top = set(self.x.children(self.x.root))
            windows = [w for w in self.titled_windows()
                       if w != self.login and w in top and self.x.managed(w)]
            return windows if windows and not self.x.viewable(self.login) else None

        main = wait_for(f'the main window "{TITLE}" after signing in', shown)
        self.main = main[0]
        attrs = self.x.attributes(self.main)
        log(f"main window 0x{self.main:x} {attrs.width}x{attrs.height}")
        wait_for("the main window to paint itself", self.painted)

    def docked_icon(self):
        def icon():
            ours = set(self.x.windows_of(self.kivo.pid))
            return [w for w in self.tray_windows() if w in ours and self.x.viewable(w)]

        docked = wait_for("Kivo's icon docked in the notification area", icon)
        self.icon = docked[0]
        attrs = self.x.attributes(self.icon)
        log(f"tray icon 0x{self.icon:x} {attrs.width}x{attrs.height}")
        if attrs.width < 8 or attrs.height < 8:
            raise Failure(f"the tray icon is {attrs.width}x{attrs.height}")

    def dump_window(self, window):
        """(width, height, RGB rows) of what the window shows now."""
        xwd = self.path("window.xwd")
        subprocess.run(["xwd", "-id", str(window), "-silent", "-display", self.display, "-out",
                        xwd], check=True, timeout=STEP_TIMEOUT)
        try:
            return read_xwd(xwd)
        finally:
            os.remove(xwd)

    def painted(self):
        """The main window shows more than a blank area (a window that never painted is one
        colour, black under Xvfb)."""
        _, _, rows = self.dump_window(self.main)
        colours = set()
        for row in rows[::8]:
            colours.update(row[i:i + 3] for i in range(0, len(row), 24))
        return len(colours) >= 16

    def screenshot(self, png):
        write_png(png, *self.dump_window(self.x.root))
        log(f"screenshot {png}")

    def hide_and_restore(self):
        """Closing the window sends it to the tray; a left click on the icon brings it back."""
        self.x.request_close(self.main)
        wait_for("the main window to leave the screen", lambda: not self.x.viewable(self.main))
        self.kivo_alive()
        attrs = self.x.attributes(self.icon)
        self.xdotool("mousemove", "--window", str(self.icon), str(attrs.width // 2),
                     str(attrs.height // 2), "click", "1")
        wait_for("the main window back from the tray", lambda: self.x.viewable(self.main))
        log("hidden to the tray and shown again")

    def popups(self):
        """Kivo's viewable override-redirect windows outside the tray: its popup menus."""
        self.kivo_alive()
        docked = set(self.tray_windows())
        result = []
        for w in self.x.windows_of(self.kivo.pid):
            attrs = self.x.attributes(w)
            if (attrs is not None and attrs.map_state == IS_VIEWABLE and attrs.override_redirect
                    and w not in docked):
                result.append(w)
        return result

    def quit_from_tray(self):
        if self.popups():
            raise Failure("a popup of Kivo is open before the tray icon is clicked")
        attrs = self.x.attributes(self.icon)
        self.xdotool("mousemove", "--window", str(self.icon), str(attrs.width // 2),
                     str(attrs.height // 2), "click", "3")
        menu = wait_for("the tray icon's menu", self.popups)[0]
        attrs = self.x.attributes(menu)
        log(f"tray menu 0x{menu:x} {attrs.width}x{attrs.height}")
        if self.args.screenshot:
            self.screenshot(os.path.splitext(self.args.screenshot)[0] + "-menu.png")
        # The menu has "设置" then "退出": Up from no selection picks the last item.
        self.xdotool("key", "Up", "Return")
        try:
            code = self.kivo.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("Kivo did not end after 退出 in the tray menu") from None
        if code != 0:
            raise Failure(f"Kivo ended with status {code} after 退出")
        log("Kivo ended through 退出")

    def log_text(self):
        try:
            with open(self.kivo_log, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def workspaces_loaded(self):
        """Waits until Kivo's log shows the sign-in and the root of every demo workspace."""

        def loaded():
            self.kivo_alive()
            text = self.log_text()
            return (all(line in text for line in ("用户登陆", "登陆成功", "获取工作空间")) and
                    text.count("发送消息，添加根节点") >= DEMO_WORKSPACES)

        wait_for(f"Kivo.log to show the {DEMO_WORKSPACES} workspaces loaded", loaded)
        log(f"Kivo.log shows the {DEMO_WORKSPACES} workspaces loaded")

    def check_log(self):
        text = self.log_text()
        roots = text.count("发送消息，添加根节点")
        if roots != DEMO_WORKSPACES:
            raise Failure(f"Kivo.log shows {roots} workspace roots, expected {DEMO_WORKSPACES}")
        if "返回失败" in text:
            raise Failure("Kivo.log reports a failed request")

    def run(self):
        self.private_folders()
        host, ca = self.start_service()
        self.start_session_bus()
        self.start_x()
        self.start_tray()
        self.start_kivo(host, ca)
        self.sign_in()
        self.main_window()
        self.docked_icon()
        self.workspaces_loaded()
        if self.args.screenshot:
            self.screenshot(self.args.screenshot)
        self.hide_and_restore()
        self.quit_from_tray()
        self.check_log()

    def dump(self):
        """What a failed run leaves for a look."""
        if self.x and self.display:
            try:
                self.screenshot(self.path("failure.png"))
            except Exception as error:  # noqa: BLE001 - best effort on the way out
                log(f"no screenshot: {error}")
        for name in ["kivo.out", "state/Kivo/Kivo.log", "devservice.log", "trayer.log",
                     "keyring.log", "xvfb.log"]:
            path = self.path(name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    tail = f.read()[-3000:].decode("utf-8", "replace")
                print(f"---- {name} (end) ----\n{tail}", flush=True)

    def cleanup(self, keep):
        if self.x:
            self.x.close()
        self.children.stop_all()
        if keep:
            log(f"kept {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kivo", required=True, help="the Kivo program")
    parser.add_argument("--devservice", required=True, help="the kivo-devservice program")
    parser.add_argument("--screenshot", help="PNG of the screen with the main window and tray")
    args = parser.parse_args()
    args.kivo = os.path.abspath(args.kivo)
    args.devservice = os.path.abspath(args.devservice)

    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing or not ctypes.util.find_library("X11"):
        print(f"SKIP: missing {' '.join(missing) or 'libX11'}", flush=True)
        return SKIP

    # ctest and a user's ^C end the run through the same clean-up as a failure.
    def stop(signum, _frame):
        raise Failure(f"stopped by signal {signum}")

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    run = Run(args)
    failed = True
    try:
        run.run()
        failed = False
    except Exception as error:  # noqa: BLE001 - any fault ends the run alike
        print(f"FAILED: {error}", flush=True)
        run.dump()
    finally:
        run.cleanup(keep=failed or os.environ.get("KIVO_KEEP_E2E") == "1")
    if failed:
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
