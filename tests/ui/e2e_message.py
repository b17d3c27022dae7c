#!/usr/bin/python3
"""Reads a message and archives it through the accessibility tree, as a screen-reader user would.

Run by tests/ui/run-e2e --script e2e_message.py inside Xvfb and a private D-Bus session: seeds
an HTML message on the private server, signs in to the program, opens the message's row of the
inbox in the reading pane, reads its subject and body text from the tree, finds the seven
action buttons by name, and presses "Archivar": the server files it in Archive.
"""
import sys
import time

import pyatspi

from atspi import (app_named, do_action, fail, find, list_rows, load_servers, named, password_of, press,
                   program_environment, running, server_subjects, sign_in, testservers, text_of, wait_until)

BINARY = sys.argv[1]
USER = "dave@rurido.test"
SUBJECT = "Prueba de lectura accesible"
BODY = "El informe trimestral ya está listo para revisar."
BUTTONS = ["Responder", "Reenviar", "Ver como chat (prueba)", "Archivar", "Posponer",
           "Marcar como no leído", "Borrar"]


def message():
    return (f"From: Lucía Navarro <lucia@otro.test>\r\nTo: {USER}\r\nSubject: {SUBJECT}\r\n"
            "Date: Mon, 14 Dec 2026 09:40:00 +0100\r\nMessage-ID: <e2e-lectura@otro.test>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n"
            f"<html><body><p>Hola:</p><p>{BODY}</p><img src=\"http://127.0.0.1:9/pixel.png\"></body></html>\r\n"
            ).encode("utf-8")


def main():
    servers = load_servers()
    password = password_of(servers, USER)
    testservers("reset", USER)
    testservers("append", USER, "INBOX", "-", data=message())

    with running([BINARY], program_environment(servers)):
        app = app_named("Rurido")
        sign_in(app, USER, password)
        wait_until(lambda: len(list_rows(app, SUBJECT)) == 1, "the message as a row of the inbox", 40)
        do_action(list_rows(app, SUBJECT)[0], "Press")
        subject = find(app, named(pyatspi.ROLE_LABEL, SUBJECT), timeout=40, what="the subject")
        body = find(app, lambda n: n.name == "Contenido del correo" and BODY in text_of(n), timeout=40,
                    what="the body text")
        text = text_of(body)
        if "Hola:" not in text:
            fail("the body reads: " + text)
        buttons = {}
        for name in BUTTONS:
            buttons[name] = find(app, named(pyatspi.ROLE_PUSH_BUTTON, name), what="the button " + name)
        press(buttons["Archivar"])
        deadline = time.time() + 20
        while time.time() < deadline:
            if SUBJECT in server_subjects(USER, "Archive") and SUBJECT not in server_subjects(USER, "INBOX"):
                break
            time.sleep(0.3)
        else:
            fail("the message was not archived on the server")
        print(f"PASS: read \"{subject.name}\" and its body, found the seven buttons, archived it", flush=True)


if __name__ == "__main__":
    main()
