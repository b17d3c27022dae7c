#!/usr/bin/python3
"""Opens a message as a chat and answers it through the accessibility tree.

Run by tests/ui/run-e2e --script e2e_chat.py inside Xvfb and a private D-Bus session: seeds a
short exchange between dave and carol on the private server, signs in to the program, opens
carol's last message from the inbox, presses "Ver como chat (prueba)", reads the bubbles' texts
(quotes and signatures gone), types an answer, sends it, and finds it in carol's inbox.
"""
import sys

import pyatspi

from atspi import (app_named, do_action, fail, find, list_rows, load_servers, named, password_of, press,
                   program_environment, running, server_subjects, set_text, sign_in, testservers, wait_until)

BINARY = sys.argv[1]
USER = "dave@rurido.test"
CONTACT = "carol@otro.test"
SUBJECT = "Cena del sábado"
ANSWER = "Perfecto, llevo el postre.\nHasta el sábado"
# Oldest first, as the bubbles show them.
BUBBLES = ["¿Vienes a cenar el sábado?", "Claro, ¿a qué hora?", "A las nueve en casa."]


def mail(sender, to, subject, date, body, n):
    return (f"From: {sender}\r\nTo: {to}\r\nSubject: {subject}\r\nDate: {date}\r\n"
            f"Message-ID: <e2e-chat-{n}@otro.test>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            f"{body}\r\n").encode("utf-8")


def append(user, folder, data):
    testservers("append", user, folder, "-", data=data)


def main():
    servers = load_servers()
    password = password_of(servers, USER)
    for user in (USER, CONTACT):
        testservers("reset", user)
    carol = f"Carol Whitman <{CONTACT}>"
    append(USER, "INBOX", mail(carol, USER, SUBJECT, "Mon, 14 Dec 2026 09:00:00 +0100",
                               BUBBLES[0] + "\n\nCarol Whitman\n+44 20 7946 0958", 1))
    append(USER, "Sent", mail(f"Dave <{USER}>", carol, "Re: " + SUBJECT, "Mon, 14 Dec 2026 10:00:00 +0100",
                              BUBBLES[1] + "\n\nEl lun, 14 dic 2026, Carol escribió:\n> " + BUBBLES[0], 2))
    append(USER, "INBOX", mail(carol, USER, "Re: " + SUBJECT, "Mon, 14 Dec 2026 11:00:00 +0100",
                               BUBBLES[2] + "\n--\nCarol", 3))

    with running([BINARY], program_environment(servers)):
        app = app_named("Rurido")
        sign_in(app, USER, password)
        wait_until(lambda: len(list_rows(app, "Re: " + SUBJECT)) == 1, "the last message as a row of the inbox", 40)
        do_action(list_rows(app, "Re: " + SUBJECT)[0], "Press")
        press(find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Ver como chat (prueba)"), timeout=40,
                   what="the button Ver como chat (prueba)"))
        conversation = find(app, lambda n: n.getRole() == pyatspi.ROLE_LIST and n.name == "Conversación"
                            and n.childCount == len(BUBBLES), timeout=40, what="the conversation's bubbles")
        read = [conversation.getChildAtIndex(i).name for i in range(conversation.childCount)]
        if read != BUBBLES:
            fail("the bubbles read: %r" % read)

        field = find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT and n.name == "Respuesta"
                     and n.getState().contains(pyatspi.STATE_SHOWING), what="the answer field")
        set_text(field, ANSWER)
        press(find(app, named(pyatspi.ROLE_PUSH_BUTTON, "Enviar"), what="the button Enviar"))
        find(app, lambda n: n.getRole() == pyatspi.ROLE_LIST and n.name == "Conversación"
             and n.childCount == len(BUBBLES) + 1, timeout=40, what="the answer's bubble")
        wait_until(lambda: "Re: " + SUBJECT in server_subjects(CONTACT, "INBOX"),
                   "the answer was not delivered to " + CONTACT, 30)
        print("PASS: opened the message as a chat, read %d bubbles, answered, delivered" % len(BUBBLES),
              flush=True)


if __name__ == "__main__":
    main()
