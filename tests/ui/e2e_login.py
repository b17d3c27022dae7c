#!/usr/bin/python3
"""Signs in through the accessibility tree, as a screen-reader user would.

Run by tests/ui/run-e2e inside Xvfb and a private D-Bus session: starts the program with no
stored account, fails once with a wrong password, then signs in and finds the seeded
subjects in the inbox list.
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
SUBJECT = "Prueba de accesibilidad"
WRONG = ("No se pudo conectar a mail.rurido.test. Revisa el correo y la contraseña, o que el "
         "servidor de correo de ese dominio sea mail.rurido.test.")


def main():
    with open(os.path.join(STATE, "servers.json")) as f:
        servers = json.load(f)
    password = next(u["password"] for u in servers["users"] if u["email"] == USER)
    subprocess.run([sys.executable, TOOL, "reset", STATE, USER], check=True)
    subprocess.run([sys.executable, TOOL, "seed", STATE, USER, "INBOX", "3", "--subject", SUBJECT], check=True)

    with running([BINARY], program_environment(servers)):
        app = app_named("Rurido")
        email = find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.name == "Rurido electrónico",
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
        found = find(app, lambda n: n.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL)
                     and n.name.startswith(SUBJECT), timeout=40, what="the seeded subjects in the inbox")
        print("PASS: signed in and found " + found.name, flush=True)


if __name__ == "__main__":
    main()
