#!/usr/bin/python3
"""Signs in and uses the inbox through the accessibility tree, as a screen-reader user would.

Run by tests/ui/run-e2e inside Xvfb and a private D-Bus session: starts the program with no
stored account, fails once with a wrong password, then signs in, finds the seeded subjects
as rows of the inbox, opens one in the reading pane, searches and sees the list shrink, and
deletes a row through its "Borrar" action and sees the message gone from the server.
"""
import sys

import pyatspi

from atspi import (app_named, do_action, fail, find, list_rows, load_servers, named, password_of, press,
                   program_environment, running, server_subjects, set_text, testservers, wait_until)

BINARY = sys.argv[1]
USER = "alice@rurido.test"
SUBJECT = "Prueba de accesibilidad"
WRONG = ("No se pudo conectar a mail.rurido.test. Revisa el correo y la contraseña, o que el "
         "servidor de correo de ese dominio sea mail.rurido.test.")


def seeded_rows(app):
    """The inbox rows of the seeded messages (their names hold party, subject and date)."""
    return list_rows(app, SUBJECT)


def main():
    servers = load_servers()
    password = password_of(servers, USER)
    testservers("reset", USER)
    testservers("seed", USER, "INBOX", "3", "--subject", SUBJECT)

    with running([BINARY], program_environment(servers)):
        app = app_named("Rurido")
        email = find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.name == "Correo electrónico",
                     what="the e-mail field")
        password_field = find(app, lambda n: n.getRole() in (pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_TEXT)
                              and n.name == "Contraseña", what="the password field")
        enter = find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Entrar"), what="the Entrar button")

        set_text(email, USER)
        set_text(password_field, "no es la clave")
        press(enter)
        find(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == WRONG, timeout=30,
             what="the error box after a wrong password")

        set_text(password_field, password)
        press(enter)
        wait_until(lambda: len(seeded_rows(app)) == 3, "the three seeded subjects as rows of the inbox", 40)

        # A row opens in the reading pane: its subject stands there as a heading of its own.
        second = next(n for n in seeded_rows(app) if SUBJECT + " 2" in n.name)
        do_action(second, "Press")
        find(app, named(pyatspi.ROLE_LABEL, SUBJECT + " 2"), what="the message in the reading pane")

        # Searching shrinks the list; closing the search brings every row back.
        press(find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Buscar"), what="the Buscar button"))
        field = find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                     and n.name == "Buscar por asunto o remitente…", what="the search field")
        set_text(field, "accesibilidad 3")
        wait_until(lambda: [n.name for n in seeded_rows(app)] and
                   all(SUBJECT + " 3" in n.name for n in seeded_rows(app)) and len(seeded_rows(app)) == 1,
                   "the list shrunk to the one match")
        press(find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Cerrar búsqueda"), what="the Cerrar búsqueda button"))
        wait_until(lambda: len(seeded_rows(app)) == 3, "every row back after the search")

        # The row's "Borrar" action deletes the message, here and on the server.
        first = next(n for n in seeded_rows(app) if SUBJECT + " 1" in n.name)
        do_action(first, "Borrar")
        wait_until(lambda: len(seeded_rows(app)) == 2, "the deleted row gone from the list")
        wait_until(lambda: SUBJECT + " 1" not in server_subjects(USER, "INBOX"), "the deleted message gone from the server")
        if SUBJECT + " 2" not in server_subjects(USER, "INBOX"):
            fail("another message went from the server too")
        print("PASS: signed in, read, searched and deleted through the accessibility tree", flush=True)


if __name__ == "__main__":
    main()
