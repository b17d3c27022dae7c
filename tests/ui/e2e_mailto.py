#!/usr/bin/python3
"""A mailto: link from another program, through the accessibility tree.

Run by tests/ui/run-e2e inside Xvfb and a private D-Bus session with no stored account:
the program starts with a link, asks for the sign-in first and then shows the link's
fields in a new message; a second start with another link hands it over, ends with 0,
and a second new message opens in the same window.
"""
import subprocess
import sys

from atspi import (app_named, fail, find, load_servers, password_of, program_environment, running, sign_in, text_field,
                   text_of, wait_until)

BINARY = sys.argv[1]
USER = "alice@rurido.test"


def fields(app):
    return [text_of(text_field(app, name)) for name in ("Para", "Asunto", "Mensaje")]


def main():
    servers = load_servers()
    password = password_of(servers, USER)
    env = program_environment(servers)

    link = "mailto:bob@rurido.test?subject=Cena%20del%20s%C3%A1bado&body=%C2%BFVienes%3F%0D%0AUn%20saludo"
    with running([BINARY, link], env):
        app = app_named("Rurido")
        sign_in(app, USER, password)
        wait_until(lambda: fields(app) == ["bob@rurido.test", "Cena del sábado", "¿Vienes?\nUn saludo"],
                   "the link's fields in the new message", timeout=40)

        second = subprocess.run([BINARY, "mailto:carla@rurido.test,dan@rurido.test?cc=x@rurido.test"], env=env,
                                timeout=30)
        if second.returncode != 0:
            fail("the second start ended with %d" % second.returncode)
        wait_until(lambda: text_of(text_field(app, "Para")) == "carla@rurido.test, dan@rurido.test",
                   "the handed-over link in a second new message")
    print("e2e_mailto: passed")


if __name__ == "__main__":
    main()
