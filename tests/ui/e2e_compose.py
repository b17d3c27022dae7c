#!/usr/bin/python3
"""Writes a message through the accessibility tree, as a screen-reader user would.

Run by tests/ui/run-e2e inside Xvfb and a private D-Bus session: signs in, opens a new
message from the inbox with Ctrl+N (real key events), fills in recipient, subject and body,
sends, and finds the message in the recipient's inbox on the server and its copy in Sent.
"""
import sys
import time

import pyatspi

from atspi import (app_named, click, fail, find, load_servers, named, password_of, press, press_ctrl,
                   program_environment, running, server_subjects, set_text, sign_in, testservers, text_field)

BINARY = sys.argv[1]
USER = "alice@rurido.test"
RECIPIENT = "bob@rurido.test"
SUBJECT = "Prueba de redacción %d" % int(time.time())
BODY = "Hola Bob,\nsi a<b entonces b>a.\nUn saludo"


def main():
    servers = load_servers()
    password = password_of(servers, USER)
    for user in (USER, RECIPIENT):
        testservers("reset", user)

    with running([BINARY], program_environment(servers)):
        app = app_named("Rurido")
        sign_in(app, USER, password)

        inbox = find(app, lambda n: n.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE)
                     and n.name == "Correos", timeout=40, what="the inbox list")
        # The page slides in: click until the list holds the focus, as a user clicks again.
        deadline = time.time() + 10
        while not inbox.getState().contains(pyatspi.STATE_FOCUSED):
            if time.time() > deadline:
                fail("the inbox list does not take the focus")
            click(inbox)
            time.sleep(0.3)
        press_ctrl("n")

        set_text(text_field(app, "Para"), RECIPIENT)
        set_text(text_field(app, "Asunto"), SUBJECT)
        set_text(text_field(app, "Mensaje"), BODY)
        press(find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Enviar (Ctrl+Intro)"), what="the send button"))

        deadline = time.time() + 30
        while SUBJECT not in server_subjects(RECIPIENT, "INBOX"):
            if time.time() > deadline:
                fail("the message did not reach " + RECIPIENT)
            time.sleep(0.3)
        if SUBJECT not in server_subjects(USER, "Sent"):
            fail("no copy in Sent")
        # Back in the inbox: the compose screen closed itself and says so.
        find(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name == "Correo enviado", timeout=10,
             what="the sent notice")
        print("PASS: sent '%s' to %s" % (SUBJECT, RECIPIENT), flush=True)


if __name__ == "__main__":
    main()
