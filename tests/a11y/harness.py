#!/usr/bin/python3
"""What a screen reader is told of Leafwright, read the way one reads it: through AT-SPI.

    harness.py BUILD_DIR CASE     runs tests/a11y/cases/CASE.py and exits 1 listing each fault

A case starts the application on the screen it is about (a fresh library, the books and
settings it asks for, the application's own actions, presses of buttons through AT-SPI) and
may check what it expects there; at its end the harness walks the whole accessible tree of
every window the application has open and reports each interactive element without a name:
buttons, toggles, switches, sliders, entries, tabs, links, menu items, standalone images.

The run has a session bus and a runtime folder of its own, on which the accessibility bus
starts. That bus and its registry never learn of the test display (DISPLAY is withheld from
the bus, as scripts/test.sh does for its own), so that no other test's process finds and
talks to it; the application gets the display, and accessibility switched on, alone.
"""
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

APP_ID = "org.leafwright.Leafwright"
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))


def in_own_bus():
    """Re-runs this script inside a session bus of its own unless it is already there."""
    if os.environ.get("LW_A11Y_OWN_BUS") == "1":
        return
    # A runtime folder of its own too: the accessibility bus puts its socket at a fixed place
    # in it, where the test run's own accessibility bus (which a web engine's process may
    # start) would otherwise meet it and one would take the other's socket away.
    runtime = tempfile.mkdtemp(prefix="leafwright-a11y-run-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, LW_A11Y_OWN_BUS="1", LW_A11Y_DISPLAY=os.environ.get("DISPLAY", ""),
               XDG_RUNTIME_DIR=runtime)
    env.pop("DISPLAY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    try:
        status = subprocess.call(["dbus-run-session", "--", sys.executable] + sys.argv, env=env)
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
    sys.exit(status)


in_own_bus()

import pyatspi  # noqa: E402  (only inside the run's own bus: it connects on import)

# The roles a person acts on, which must carry a name of their own.
INTERACTIVE_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
    pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_LINK,
}
SWITCH_ROLE = getattr(pyatspi, "ROLE_SWITCH", None)
if SWITCH_ROLE is not None:
    INTERACTIVE_ROLES.add(SWITCH_ROLE)
# The roles whose name an image inside them stands for.
NAMING_ROLES = INTERACTIVE_ROLES | {pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL}
# GTK names an element it has no name for after its type ("GtkImage", "gtkmm__GtkEntry"):
# for a listener that is no name.
TYPE_NAME = re.compile(r"^(gtkmm__)?(Gtk|Adw|Gdk|WebKit)[A-Za-z]*$")


def has_name(node):
    name = (node.name or "").strip()
    return bool(name) and not TYPE_NAME.match(name)


def describe(node):
    """The element and where it is: its role, name and tooltip, the named elements above it and
    the roles of its nearest parents."""
    named, roles = [], []
    parent = node.parent
    while parent is not None and parent.getRole() != pyatspi.ROLE_APPLICATION:
        if has_name(parent):
            named.append(f"{parent.getRoleName()} '{parent.name}'")
        if len(roles) < 3:
            roles.append(parent.getRoleName())
        parent = parent.parent
    tooltip = f" (tooltip {node.description!r})" if node.description else ""
    where = " in " + " < ".join(named) if named else ""
    return f"{node.getRoleName()} named {node.name!r}{tooltip}{where}, under {' < '.join(roles)}"


