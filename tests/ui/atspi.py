"""Helpers for driving a program through the accessibility tree (AT-SPI), as a screen-reader
user would: find elements by role and name, type into fields, press buttons."""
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
