"""Helpers for driving a program through the accessibility tree (AT-SPI), as a screen-reader
user would: find elements by role and name, type into fields, press buttons."""
import contextlib
import json
import os
import subprocess
import sys
import time

import pyatspi


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(app, predicate, timeout=20.0, what="element"):
    deadline = time.time() + timeout
    while time.time() < deadline:
        for node in walk(app):
            try:
                if predicate(node):
                    return node
            except Exception:
                pass
        time.sleep(0.2)
    fail("not found: " + what)


def named(role, name):
    return lambda n: n.getRole() == role and n.name == name


def app_named(name, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    fail("the program did not appear in the accessibility tree")


def set_text(field, text):
    editable = field.queryEditableText()
    editable.setTextContents(text)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    fail("no Press action on " + button.name)


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            action.doAction(i)
            return
    fail("no %s action on %s" % (name, node.name))


def wait_until(condition, what, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            if condition():
                return
        except Exception:
            pass
        time.sleep(0.2)
    fail(what)


def program_environment(servers):
    """The environment that points a program at the private servers (servers.json), on the xcb
    platform with its accessibility bridge on."""
    env = dict(os.environ)
    env.update({
        "RURIDO_MAIL_CONNECT_HOST": servers["host"],
        "RURIDO_IMAP_PORT": str(servers["ports"]["imaps"]),
        "RURIDO_SMTP_PORT": str(servers["ports"]["smtps"]),
        "RURIDO_EXTRA_CA_FILE": servers["ca_file"],
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_QPA_PLATFORM": "xcb",
        # Nothing listens there: the inbox's update check stays silent and local.
        "RURIDO_UPDATE_ENDPOINT": "127.0.0.1:1",
    })
    return env


_TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers", "testservers")


def load_servers():
    """The private servers' description (servers.json in RURIDO_TEST_STATE_DIR)."""
    with open(os.path.join(os.environ["RURIDO_TEST_STATE_DIR"], "servers.json")) as f:
        return json.load(f)


def password_of(servers, email):
    return next(u["password"] for u in servers["users"] if u["email"] == email)


def testservers(command, *args, data=None):
    """Runs a command of the servers' tool on the private servers' state."""
    return subprocess.run([sys.executable, _TOOL, command, os.environ["RURIDO_TEST_STATE_DIR"], *args], input=data,
                          check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")


def server_subjects(user, folder):
    """The subjects of a server folder's messages."""
    # A listing that meets a delivery creating the mailbox fails once ("Mailbox already
    # exists"); it is asked again rather than taken for the test's failure.
    for attempt in range(5):
        try:
            listed = testservers("list", user, folder)
            break
        except subprocess.CalledProcessError:
            if attempt == 4:
                raise
            time.sleep(0.3)
    return [line.split("\t", 2)[2] for line in listed.splitlines() if line.count("\t") >= 2]


def text_field(app, name):
    """A shown text or password field by its accessible name."""
    return find(app, lambda n: n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT) and n.name == name
                and n.getState().contains(pyatspi.STATE_SHOWING), what="the field " + name)


def sign_in(app, email, password):
    """Fills the first sign-in form and presses "Entrar"."""
    set_text(text_field(app, "Correo electrónico"), email)
    set_text(text_field(app, "Contraseña"), password)
    press(find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Entrar"), what="the Entrar button"))


def list_rows(app, text):
    """The shown rows of a list whose accessible names hold the text."""
    return [n for n in walk(app) if n.getRole() == pyatspi.ROLE_LIST_ITEM and text in n.name]


@contextlib.contextmanager
def running(argv, env):
    """Runs a program for the length of the block and ends it afterwards."""
    program = subprocess.Popen(argv, env=env)
    try:
        yield program
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()


# Real pointer and key events through the XTest extension (libXtst comes with the
# accessibility bus). Without a window manager only a real click gives a window the focus,
# and the bus's own event generator does not reach the X server.
_x11 = None
_xtest = None
_display = None
XK_CONTROL_L = 0xFFE3


def _x():
    global _x11, _xtest, _display
    if _display is None:
        import ctypes
        _x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        _xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
        _x11.XOpenDisplay.restype = ctypes.c_void_p
        _x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        _x11.XFlush.argtypes = [ctypes.c_void_p]
        _x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        _xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        _xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _display = _x11.XOpenDisplay(None)
        if not _display:
            fail("cannot open the X display")
    return _display


def click(node):
    """A left click in the middle of the element."""
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    d = _x()
    _xtest.XTestFakeMotionEvent(d, -1, extents.x + extents.width // 2, extents.y + extents.height // 2, 0)
    _xtest.XTestFakeButtonEvent(d, 1, True, 0)
    _xtest.XTestFakeButtonEvent(d, 1, False, 0)
    _x11.XFlush(d)


def press_ctrl(letter):
    """Ctrl and a letter key, to the window that has the focus."""
    d = _x()
    control = _x11.XKeysymToKeycode(d, XK_CONTROL_L)
    key = _x11.XKeysymToKeycode(d, ord(letter))
    for code, down in ((control, True), (key, True), (key, False), (control, False)):
        _xtest.XTestFakeKeyEvent(d, code, down, 0)
    _x11.XFlush(d)