class XTestKeys:
    """Real key presses through the X server's XTEST, as the C++ tests send them: the
    application's window (found by its _NET_WM_PID) is moved clear of the corner where other
    tests' windows open, raised, and given the input focus first."""

    def __init__(self, display):
        import ctypes
        c = ctypes
        self.c = c
        self.x11 = c.CDLL("libX11.so.6")
        self.xtst = c.CDLL("libXtst.so.6")
        x = self.x11
        x.XOpenDisplay.restype = c.c_void_p
        x.XOpenDisplay.argtypes = [c.c_char_p]
        x.XDefaultRootWindow.restype = c.c_ulong
        x.XDefaultRootWindow.argtypes = [c.c_void_p]
        x.XInternAtom.restype = c.c_ulong
        x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
        x.XQueryTree.argtypes = [c.c_void_p, c.c_ulong, c.POINTER(c.c_ulong), c.POINTER(c.c_ulong),
                                 c.POINTER(c.POINTER(c.c_ulong)), c.POINTER(c.c_uint)]
        x.XGetWindowProperty.argtypes = [c.c_void_p, c.c_ulong, c.c_ulong, c.c_long, c.c_long, c.c_int, c.c_ulong,
                                         c.POINTER(c.c_ulong), c.POINTER(c.c_int), c.POINTER(c.c_ulong),
                                         c.POINTER(c.c_ulong), c.POINTER(c.POINTER(c.c_ubyte))]
        x.XFree.argtypes = [c.c_void_p]
        x.XMoveWindow.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_int]
        x.XRaiseWindow.argtypes = [c.c_void_p, c.c_ulong]
        x.XSetInputFocus.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_ulong]
        x.XStringToKeysym.restype = c.c_ulong
        x.XStringToKeysym.argtypes = [c.c_char_p]
        x.XKeysymToKeycode.restype = c.c_ubyte
        x.XKeysymToKeycode.argtypes = [c.c_void_p, c.c_ulong]
        x.XSync.argtypes = [c.c_void_p, c.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [c.c_void_p, c.c_uint, c.c_int, c.c_ulong]
        # Other tests' windows come and go while the tree is read: an error about one that has
        # just gone must not end this process, as Xlib's own handler would.
        self.on_error = c.CFUNCTYPE(c.c_int, c.c_void_p, c.c_void_p)(lambda display, event: 0)
        x.XSetErrorHandler.argtypes = [c.c_void_p]
        x.XSetErrorHandler(c.cast(self.on_error, c.c_void_p))
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise Failure(f"cannot open the display {display!r} for key presses")
        self.moved = set()

    def window_of(self, pid):
        c, x = self.c, self.x11
        atom = x.XInternAtom(self.display, b"_NET_WM_PID", 0)
        root, parent, children, count = c.c_ulong(), c.c_ulong(), c.POINTER(c.c_ulong)(), c.c_uint()
        x.XQueryTree(self.display, x.XDefaultRootWindow(self.display), c.byref(root), c.byref(parent),
                     c.byref(children), c.byref(count))
        found = 0
        for i in range(count.value):
            kind, size, items, left = c.c_ulong(), c.c_int(), c.c_ulong(), c.c_ulong()
            data = c.POINTER(c.c_ubyte)()
            if x.XGetWindowProperty(self.display, children[i], atom, 0, 1, 0, 6, c.byref(kind), c.byref(size),
                                    c.byref(items), c.byref(left), c.byref(data)) == 0 and data:
                if items.value == 1 and c.cast(data, c.POINTER(c.c_ulong))[0] == pid:
                    found = children[i]
                x.XFree(data)
        if children:
            x.XFree(children)
        return found

    def press(self, pid, keysym):
        x = self.x11
        window = self.window_of(pid)
        if not window:
            raise Failure(f"no window of process {pid} on the display")
        if window not in self.moved:
            x.XMoveWindow(self.display, window, 600, 200)
            self.moved.add(window)
        x.XRaiseWindow(self.display, window)
        x.XSetInputFocus(self.display, window, 2, 0)
        code = x.XKeysymToKeycode(self.display, x.XStringToKeysym(keysym.encode()))
        if not code:
            raise Failure(f"no key for {keysym!r}")
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        x.XSync(self.display, 0)


class Failure(Exception):
    pass


def ends_with_harness():
    """In a child before it runs: the child is ended when the harness ends, however it ends, so
    that nothing of a case outlives it and holds the test run's output open."""
    import ctypes
    ctypes.CDLL("libc.so.6").prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


class Session:
    """One application under test, on a library of its own."""

    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.tool_path = os.path.join(self.build_dir, "leafwright-tool")
        self.home = tempfile.mkdtemp(prefix="leafwright-a11y-")
        self.env = dict(os.environ, LEAFWRIGHT_HOME=self.home, DISPLAY=os.environ.get("LW_A11Y_DISPLAY", ""))
        for name in ("GTK_A11Y", "NO_AT_BRIDGE", "LW_A11Y_OWN_BUS", "LW_A11Y_DISPLAY"):
            self.env.pop(name, None)
        self.process = None
        self.server = None
        self.faults = []
        # Nothing of the run reaches beyond this machine: the catalog is a closed local port
        # unless a case serves one, and nothing synchronises by itself.
        self.setting("leafwrightCommonBookStoreUrl", "http://127.0.0.1:9/catalog")
        self.setting("leafwrightCommonAutoSync", "false")

    # ---- The library and the application -------------------------------------------------
    def tool(self, *args):
        result = subprocess.run([self.tool_path, *args], env=self.env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise Failure(f"leafwright-tool {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def setting(self, key, value):
        self.tool("settings", "set", key, value)

    def import_book(self, fixture):
        """Imports tests/fixtures/FIXTURE; the book's id."""
        out = self.tool("import", os.path.join(SOURCE_DIR, "tests", "fixtures", fixture))
        return out.split("\t", 1)[0].strip()

    def serve_catalog(self, fixtures):
        """Serves a catalog of the fixture books on a free local port; its home URL."""
        folder = os.path.join(self.home, "served")
        os.makedirs(folder, exist_ok=True)
        for fixture in fixtures:
            shutil.copy(os.path.join(SOURCE_DIR, "tests", "fixtures", fixture), folder)
        self.server = subprocess.Popen([self.tool_path, "serve-catalog", folder, "--port", "0"], env=self.env,
                                       stdout=subprocess.PIPE, text=True, preexec_fn=ends_with_harness)
        line = self.server.stdout.readline().strip()
        if not line.startswith("http://127.0.0.1:"):
            raise Failure(f"serve-catalog did not start: {line!r}")
        return line

    def start(self, *args):
        """Starts the application with its command line args; its accessible application."""
        self.process = subprocess.Popen([os.path.join(self.build_dir, "leafwright"), *args], env=self.env,
                                        preexec_fn=ends_with_harness)
        self.app = self.wait_for_value(self._application, f"the application ({' '.join(args)}) on the AT-SPI bus")
        self.wait_for(lambda: self.find(role=pyatspi.ROLE_FRAME), "the window")
        return self.app

    def _application(self):
        if self.process.poll() is not None:
            raise Failure(f"the application exited with {self.process.returncode}")
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None

    def action(self, name, parameter=None):
        """Activates one of the application's actions from outside, as gapplication does."""
        args = ["gapplication", "action", APP_ID, name] + ([parameter] if parameter is not None else [])
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {result.stderr.strip()}")

    def stop(self):
        for process in (self.process, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    # ---- The accessible tree ---------------------------------------------------------------
    def windows(self):
        self.app.clear_cache()
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def nodes(self, root=None):
        """Every element under root (default: every window of the application), depth first."""
        roots = [root] if root is not None else self.windows()
        stack = list(reversed([r for r in roots if r is not None]))
        while stack:
            node = stack.pop()
            yield node
            children = []
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    children.append(child)
            stack.extend(reversed(children))

    def find(self, role=None, name=None, root=None, where=None):
        """The first element of role whose name is name (or matches the compiled pattern name)."""
        for node in self.nodes(root):
            try:
                if role is not None and node.getRole() != role:
                    continue
                if name is not None:
                    text = node.name or ""
                    if not (name.search(text) if hasattr(name, "search") else text == name):
                        continue
                if where is not None and not where(node):
                    continue
                return node
            except Exception:
                continue
        return None

    def item_holding(self, name, role=pyatspi.ROLE_LIST_ITEM):
        """The element of role (a list's row) that is or holds an element whose name matches the
        compiled pattern name (a label, or a row's painted part)."""
        node = self.find(name=name)
        while node is not None and node.getRole() != role:
            node = node.parent
        return node

    def find_all(self, role=None, root=None):
        return [node for node in self.nodes(root) if role is None or node.getRole() == role]

    def wait_for_value(self, probe, what, seconds=60):
        deadline = time.monotonic() + seconds
        while True:
            value = probe()
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure(f"gave up waiting for {what}")
            time.sleep(0.1)

    def wait_for(self, probe, what, seconds=60):
        return self.wait_for_value(probe, what, seconds)

    def press(self, name, role=pyatspi.ROLE_PUSH_BUTTON, root=None):
        """Presses the named button through its accessible action, as a screen reader user does."""
        button = self.wait_for(lambda: self.find(role=role, name=name, root=root), f"a {role} named {name!r}")
        button.queryAction().doAction(0)
        return button

    def key(self, keysym):
        """Presses and releases a key (an X keysym name: "Return", "Tab") in the application's
        main window through the test display."""
        self._x11.press(self.process.pid, keysym)

    def open_configured_catalog(self):
        """On the catalog tab's list of catalogs, opens the configured server's home by keyboard."""
        row = self.wait_for(lambda: self.item_holding(re.compile("^Book store server$")), "the configured catalog's row")
        self.key_until("Tab", lambda: self.focused(row), "the focus to the configured catalog's row")
        self.key("Return")

    def key_until(self, keysym, done, what, presses=30):
        """Presses the key until done() holds, at most presses times. Each press is given time
        to arrive before the next (a loaded machine is slow to answer), so that none
        overshoots what is waited for."""
        for _ in range(presses):
            if done():
                return
            self.key(keysym)
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline:
                if done():
                    return
                time.sleep(0.1)
        if not done():
            raise Failure(f"{presses} presses of {keysym} did not bring {what}")

    def focused(self, node):
        node.clear_cache()
        return pyatspi.STATE_FOCUSED in self.states(node)

    @property
    def _x11(self):
        if not hasattr(self, "_x11_input"):
            self._x11_input = XTestKeys(self.env["DISPLAY"])
        return self._x11_input

    @staticmethod
    def states(node):
        return set(node.getState().getStates())

    # ---- Checks ------------------------------------------------------------------------------
    def fail(self, fault):
        """Ends the case with fault."""
        raise Failure(fault)

    def expect(self, condition, fault):
        if not condition:
            self.faults.append(fault)

    def unnamed_elements(self):
        """Each interactive element (and each image standing alone) that has no name."""
        found = []
        for window in self.windows():
            for node in self.nodes(window):
                try:
                    role = node.getRole()
                    if role in INTERACTIVE_ROLES and not has_name(node):
                        found.append(describe(node))
                    elif role == pyatspi.ROLE_IMAGE and not has_name(node) and not self._named_above(node):
                        found.append(describe(node))
                except Exception as error:  # an element that went while the walk passed it
                    if "does not exist" not in str(error):
                        raise
        return found

    def _named_above(self, node):
        parent = node.parent
        while parent is not None and parent.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG,
                                                               pyatspi.ROLE_ALERT, pyatspi.ROLE_APPLICATION):
            if parent.getRole() in NAMING_ROLES:
                return has_name(parent)
            parent = parent.parent
        return False

    def check_names(self, where):
        """Reports each unnamed element now in the tree (the harness does so at a case's end too)."""
        for element in self.unnamed_elements():
            fault = f"{where}: {element} has no name"
            if fault not in self.faults:
                self.faults.append(fault)


def load_case(name):
    path = os.path.join(HERE, "cases", name + ".py")
    spec = importlib.util.spec_from_file_location("case_" + name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    if len(sys.argv) != 3:
        print("usage: harness.py BUILD_DIR CASE", file=sys.stderr)
        return 2
    build_dir, name = sys.argv[1], sys.argv[2]
    case = load_case(name)
    session = Session(build_dir)
    try:
        case.run(session)
        session.check_names(name)
    except Failure as failure:
        session.faults.append(str(failure))
    except Exception as error:  # an AT-SPI call that failed is the case's fault too
        session.faults.append(f"{type(error).__name__}: {error}")
    finally:
        session.stop()
    if session.faults:
        print(f"{len(session.faults)} accessibility fault(s) in case {name}:")
        for fault in session.faults:
            print("  - " + fault)
        return 1
    print(f"case {name}: no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
