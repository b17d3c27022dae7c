#!/usr/bin/python3
"""Makes a rule from the inbox, a note and a reminder from the rail, all through the
accessibility tree, then starts the program again and finds all three listed.

Run by tests/ui/run-e2e inside Xvfb and a private D-Bus session with its own keyring and
home: the second start restores the signed-in account and reads the same store.
"""
import json
import os
import subprocess
import sys

import pyatspi

from atspi import app_named, find, named, press, program_environment, running, set_text

BINARY = sys.argv[1]
STATE = os.environ["RURIDO_TEST_STATE_DIR"]
TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers", "testservers")
USER = "alice@rurido.test"
RULE = 'Remitente contiene "ofertas@tiendaonline.com"'
NOTE = "Ideas para el viaje"
REMINDER = "Renovar el pasaporte"

BUTTON = pyatspi.ROLE_PUSH_BUTTON
TEXTS = (pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY)
ROWS = (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)


def showing(predicate):
    """Only what is on screen: pages under the top one stay in the tree, hidden."""
    return lambda n: n.getState().contains(pyatspi.STATE_SHOWING) and predicate(n)


def button(app, name, timeout=20.0):
    return find(app, showing(named(BUTTON, name)), timeout=timeout, what="the button " + name)


def field(app, name):
    return find(app, showing(lambda n: n.getRole() in TEXTS and n.name == name), what="the field " + name)


def row(app, starts, timeout=20.0):
    return find(app, showing(lambda n: n.getRole() in ROWS and n.name.startswith(starts)), timeout=timeout,
                what="the row " + starts)


def back(app):
    press(button(app, "Back"))
    # On the inbox again: the rail is there.
    button(app, "Notas")


def sign_in(app, password):
    set_text(field(app, "Rurido electrónico"), USER)
    set_text(field(app, "Contraseña"), password)
    press(button(app, "Entrar"))


def make_all(app):
    press(button(app, "Reglas automáticas", timeout=40))
    press(button(app, "Nueva regla"))
    set_text(field(app, "contiene…"), "ofertas@tiendaonline.com")
    press(button(app, "Crear"))
    row(app, RULE)
    back(app)

    press(button(app, "Notas"))
    press(button(app, "Nueva nota"))
    set_text(field(app, "Título"), NOTE)
    set_text(field(app, "Contenido"), "Reservar el tren a Lisboa")
    press(button(app, "Guardar"))
    row(app, NOTE)
    back(app)

    press(button(app, "Calendario"))
    press(button(app, "Nuevo recordatorio"))
    set_text(field(app, "Título"), REMINDER)
    press(button(app, "Guardar"))
    row(app, REMINDER)
    back(app)


def find_all(app):
    press(button(app, "Reglas automáticas", timeout=40))
    found = [row(app, RULE).name]
    back(app)
    press(button(app, "Notas"))
    found.append(row(app, NOTE).name)
    back(app)
    press(button(app, "Calendario"))
    found.append(row(app, REMINDER).name)
    return found


def main():
    with open(os.path.join(STATE, "servers.json")) as f:
        servers = json.load(f)
    password = next(u["password"] for u in servers["users"] if u["email"] == USER)
    subprocess.run([sys.executable, TOOL, "reset", STATE, USER], check=True)
    subprocess.run([sys.executable, TOOL, "seed", STATE, USER, "INBOX", "3"], check=True)

    env = program_environment(servers)
    with running([BINARY], env):
        app = app_named("Rurido")
        sign_in(app, password)
        make_all(app)

    # The account comes back from the keyring, the rule, note and reminder from the store.
    with running([BINARY], env):
        app = app_named("Rurido")
        for name in find_all(app):
            print("PASS: listed after a restart: " + name, flush=True)


if __name__ == "__main__":
    main()
