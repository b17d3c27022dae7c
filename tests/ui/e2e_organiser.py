#!/usr/bin/python3
"""Makes a rule from the inbox, a note and a reminder from the rail, all through the
accessibility tree, then starts the program again and finds all three listed.

Run by tests/ui/run-e2e inside Xvfb and a private D-Bus session with its own keyring and
home: the second start restores the signed-in account and reads the same store.
"""
import sys

import pyatspi

from atspi import (app_named, find, load_servers, named, password_of, press, program_environment, running, set_text,
                   sign_in, testservers)

BINARY = sys.argv[1]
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
    servers = load_servers()
    password = password_of(servers, USER)
    testservers("reset", USER)
    testservers("seed", USER, "INBOX", "3")

    env = program_environment(servers)
    with running([BINARY], env):
        app = app_named("Rurido")
        sign_in(app, USER, password)
        make_all(app)

    # The account comes back from the keyring, the rule, note and reminder from the store.
    with running([BINARY], env):
        app = app_named("Rurido")
        for name in find_all(app):
            print("PASS: listed after a restart: " + name, flush=True)


if __name__ == "__main__":
    main()
