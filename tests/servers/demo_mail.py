#!/usr/bin/python3
"""Demo mailboxes that look like real mail, for the demo and for screenshots.

  demo_mail.py STATE_DIR       replaces the mail of alice@rurido.test and bob@rurido.test in
                               the running test servers of STATE_DIR
  demo_mail.py --out DIR       writes the same messages as DIR/ACCOUNT/FOLDER/NNN.eml instead

The content is fixed (one random seed); only the dates move with the clock: they spread over
the last six months before today. Messages go straight into the Maildirs, named in date order
so that UIDs follow the dates, with their flags in the Maildir info suffix. Standard library
only; runs with Debian's /usr/bin/python3.
"""

import argparse
import datetime
import email.policy
import email.utils
import hashlib
import html as htmllib
import importlib.machinery
import importlib.util
import os
import random
import struct
import subprocess
import sys
import zlib
from email.headerregistry import Address
from email.message import EmailMessage

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 20240607
POLICY = email.policy.SMTP

try:
    from zoneinfo import ZoneInfo
    MADRID = ZoneInfo("Europe/Madrid")
    LONDON = ZoneInfo("Europe/London")
    NEW_YORK = ZoneInfo("America/New_York")
except Exception:  # no time zone data: fixed offsets still give plausible Date headers
    MADRID = datetime.timezone(datetime.timedelta(hours=1))
    LONDON = datetime.timezone.utc
    NEW_YORK = datetime.timezone(datetime.timedelta(hours=-5))

ALICE = ("Alice Romero", "alice@rurido.test", MADRID)
BOB = ("Roberto Sánchez", "bob@rurido.test", MADRID)
CAROL = ("Carol Whitman", "carol@otro.test", LONDON)
LUCIA = ("Lucía Navarro", "lucia.navarro@rurido.test", MADRID)
TOM = ("Tom Becker", "tom.becker@northwind-studio.example", NEW_YORK)
MAMA = ("Carmen López", "carmen.lopez@correo-familia.example", MADRID)
JAVI = ("Javi Romero", "javi.romero@correo-familia.example", MADRID)
RRHH = ("Recursos Humanos", "rrhh@rurido.test", MADRID)
SOPORTE = ("Soporte IT", "soporte@rurido.test", MADRID)
BANCO = ("Banco Meridiano", "avisos@bancomeridiano.example", MADRID)
IBEROMAR = ("Iberomar", "reservas@iberomar.example", MADRID)
SKYLINK = ("SkyLink Airways", "no-reply@skylink-airways.example", LONDON)
TIENDALIA = ("Tiendalia", "pedidos@tiendalia.example", MADRID)
PARCELBOX = ("Parcelbox", "orders@parcelbox.example", NEW_YORK)
ELECTRICA = ("Eléctrica del Sur", "facturas@electricadelsur.example", MADRID)
LAPLUMA = ("Librería La Pluma", "boletin@lapluma.example", MADRID)
WEEKLYBYTE = ("The Weekly Byte", "newsletter@weeklybyte.example", NEW_YORK)
ALISIOS = ("Viajes Alisios", "ofertas@viajesalisios.example", MADRID)
MERCADO = ("Mercado Verde", "hola@mercadoverde.example", MADRID)
RUNCLUB = ("Riverside Run Club", "club@riversiderun.example", LONDON)

ALICE_SIGNATURE = ("\n-- \nAlice Romero\nJefa de proyecto · Estudio Rurido\n"
                   "+34 612 345 678 · www.rurido.test\n")
ALICE_SIGNATURE_EN = ("\n-- \nAlice Romero\nProject lead · Estudio Rurido\n"
                      "+34 612 345 678 · www.rurido.test\n")
BOB_SIGNATURE = ("\n--\nRoberto Sánchez\nInfraestructura · Estudio Rurido\n"
                 "Tel. 91 555 12 34\n")
CAROL_SIGNATURE = ("\nCarol Whitman\nPartnerships Lead, Otro Labs\n"
                   "https://otro.test · +44 20 7946 0321\n")

ES_DAYS = ["lun", "mar", "mié", "jue", "vie", "sáb", "dom"]
ES_MONTHS = ["ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sept", "oct", "nov", "dic"]
EN_DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
EN_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ES_MONTHS_LONG = ["enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto",
                  "septiembre", "octubre", "noviembre", "diciembre"]


class Mail:
    """One message placed in one folder of one account."""

    def __init__(self, account, folder, date, message, flags=""):
        self.account, self.folder, self.date = account, folder, date
        self.message, self.flags = message, flags

    def data(self):
        return self.message.as_bytes(policy=POLICY)


class Clock:
    """Dates relative to today: whole days back at a local time of day, or minutes ago."""

    def __init__(self, now):
        self.now = now.replace(second=0, microsecond=0)

    def at(self, days_ago, hour, minute, tz=MADRID):
        day = self.now.astimezone(tz).date() - datetime.timedelta(days=days_ago)
        when = datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=tz)
        # Today's later hours have not come yet: such a message arrived a little while ago
        # instead, still after the ones of earlier hours.
        if when > self.now - datetime.timedelta(minutes=5):
            minutes_left = 24 * 60 - (hour * 60 + minute)
            when = (self.now - datetime.timedelta(minutes=5 + minutes_left // 10)).astimezone(tz)
        return when

    def ago(self, minutes, tz=MADRID):
        return (self.now - datetime.timedelta(minutes=minutes)).astimezone(tz)


# ---------------------------------------------------------------- building messages

def address(person):
    return Address(person[0], addr_spec=person[1])


def text_cte(text):
    if text.isascii() and all(len(line) < 78 for line in text.splitlines()):
        return "7bit"
    return "quoted-printable"


class Builder:
    def __init__(self, rng):
        self.rng = rng

    def message_id(self, domain):
        return f"<{self.rng.getrandbits(64):016x}.{self.rng.getrandbits(20):05x}@{domain}>"

    def build(self, sender, to, subject, date, text, html=None, in_reply_to=None, references=(), auth="pass", headers=(), attachments=(),
              inline_image=None, incoming=True):
        domain = sender[1].rpartition("@")[2]
        msg = EmailMessage(policy=POLICY)
        if incoming and not domain.endswith("rurido.test"):
            relay = f"mail.{domain}"
            ip = f"203.0.113.{int(hashlib.sha1(domain.encode()).hexdigest()[:2], 16) % 250 + 2}"
            received_at = date + datetime.timedelta(seconds=self.rng.randint(2, 40))
            msg["Return-Path"] = f"<bounces@{domain}>"
            msg["Received"] = (f"from {relay} ({relay} [{ip}]) by mx.rurido.test with ESMTPS "
                               f"id {self.rng.getrandbits(40):010X}; "
                               + email.utils.format_datetime(
                                   received_at.astimezone(datetime.timezone.utc)))
            if auth == "pass":
                msg["Authentication-Results"] = (
                    f"mx.rurido.test; spf=pass smtp.mailfrom={domain}; "
                    f"dkim=pass header.d={domain}; dmarc=pass header.from={domain}")
            elif auth:
                msg["Authentication-Results"] = auth
        msg["From"] = address(sender)
        msg["To"] = [address(p) for p in to]
        msg["Subject"] = subject
        msg["Date"] = date
        msg["Message-ID"] = self.message_id(domain)
        if in_reply_to:
            msg["In-Reply-To"] = in_reply_to
            msg["References"] = " ".join(list(references) + [in_reply_to])
        for name, value in headers:
            msg[name] = value
        msg.set_content(text, cte=text_cte(text))
        if html is not None:
            msg.add_alternative(html, subtype="html", cte="quoted-printable")
            if inline_image is not None:
                cid, png = inline_image
                msg.get_body(("html",)).add_related(png, "image", "png", cid=f"<{cid}>",
                                                     filename=f"{cid.split('@')[0]}.png")
        for filename, maintype, subtype, data in attachments:
            msg.add_attachment(data, maintype=maintype, subtype=subtype, filename=filename)
        for part in msg.walk():
            # The library draws boundaries from the unseeded global generator.
            if part.is_multipart():
                part.set_boundary(f"=_part_{self.rng.getrandbits(64):016x}")
            if part is not msg:
                del part["MIME-Version"]
        return msg


def es_quote_header(date, person):
    d = date.astimezone(MADRID)
    return (f"El {ES_DAYS[d.weekday()]}, {d.day} {ES_MONTHS[d.month - 1]} {d.year} a las "
            f"{d.hour}:{d.minute:02d}, {person[0]} (<{person[1]}>) escribió:")


def en_quote_header(date, person, tz):
    d = date.astimezone(tz)
    hour = d.hour % 12 or 12
    return (f"On {EN_DAYS[d.weekday()]}, {EN_MONTHS[d.month - 1]} {d.day}, {d.year} at "
            f"{hour}:{d.minute:02d} "
            f"{'AM' if d.hour < 12 else 'PM'} {person[0]} <{person[1]}> wrote:")


def quoted(text):
    return "\n".join(">" + line if line.startswith(">") else ("> " + line if line else ">")
                     for line in text.rstrip("\n").split("\n"))


def html_of_plain(text):
    """A mail client's HTML alternative of a plain-text reply: paragraphs and a blockquote."""
    body, _, rest = text.partition("\n\nOn ")
    paragraphs = "".join(f"<div>{htmllib.escape(p).replace(chr(10), '<br>')}</div><div><br></div>"
                         for p in body.split("\n\n"))
    quote = ""
    if rest:
        header, _, quoted_text = ("On " + rest).partition("\n")
        lines = [line[2:] if line.startswith("> ") else line.lstrip(">")
                 for line in quoted_text.split("\n")]
        quote = (f'<div class="quote"><div>{htmllib.escape(header)}</div>'
                 '<blockquote style="margin:0 0 0 .8ex;border-left:1px #ccc '
                 'solid;padding-left:1ex">'
                 + htmllib.escape("\n".join(lines)).replace("\n", "<br>") + "</blockquote></div>")
    return f'<div dir="ltr">{paragraphs}{quote}</div>\n'


# ---------------------------------------------------------------- attachments

def png_image(width, height, top, bottom):
    """A small vertical gradient, enough to stand in for a photo or a logo."""
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        pixel = bytes(round(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append(b"\0" + pixel * width)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def pdf_document(title, lines):
    """A one-page PDF with a few lines of Helvetica."""
    def esc(s):
        return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    text = [f"BT /F1 18 Tf 56 780 Td ({esc(title)}) Tj ET"]
    for n, line in enumerate(lines):
        text.append(f"BT /F1 11 Tf 56 {748 - 16 * n} Td ({esc(line)}) Tj ET")
    stream = "\n".join(text).encode("latin-1", "replace")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{n} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\n"
            f"startxref\n{xref}\n%%EOF\n").encode()
    return bytes(out)


def ics_invite(uid, summary, start, minutes, organizer, attendees, location):
    def stamp(d):
        return d.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Estudio Rurido//Agenda//ES",
             "METHOD:REQUEST", "BEGIN:VEVENT", f"UID:{uid}", f"DTSTAMP:{stamp(start)}",
             f"DTSTART:{stamp(start)}",
             f"DTEND:{stamp(start + datetime.timedelta(minutes=minutes))}",
             f"SUMMARY:{summary}", f"LOCATION:{location}",
             f"ORGANIZER;CN={organizer[0]}:mailto:{organizer[1]}"]
    lines += [f"ATTENDEE;CN={p[0]};RSVP=TRUE:mailto:{p[1]}" for p in attendees]
    lines += ["END:VEVENT", "END:VCALENDAR"]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


# ---------------------------------------------------------------- newsletters

def newsletter_html(brand, colour, heading, intro, items, cta, footer, unsubscribe, logo_cid=None):
    h = htmllib
    logo = (f'<img src="cid:{logo_cid}" width="48" height="48" alt="" '
            f'style="vertical-align:middle">'
            if logo_cid else "")
    rows = []
    for title, text, link in items:
        rows.append(
            '<tr><td style="padding:16px 24px;border-bottom:1px solid #e6e6e6">'
            f'<h2 style="margin:0 0 6px;font-size:18px;color:#222">{h.escape(title)}</h2>'
            f'<p style="margin:0 0 '
            f'8px;font-size:14px;line-height:1.5;color:#444">{h.escape(text)}</p>'
            f'<a href="{h.escape(link)}" style="color:{colour};font-size:14px">{h.escape(cta)} '
            f'&rarr;</a>'
            "</td></tr>")
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>{h.escape(heading)}</title></head>
<body style="margin:0;padding:0;background:#f3f4f6;font-family:Helvetica,Arial,sans-serif">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" style="background:#f3f4f6">
<tr><td align="center" style="padding:24px 8px">
<table role="presentation" width="600" cellpadding="0" cellspacing="0"
 style="background:#ffffff;border-radius:8px">
<tr><td style="background:{colour};padding:20px 24px;color:#ffffff;font-size:22px;
font-weight:bold">{logo} {h.escape(brand)}</td></tr>
<tr><td style="padding:24px 24px 8px">
<h1 style="margin:0 0 8px;font-size:24px;color:#111">{h.escape(heading)}</h1>
<p style="margin:0;font-size:15px;line-height:1.5;color:#333">{h.escape(intro)}</p></td></tr>
{"".join(rows)}
<tr><td style="padding:20px 24px;font-size:12px;line-height:1.5;color:#888">{h.escape(footer)}<br>
<a href="{h.escape(unsubscribe)}" style="color:#888">Darse de baja / Unsubscribe</a></td></tr>
</table></td></tr></table>
<img src="https://{items[0][2].split('/')[2]}/o.gif" width="1" height="1" alt="">
</body></html>
"""


def newsletter_text(heading, intro, items, footer, unsubscribe):
    parts = [heading, "=" * len(heading), "", intro, ""]
    for title, text, link in items:
        parts += [title, text, link, ""]
    parts += ["--", footer, f"Darse de baja / Unsubscribe: {unsubscribe}"]
    return "\n".join(parts) + "\n"


NEWSLETTERS = {
    "lapluma": dict(
        sender=LAPLUMA, colour="#7a3e2a", every=21, first=170, hour=(10, 5),
        unsubscribe=("https://lapluma.example/baja?u=a7c31e",
                     "mailto:baja@lapluma.example?subject=baja"),
        footer="Librería La Pluma · Calle del Pez 14, 28004 Madrid. Recibes este boletín porque te "
               "suscribiste en nuestra web.",
        cta="Leer más",
        issues=[
            ("Novedades de la semana: cinco novelas para el otoño", "Este mes llegan a la librería "
             "las novelas que más nos han gustado del año.",
             [("«La casa de las mareas»",
               "Una saga familiar en la costa gallega que se lee de un tirón."),
              ("Club de lectura de noviembre", "Nos vemos el último jueves del mes a las 19:00."),
              ("Firma de libros", "La autora de «Sal y ceniza» estará con nosotros el sábado.")]),
            ("Los imprescindibles de la temporada", "Hemos preguntado al equipo por sus favoritos.",
             [("Ensayo: «El tiempo de las cosas»", "Una mirada tranquila a cómo medimos los días."),
              ("Infantil: «Bruno y la ballena»", "Para leer en voz alta, de 4 a 7 años."),
              ("Poesía", "Tres poemarios breves que caben en cualquier bolsillo.")]),
            ("Presentación en la librería este viernes",
             "Te esperamos con un vino y buena conversación.",
             [("Encuentro con Marta Ruiz", "Presenta «Ciudades de paso», su primera novela."),
              ("Descuento para socios", "Un 10 % en toda la sección de viajes hasta el domingo.")]),
            ("Regalos para lectores", "Ideas para acertar con quien más lee de tu casa.",
             [("Ediciones ilustradas", "Clásicos con ilustraciones nuevas y tapa dura."),
              ("Tarjeta regalo", "Desde 15 €, válida en tienda y en la web."),
              ("Marcapáginas de cuero", "Hechos a mano en un taller de Ubrique.")]),
        ]),
    "weeklybyte": dict(
        sender=WEEKLYBYTE, colour="#1f4e8c", every=14, first=175, hour=(14, 30), tz=NEW_YORK,
        unsubscribe=("https://weeklybyte.example/unsubscribe/9f3c2d",),
        footer="The Weekly Byte, 120 Hudson St, New York, NY 10013. You are receiving this because "
               "you subscribed at weeklybyte.example.",
        cta="Read the story",
        issues=[
            ("Issue #212: Why your laptop battery lies to you",
             "This week: batteries, compilers and "
             "a very small web server.",
             [("Battery gauges, explained", "How charge estimates are made and why they drift."),
              ("A compiler in 500 lines", "A readable tour through parsing and code generation."),
              ("Tiny servers", "Serving a static site from a board that costs less than lunch.")]),
            ("Issue #213: The quiet return of plain text", "Plain text is having a moment.",
             [("Notes apps go local", "Why more people keep notes as files again."),
              ("E-mail etiquette in 2 minutes", "Short subjects, short lines, one topic."),
              ("Tool of the week", "A clipboard manager that stays out of your way.")]),
            ("Issue #214: Keyboards, cables and calm", "Three stories about the desk you work at.",
             [("Split keyboards", "A month with a split keyboard: the honest review."),
              ("USB-C, untangled", "What the little logos on cables actually mean."),
              ("Focus timers", "Do they help? We asked fifty readers.")]),
        ]),
    "alisios": dict(
        sender=ALISIOS, colour="#0b8a7a", every=24, first=160, hour=(9, 40),
        unsubscribe=("https://viajesalisios.example/newsletter/baja?id=55821",
                     "mailto:bajas@viajesalisios.example"),
        footer="Viajes Alisios S.L. · Avda. de Canarias 22, 35002 Las Palmas. Precios por persona "
               "en habitación doble, sujetos a disponibilidad.",
        cta="Ver oferta",
        issues=[
            ("Escapadas de fin de semana desde 129 €", "Hotel y vuelo para desconectar dos noches.",
             [("Lisboa", "Dos noches en el centro con desayuno, desde 189 €."),
              ("Tenerife", "Sol garantizado en noviembre, desde 249 €."),
              ("Sevilla en AVE", "Tren y hotel boutique, desde 129 €.")]),
            ("Última hora: vuelos + hotel con un 30 % de descuento", "Solo hasta el domingo.",
             [("Roma", "Tres noches junto al Trastévere, desde 299 €."),
              ("Marrakech", "Riad con piscina y traslados incluidos, desde 275 €.")]),
            ("Puente de diciembre: aún quedan plazas",
             "Reserva ahora y paga en tres meses sin intereses.",
             [("Mercados navideños de Viena", "Cuatro días con visitas guiadas, desde 540 €."),
              ("Asturias rural", "Casa de piedra con chimenea, desde 160 € la noche.")]),
        ]),
    "mercado": dict(
        sender=MERCADO, colour="#3f8f3a", every=19, first=150, hour=(8, 15),
        unsubscribe=("mailto:baja@mercadoverde.example?subject=Baja%20newsletter",),
        footer="Mercado Verde · Fruta y verdura de temporada a domicilio. Polígono Las Huertas, "
               "nave 7, 46015 Valencia.",
        cta="Comprar",
        issues=[
            ("Llegan las mandarinas de Castellón",
             "Recién cogidas, de productores a menos de 100 km.",
             [("Caja de mandarinas 5 kg", "Dulces y sin semillas, 12,90 €."),
              ("Cesta de otoño", "Calabaza, setas y castañas para cuatro personas."),
              ("Envío gratis", "En pedidos de más de 40 € esta semana.")]),
            ("Tu cesta semanal con un 15 % menos", "Solo para clientes del boletín.",
             [("Cesta familiar", "Verdura de temporada para toda la semana."),
              ("Aceite de oliva nuevo", "Primera cosecha, en lata de 2 litros.")]),
        ]),
    "runclub": dict(
        sender=RUNCLUB, colour="#c0392b", every=30, first=165, hour=(18, 0), tz=LONDON,
        unsubscribe=("https://riversiderun.example/u/3b9e?list=members",
                     "mailto:leave-members@riversiderun.example"),
        footer="Riverside Run Club · Thames Path, London. You get this because you ran with us.",
        cta="Sign up",
        issues=[
            ("This month at Riverside Run Club", "New routes, a charity 10K and a coffee morning.",
             [("Charity 10K", "Sunday morning along the river; all paces welcome."),
              ("Coached intervals", "Tuesday evenings at the track, first session free.")]),
            ("Autumn race calendar", "Pick your races and train with the group.",
             [("Half marathon plan", "Twelve weeks, three runs a week."),
              ("Kit swap", "Bring the shoes you no longer use.")]),
        ]),
}


# ---------------------------------------------------------------- the mailboxes

class Demo:
    def __init__(self, now):
        self.rng = random.Random(SEED)
        self.clock = Clock(now)
        self.b = Builder(self.rng)
        self.mails = []
        self.photo = png_image(160, 120, (250, 190, 120), (60, 110, 170))
        self.logo = png_image(48, 48, (90, 170, 80), (40, 110, 50))

    def put(self, account, folder, date, msg, flags=""):
        self.mails.append(Mail(account, folder, date, msg, flags))

    def seen_flag(self, date, chance_unread=0.05):
        age = self.clock.now - date.astimezone(datetime.timezone.utc)
        if age < datetime.timedelta(days=2):
            return "" if self.rng.random() < 0.8 else "S"
        return "" if self.rng.random() < chance_unread else "S"

    # ------------------------------------------------ conversations

    def thread(self, contact, subject, turns, lang="es", attachments=None):
        """turns: (from_alice, date, text). Alice's turns go to her Sent folder (and to bob's
        inbox when the contact is bob); the contact's to alice's inbox (and bob's Sent)."""
        previous = None
        refs = []
        attachments = attachments or {}
        last_index = len(turns) - 1
        for i, (from_alice, date, text) in enumerate(turns):
            me, other = (ALICE, contact) if from_alice else (contact, ALICE)
            body = text.rstrip("\n") + "\n"
            if from_alice:
                body += ALICE_SIGNATURE if lang == "es" else ALICE_SIGNATURE_EN
            elif contact is BOB:
                body += BOB_SIGNATURE
            elif contact is CAROL:
                body += CAROL_SIGNATURE
            if previous is not None:
                if lang == "es":
                    header = es_quote_header(previous[0], previous[1])
                else:
                    header = en_quote_header(previous[0], previous[1], me[2])
                body += "\n" + header + "\n" + quoted(previous[2]) + "\n"
            subj = subject if i == 0 else ("Re: " + subject)
            html = html_of_plain(body) if (contact is CAROL and not from_alice) else None
            msg = self.b.build(me, [other], subj, date, body, html=html,
                               in_reply_to=previous[3] if previous else None,
                               references=refs[:-1] if previous else (),
                               attachments=attachments.get(i, ()),
                               incoming=not from_alice)
            answered = i < last_index
            if from_alice:
                self.put("alice@rurido.test", "Sent", date, msg, "S")
                if contact is BOB:
                    self.put("bob@rurido.test", "INBOX", date, msg,
                             "RS" if answered else self.seen_flag(date, 0.0))
            else:
                self.put("alice@rurido.test", "INBOX", date, msg,
                         "RS" if answered else self.seen_flag(date, 0.0))
                if contact is BOB:
                    self.put("bob@rurido.test", "Sent", date, msg, "S")
            previous = (date, me, body, msg["Message-ID"])
            refs.append(msg["Message-ID"])

    def conversations(self):
        c = self.clock
        csv = ("Partida;Presupuesto;Gastado\r\nDiseño;4.800;3.950\r\nDesarrollo;12.500;9.120\r\n"
               "Pruebas;3.000;1.430\r\nViajes;1.200;860\r\n").encode("utf-8")
        self.thread(BOB, "Presupuesto del proyecto Alameda", [
            (False, c.at(152, 9, 12),
             "Hola Alice,\n\nte paso el presupuesto actualizado del proyecto Alameda. He movido "
             "parte de la partida de viajes a pruebas, que vamos justos.\n\n¿Lo puedes revisar "
             "antes del viernes?\n\nGracias,\nBob"),
            (True, c.at(152, 11, 47),
             "Hola Bob,\n\nlo he mirado. Me parece bien el cambio, pero en desarrollo vamos a "
             "necesitar algo más de margen para la integración con el cliente.\n\n¿Podemos "
             "subirlo a 13.000 y bajar diseño a 4.300?\n\nUn saludo,\nAlice"),
            (False, c.at(151, 10, 3),
             "Hecho. Lo he cambiado en la hoja y se lo mando a Lucía para que lo apruebe.\n\nBob"),
            (True, c.at(151, 10, 20), "Perfecto, gracias.\n\nAlice"),
        ], attachments={0: [("presupuesto-alameda.csv", "text", "csv", csv)]})
        self.thread(BOB, "Reunión del jueves con el cliente", [
            (True, c.at(96, 16, 30),
             "Hola Bob,\n\n¿te viene bien que preparemos juntos la reunión del jueves? Me "
             "gustaría repasar la demo y las preguntas que suelen hacer.\n\nAlice"),
            (False, c.at(96, 17, 2),
             "Sí, claro. ¿Mañana a las 10:00 en la sala pequeña?\n\nSaludos,\nBob"),
            (True, c.at(96, 17, 15), "Allí estaré. Llevo el portátil con la demo.\n\nAlice"),
        ])
        self.thread(BOB, "Turnos de guardia de diciembre", [
            (False, c.at(41, 12, 5),
             "Hola,\n\nestoy cerrando los turnos de guardia de diciembre. ¿Te puedo poner la "
             "semana del 15? La del 22 ya la tiene Lucía.\n\nBob"),
            (True, c.at(41, 13, 40),
             "La del 15 me viene fatal, tengo el viaje a Lisboa. ¿Podría ser la del 8?\n\nAlice"),
            (False, c.at(40, 9, 1),
             "Sin problema, te pongo la del 8 y yo me quedo la del 15.\n\nGracias,\nBob"),
        ])
        self.thread(BOB, "Comida de equipo", [
            (False, c.at(12, 11, 30),
             "¡Buenas!\n\nEl viernes 20 hacemos la comida de equipo en La Tasquita, a las 14:00. "
             "¿Te apuntas?\n\nBob"),
            (True, c.at(12, 11, 52), "¡Claro! Apúntame. ¿Hay opción vegetariana?\n\nAlice"),
            (False, c.at(12, 12, 10), "Sí, ya lo he preguntado. Te apunto.\n\nBob"),
        ])
        self.thread(BOB, "Servidor de pruebas caído", [
            (True, c.at(1, 9, 5),
             "Bob, el servidor de pruebas no responde desde esta mañana. ¿Sabes algo?\n\nAlice"),
            (False, c.at(1, 9, 40),
             "Lo estoy mirando. Parece que se llenó el disco con los registros de anoche.\n\nBob"),
            (True, c.at(1, 9, 48), "Vale, avísame cuando esté. Tengo una demo a las 12.\n\nAlice"),
            (False, c.ago(95),
             "Ya está otra vez en marcha. He dejado rotando los registros para que no vuelva "
             "a pasar.\n\nPerdona el lío,\nBob"),
        ])

        pdf = pdf_document("Lisbon workshop - agenda", [
            "09:30  Welcome and coffee", "10:00  Otro Labs: what we build",
            "11:00  Estudio Rurido: case studies", "12:30  Lunch",
            "14:00  Working session: joint pilot", "16:30  Next steps"])
        self.thread(CAROL, "Partnership proposal: next steps", [
            (False, c.at(131, 15, 20),
             "Hi Alice,\n\nThanks again for the call on Tuesday. As promised, here is a short "
             "summary of what we discussed:\n\n- a three-month pilot with two of your clients\n"
             "- shared reporting every two weeks\n- a review meeting at the end\n\nDoes that "
             "match your notes?\n\nBest,\nCarol"),
            (True, c.at(131, 17, 5),
             "Hi Carol,\n\nYes, that matches. One addition: we would like to include a training "
             "session for the client teams in the first month.\n\nBest regards,\nAlice"),
            (False, c.at(130, 9, 45),
             "Good idea. I'll add it and send a draft agreement by the end of next week.\n\n"
             "Carol"),
            (True, c.at(130, 10, 2), "Great, thank you!\n\nAlice"),
        ], lang="en")
        self.thread(CAROL, "Slides for the Lisbon workshop", [
            (False, c.at(71, 11, 10),
             "Hi Alice,\n\nAttached is the agenda for the workshop in Lisbon. Could you send me "
             "your slides by Friday so we can print handouts?\n\nThanks!\nCarol"),
            (True, c.at(71, 12, 30),
             "Hi Carol,\n\nSure, I'll have them ready on Thursday. Is 30 minutes for our case "
             "studies still right?\n\nAlice"),
            (False, c.at(71, 13, 2), "Yes, 30 minutes including questions. Perfect.\n\nCarol"),
        ], lang="en", attachments={0: [("lisbon-workshop-agenda.pdf", "application", "pdf", pdf)]})
        self.thread(CAROL, "Quick question about the reporting format", [
            (False, c.at(26, 16, 45),
             "Hi Alice,\n\nQuick one: do your clients prefer the monthly report as a PDF or as "
             "a spreadsheet?\n\nCarol"),
            (True, c.at(25, 9, 15),
             "Hi Carol,\n\nMost of them prefer a PDF with a one-page summary, and the raw "
             "numbers as a spreadsheet on request.\n\nAlice"),
        ], lang="en")
        self.thread(CAROL, "Contract renewal", [
            (False, c.at(3, 10, 30),
             "Hi Alice,\n\nOur contract is up for renewal next month. Legal has sent me the new "
             "version; the only change is the payment term (45 days instead of 30).\n\nCould "
             "you check it with your team?\n\nKind regards,\nCarol"),
            (True, c.at(3, 12, 0),
             "Hi Carol,\n\nThanks for the heads-up. I'll check with finance and get back to you "
             "this week.\n\nAlice"),
            (False, c.ago(40),
             "Hi Alice,\n\nJust checking in on the renewal. Any news from finance?\n\nThanks,\n"
             "Carol"),
        ], lang="en")

        self.thread(MAMA, "Fotos de la comida del domingo", [
            (False, c.at(58, 21, 10),
             "Hola hija,\n\nte mando las fotos de la comida del domingo. Qué bien lo pasamos. "
             "Tu padre dice que la próxima vez la paella la hace él.\n\nBesos,\nMamá"),
            (True, c.at(58, 22, 35),
             "¡Qué bonitas, mamá! La del postre es mi favorita. Dile a papá que acepto el reto.\n\n"
             "Un beso,\nAlice"),
        ], attachments={0: [("comida-domingo-1.png", "image", "png", self.photo),
                            ("comida-domingo-2.png", "image", "png",
                             png_image(160, 120, (240, 230, 200), (120, 80, 60)))]})
        self.thread(MAMA, "¿Vienes en Navidad?", [
            (False, c.at(9, 19, 0),
             "Hola cariño,\n\n¿ya sabes qué días vienes en Navidad? Tu hermano llega el 23 y "
             "queremos organizar la cena.\n\nUn abrazo,\nMamá"),
            (True, c.at(8, 8, 50),
             "Hola mamá,\n\nllego el 23 por la tarde, en el tren de las 18:00. Me quedo hasta "
             "el 27.\n\nBesos,\nAlice"),
            (False, c.at(8, 10, 15), "¡Estupendo! Te esperamos en la estación.\n\nMamá"),
        ])
        self.thread(LUCIA, "Revisión trimestral", [
            (False, c.at(33, 9, 0),
             "Hola Alice,\n\n¿puedes prepararme para el lunes un resumen de los proyectos que "
             "llevas? Dos o tres líneas por proyecto bastan.\n\nGracias,\nLucía"),
            (True, c.at(32, 17, 45),
             "Hola Lucía,\n\naquí va:\n\n- Alameda: en plazo, presupuesto ajustado.\n- Portal "
             "Norte: retraso de una semana por el cliente.\n- Piloto con Otro Labs: arranca en "
             "enero.\n\nAlice"),
        ])
        self.thread(TOM, "Website redesign: first mock-ups", [
            (False, c.at(64, 15, 0, NEW_YORK),
             "Hello Alice,\n\nPlease find the first mock-ups for the new website at the link "
             "we shared last week. We would love your feedback on the home page in particular."
             "\n\nBest,\nTom Becker\nNorthwind Studio"),
            (True, c.at(63, 10, 20),
             "Hi Tom,\n\nThey look great. Two small things: the contact form is hard to find, "
             "and the blue of the buttons is a bit light for our brand.\n\nAlice"),
        ], lang="en")
        self.thread(JAVI, "Regalo para mamá", [
            (False, c.at(18, 20, 5),
             "Oye, ¿qué le regalamos a mamá por su cumple? Yo había pensado en un curso de "
             "cerámica, que siempre dice que le gustaría.\n\nJavi"),
            (True, c.at(18, 21, 30),
             "¡Me parece genial! Yo me encargo de buscar uno cerca de casa. Pagamos a medias.\n\n"
             "Alice"),
        ])

    # ------------------------------------------------ everything else in alice's inbox

    def newsletters(self, account, names, unread_chance=0.35):
        c = self.clock
        for name in names:
            n = NEWSLETTERS[name]
            tz = n.get("tz", MADRID)
            days, k = n["first"], 0
            while days >= 0:
                heading, intro, items = n["issues"][k % len(n["issues"])]
                issue_no = k + 1
                slug = hashlib.sha1(f"{name}{issue_no}".encode()).hexdigest()[:8]
                domain = n["sender"][1].rpartition("@")[2]
                links = [(t, d, f"https://{domain}/n/{slug}/{j}") for j, (t, d) in enumerate(items)]
                date = c.at(days, *n["hour"], tz=tz)
                unsubscribe = n["unsubscribe"]
                web = next((u for u in unsubscribe if u.startswith("https")), None)
                headers = [("List-Unsubscribe", ", ".join(f"<{u}>" for u in unsubscribe)),
                           ("List-Id", f"{n['sender'][0]} <{name}.{domain}>"),
                           ("Precedence", "bulk")]
                if web:
                    headers.append(("List-Unsubscribe-Post", "List-Unsubscribe=One-Click"))
                footer_link = web or unsubscribe[0]
                inline = ("logo@" + domain, self.logo) if name == "mercado" else None
                msg = self.b.build(
                    n["sender"], [("", account)], heading, date,
                    newsletter_text(heading, intro, links, n["footer"], footer_link),
                    html=newsletter_html(n["sender"][0], n["colour"], heading, intro, links,
                                         n["cta"], n["footer"], footer_link,
                                         logo_cid=inline[0] if inline else None),
                    headers=headers, inline_image=inline)
                self.put(account, "INBOX", date, msg, self.seen_flag(date, unread_chance))
                days -= n["every"] + self.rng.randint(-2, 2)
                k += 1

    def bank(self):
        c = self.clock
        to = [ALICE]
        today = c.now.astimezone(MADRID).date()
        first_of_month = today.replace(day=1)
        for k in range(6):
            # The statement of a month goes out on the 3rd of the next one.
            sent = first_of_month + datetime.timedelta(days=2)
            first_of_month = (first_of_month - datetime.timedelta(days=1)).replace(day=1)
            month = first_of_month
            day = (today - sent).days
            if day < 1:
                continue
            name = ES_MONTHS_LONG[month.month - 1]
            pdf = pdf_document(f"Extracto de {name} de {month.year}", [
                "Cuenta: ES76 0000 0000 00 0000004821", "Titular: Alice Romero",
                f"Saldo inicial: {self.rng.randint(2100, 3900)},{self.rng.randint(10, 99)} EUR",
                f"Saldo final: {self.rng.randint(2100, 3900)},{self.rng.randint(10, 99)} EUR"])
            date = c.at(day, 7, 30)
            msg = self.b.build(
                BANCO, to, f"Tu extracto de {name} ya está disponible", date,
                f"Hola, Alice:\n\nYa tienes disponible el extracto de tu cuenta terminada en 4821 "
                f"correspondiente a {name} de {month.year}. Te lo adjuntamos en PDF y también "
                "puedes consultarlo en la banca en línea.\n\nEste correo se ha enviado "
                "automáticamente; por favor, no respondas.\n\nBanco Meridiano\n",
                attachments=[(f"extracto-{month.year}-{month.month:02d}.pdf",
                              "application", "pdf", pdf)])
            self.put("alice@rurido.test", "INBOX", date, msg, "S")
        shops = ["SUPERMERCADOS DÍAZ", "GASOLINERA AVDA SUR", "FARMACIA CENTRAL",
                 "LIBRERIA LA PLUMA",
                 "RESTAURANTE EL OLIVO", "TIENDALIA.EXAMPLE", "CINES PLAZA", "TRANSPORTES URBANOS"]
        for n in range(9):
            days = 170 - n * 19 + self.rng.randint(-3, 3)
            date = c.at(days, self.rng.randint(9, 21), self.rng.randint(0, 59))
            shop = shops[n % len(shops)]
            amount = f"{self.rng.randint(4, 95)},{self.rng.randint(0, 99):02d}"
            msg = self.b.build(
                BANCO, to, f"Compra con tu tarjeta: {amount} € en {shop}", date,
                f"Hola, Alice:\n\nSe ha realizado una compra con tu tarjeta terminada en 0937:\n\n"
                f"  Comercio: {shop}\n  Importe: {amount} EUR\n"
                f"  Fecha: {date.strftime('%d/%m/%Y %H:%M')}\n\n"
                "Si no reconoces esta operación, llama al 900 000 123.\n\nBanco Meridiano\n")
            self.put("alice@rurido.test", "INBOX", date, msg, self.seen_flag(date))
        # Looks like the bank, fails DKIM and DMARC: the reading pane warns about it.
        date = c.ago(260)
        html = ("<html><body style=\"font-family:Arial,sans-serif\">"
                "<h2 style=\"color:#003366\">Banco Meridiano</h2>"
                "<p>Estimado cliente:</p><p>Hemos detectado un acceso inusual a su banca en línea. "
                "Para evitar el bloqueo de su cuenta, verifique sus datos en las próximas 24 horas."
                "</p><p><a href=\"https://bancomeridiano-verificacion.example/acceso\" "
                "style=\"background:#003366;color:#fff;padding:10px 18px;text-decoration:none\">"
                "Verificar mi cuenta</a></p><p>Atentamente,<br>Departamento de Seguridad</p>"
                "</body></html>\n")
        msg = self.b.build(
            ("Banco Meridiano", "seguridad@bancomeridiano.example", MADRID), to,
            "Aviso de seguridad: verifique su cuenta", date,
            "Estimado cliente:\n\nHemos detectado un acceso inusual a su banca en línea. Para "
            "evitar el bloqueo de su cuenta, verifique sus datos en las próximas 24 horas:\n\n"
            "https://bancomeridiano-verificacion.example/acceso\n\nAtentamente,\n"
            "Departamento de Seguridad\n",
            html=html, auth="mx.rurido.test; spf=pass; dkim=fail; dmarc=fail")
        self.put("alice@rurido.test", "INBOX", date, msg, "")

    def travel(self):
        c = self.clock
        to = [ALICE]
        code = "K7QX2M"
        trip = c.now.astimezone(MADRID).date() + datetime.timedelta(days=5)
        trip_text = f"{trip.day} de {ES_MONTHS_LONG[trip.month - 1]}"
        items = [
            (IBEROMAR, c.at(34, 13, 12), f"Confirmación de tu reserva {code}: Madrid – Lisboa",
             f"¡Gracias por volar con Iberomar!\n\nLocalizador: {code}\nPasajera: ALICE ROMERO\n\n"
             f"Ida: {trip_text}, IB 3104, Madrid (MAD) 08:35 – Lisboa (LIS) 08:50\n"
             f"Vuelta: 3 días después, IB 3107, Lisboa (LIS) 19:40 – Madrid (MAD) 22:00\n\n"
             "Total pagado: 148,60 €\n\n"
             "Puedes gestionar tu reserva en iberomar.example/reservas.\n"),
            (IBEROMAR, c.at(6, 9, 0), "Tu vuelo a Lisboa sale pronto: prepara tu viaje",
             f"Hola, Alice:\n\nFaltan pocos días para tu vuelo del {trip_text}. Recuerda que "
             "puedes hacer el check-in en línea desde 24 horas antes de la salida.\n\n"
             "Equipaje de mano: una pieza de 10 kg y un bolso.\n\nIberomar\n"),
            (SKYLINK, c.at(120, 8, 45, LONDON),
             "Your booking is confirmed: London (LHR) to Madrid (MAD)",
             "Dear Alice Romero,\n\nThank you for booking with SkyLink Airways.\n\n"
             "Booking reference: 9HTR4Z\nFlight SK 582, London Heathrow 07:10 - Madrid 10:35\n"
             "Seat 14C, 1 checked bag\n\nWe look forward to welcoming you on board.\n\n"
             "SkyLink Airways\n"),
            (SKYLINK, c.at(117, 7, 10, LONDON), "Your boarding pass for SK 582",
             "Dear Alice Romero,\n\nYour boarding pass is attached. Please have it ready on your "
             "phone or printed at security and at the gate.\n\nGate closes 20 minutes before "
             "departure.\n\nSkyLink Airways\n"),
            (SKYLINK, c.at(116, 19, 30, LONDON), "How was your flight with us?",
             "Dear Alice,\n\nWe hope you enjoyed your recent flight SK 582. Tell us about it in "
             "a two-minute survey: https://skylink-airways.example/survey/9HTR4Z\n\nSkyLink "
             "Airways\n"),
        ]
        for sender, date, subject, text in items:
            attachments = ()
            if "boarding pass" in subject:
                attachments = [("boarding-pass-SK582.pdf", "application", "pdf", pdf_document(
                    "Boarding pass - SK 582", ["Passenger: ROMERO/ALICE", "LHR -> MAD",
                                               "Seat 14C   Group 3", "Gate closes 06:50"]))]
            msg = self.b.build(sender, to, subject, date, text, attachments=attachments)
            self.put("alice@rurido.test", "INBOX", date, msg, self.seen_flag(date))

    def shops(self):
        c = self.clock
        orders = [
            (TIENDALIA, 140, "es", "Auriculares inalámbricos", "39,99"),
            (PARCELBOX, 100, "en", "Standing desk mat", "34.50"),
            (TIENDALIA, 66, "es", "Cafetera de goteo", "54,90"),
            (TIENDALIA, 20, "es", "Lámpara de escritorio LED", "27,45"),
            (PARCELBOX, 4, "en", "Wireless keyboard", "49.00"),
        ]
        for sender, days, lang, item, price in orders:
            number = f"{self.rng.randint(100000, 999999)}"
            if lang == "es":
                steps = [("Hemos recibido tu pedido n.º " + number,
                          f"Hola, Alice:\n\n¡Gracias por tu compra! Estos son los detalles:\n\n"
                          f"  {item} ........ {price} €\n  Envío ........ gratis\n\n"
                          "Te avisaremos cuando salga del almacén.\n\nEl equipo de Tiendalia\n"),
                         (f"Tu pedido {number} está en camino",
                          f"Hola, Alice:\n\nTu pedido ya ha salido. Número de seguimiento: "
                          f"TL{number}ES.\nEntrega prevista: en 2 o 3 días laborables.\n\n"
                          "El equipo de Tiendalia\n"),
                         (f"Pedido {number} entregado",
                          "Hola, Alice:\n\nTu pedido se ha entregado. ¿Qué te ha parecido? "
                          "Valóralo en tiendalia.example/opiniones.\n\nEl equipo de Tiendalia\n")]
            else:
                steps = [(f"Order #{number} confirmed",
                          f"Hi Alice,\n\nThanks for your order!\n\n  {item} ........ ${price}\n"
                          "  Shipping ........ free\n\nWe'll e-mail you when it "
                          "ships.\n\nParcelbox\n"),
                         (f"Your order #{number} has shipped",
                          f"Hi Alice,\n\nGood news: your order is on its way. Tracking number: "
                          f"PB{number}US.\n\nParcelbox\n"),
                         (f"Delivered: your order #{number}",
                          "Hi Alice,\n\nYour package was delivered today. Enjoy!\n\nParcelbox\n")]
            for k, (subject, text) in enumerate(steps):
                d = days - 2 * k
                if d < 0:
                    break
                tz = MADRID if lang == "es" else NEW_YORK
                date = c.at(d, 10 + 3 * k, 7 * k + 3, tz)
                msg = self.b.build(sender, [ALICE], subject, date, text)
                self.put("alice@rurido.test", "INBOX", date, msg, self.seen_flag(date))
        for n, days in enumerate(range(160, 0, -31)):
            month = (c.now.astimezone(MADRID) - datetime.timedelta(days=days)).month
            amount = f"{self.rng.randint(38, 92)},{self.rng.randint(0, 99):02d}"
            date = c.at(days, 6, 55)
            msg = self.b.build(
                ELECTRICA, [ALICE], f"Tu factura de {ES_MONTHS_LONG[month - 1]}: {amount} €", date,
                f"Hola, Alice:\n\nYa está disponible tu factura de luz de "
                f"{ES_MONTHS_LONG[month - 1]}.\n\nImporte: {amount} €\nCargo en cuenta: en 5 días\n"
                f"Consumo: {self.rng.randint(120, 260)} kWh\n\nConsulta el detalle en "
                "electricadelsur.example/area-clientes.\n\nEléctrica del Sur\n")
            self.put("alice@rurido.test", "INBOX", date, msg, self.seen_flag(date))

    def office(self):
        """Mail to the whole office: alice and bob both get it."""
        c = self.clock
        todos = ("Todo el equipo", "todos@rurido.test", MADRID)
        items = [
            (RRHH, c.at(178, 9, 0), "Calendario laboral del segundo semestre",
             "Hola a todos:\n\nOs recordamos que ya está publicado el calendario laboral del "
             "segundo semestre en la intranet. Los festivos locales son el 9 de noviembre y el "
             "8 de diciembre.\n\nRecursos Humanos\n"),
            (RRHH, c.at(125, 9, 30), "Nueva política de teletrabajo",
             "Hola a todos:\n\nA partir del mes que viene podréis teletrabajar hasta tres días "
             "por semana. Tenéis los detalles en el documento adjunto.\n\nRecursos Humanos\n"),
            (SOPORTE, c.at(88, 18, 0), "Mantenimiento programado del correo el sábado",
             "Hola:\n\nEl sábado de 8:00 a 10:00 haremos tareas de mantenimiento en el servidor "
             "de correo. Es posible que no podáis enviar mensajes durante unos minutos.\n\n"
             "Soporte IT\n"),
            (RRHH, c.at(60, 12, 0), "Encuesta de clima laboral (5 minutos)",
             "Hola a todos:\n\nOs agradeceríamos que respondierais a la encuesta anual de clima "
             "laboral antes del día 30. Es anónima y dura cinco minutos.\n\nRecursos Humanos\n"),
            (SOPORTE, c.at(45, 9, 15), "Cambio de contraseña obligatorio",
             "Hola:\n\nPor seguridad, todas las contraseñas de la intranet caducan este mes. "
             "Cambiadla desde la intranet, nunca desde un enlace recibido por correo.\n\n"
             "Soporte IT\n"),
            (LUCIA, c.at(22, 10, 0), "Invitación: Planificación del primer trimestre",
             "Hola a todos:\n\nOs convoco a la reunión de planificación del primer trimestre. "
             "Tenéis la invitación adjunta.\n\nLucía\n"),
            (RRHH, c.at(14, 13, 0), "Cena de Navidad: confirma tu asistencia",
             "Hola a todos:\n\nLa cena de Navidad será el jueves 18 a las 21:00 en el "
             "restaurante El Olivo. Confirmad vuestra asistencia antes del viernes.\n\n"
             "Recursos Humanos\n"),
            (SOPORTE, c.ago(300), "Renovación de portátiles: recogida esta semana",
             "Hola:\n\nLos portátiles nuevos ya han llegado. Pasad por la sala de soporte "
             "cuando os venga bien; el cambio lleva unos 20 minutos.\n\nSoporte IT\n"),
        ]
        for sender, date, subject, text in items:
            attachments = ()
            if subject.startswith("Invitación"):
                start = c.at(0, 10, 0) + datetime.timedelta(days=30)
                attachments = [("invitacion.ics", "text", "calendar", ics_invite(
                    "q1-planning@rurido.test", "Planificación del primer trimestre", start, 90,
                    LUCIA, [ALICE, BOB], "Sala grande"))]
            if subject.startswith("Nueva política"):
                attachments = [("politica-teletrabajo.pdf", "application", "pdf", pdf_document(
                    "Politica de teletrabajo", ["Hasta tres dias por semana.",
                                                 "Acordar los dias con tu responsable.",
                                                 "Conexion siempre por la VPN."]))]
            msg = self.b.build(sender, [todos], subject, date, text, attachments=attachments)
            for account in ("alice@rurido.test", "bob@rurido.test"):
                self.put(account, "INBOX", date, msg, self.seen_flag(date))

    def lucia_and_tom(self):
        c = self.clock
        for date, subject, text, sender in [
            (c.at(110, 9, 20), "Objetivos del equipo para el semestre",
             "Hola Alice,\n\nte dejo en la carpeta compartida el borrador de objetivos. Me "
             "interesa tu opinión sobre el tercero.\n\nLucía", LUCIA),
            (c.at(75, 16, 10), "Vacaciones aprobadas",
             "Hola Alice,\n\nte confirmo que tus vacaciones del 23 al 27 están aprobadas.\n\n"
             "Lucía", LUCIA),
            (c.at(2, 18, 40), "Re: Portal Norte",
             "Alice, el cliente de Portal Norte ha vuelto a pedir cambios. ¿Lo vemos mañana a "
             "primera hora?\n\nLucía", LUCIA),
            (c.at(48, 14, 0, NEW_YORK), "Invoice for October",
             "Hello Alice,\n\nPlease find our invoice for October attached. Payment terms are 30 "
             "days.\n\nThank you,\nTom Becker\nNorthwind Studio", TOM),
            (c.at(7, 11, 30, NEW_YORK), "Launch date",
             "Hi Alice,\n\nWe are ready to launch the new site on the 14th. Does that work on "
             "your side?\n\nTom", TOM),
            (c.at(70, 21, 15), "¿Pádel el domingo?",
             "¿Te apuntas al pádel el domingo a las 11? Somos tres y nos falta una.\n\nJavi", JAVI),
            (c.at(90, 8, 0), "Tu espacio en la nube está al 80 %",
             "Hola, Alice:\n\nHas usado el 80 % de tus 50 GB. Libera espacio o amplía tu plan en "
             "nubesegura.example/planes.\n\nNube Segura",
             ("Nube Segura", "no-reply@nubesegura.example", MADRID)),
            (c.at(52, 17, 0), "Convocatoria de junta ordinaria de propietarios",
             "Estimados vecinos:\n\nSe convoca junta ordinaria el martes día 12 a las 19:30 en el "
             "portal. Orden del día: cuentas del año, derrama del ascensor y ruegos y "
             "preguntas.\n\nAdministración de Fincas Robles",
             ("Administración de Fincas Robles", "administracion@fincas-robles.example", MADRID)),
            (c.at(37, 10, 45), "Recordatorio de su cita",
             "Hola, Alice:\n\nLe recordamos su cita en la Clínica Dental Sonrisa el jueves a las "
             "17:30. Si no puede venir, llámenos al 91 000 45 67.\n\nUn saludo",
             ("Clínica Dental Sonrisa", "citas@clinicasonrisa.example", MADRID)),
            (c.at(15, 9, 5), "Préstamo a punto de vencer",
             "Hola, Alice:\n\nEl préstamo de «Ciudades de paso» vence dentro de 3 días. Puedes "
             "renovarlo desde tu área de lector.\n\nBiblioteca Municipal",
             ("Biblioteca Municipal", "biblioteca@ayto-ejemplo.example", MADRID)),
        ]:
            attachments = ()
            if subject.startswith("Invoice"):
                attachments = [("northwind-invoice-1042.pdf", "application", "pdf", pdf_document(
                    "Invoice 1042", ["Northwind Studio", "Website redesign - October",
                                     "Amount due: 2,400.00 EUR", "Terms: 30 days"]))]
            msg = self.b.build(sender, [ALICE], subject, date, text + "\n",
                               attachments=attachments)
            flags = self.seen_flag(date)
            if subject.startswith("Re: Portal"):
                flags = "F"  # flagged and unread: something to do tomorrow
            self.put("alice@rurido.test", "INBOX", date, msg, flags)

    def archive_trash_junk_drafts(self):
        c = self.clock
        archive = [
            (TIENDALIA,
             178,
             "Factura de tu pedido 558210",
             "Hola, Alice:\n\nAdjuntamos la factura de tu pedido.\n"),
            (IBEROMAR,
             176,
             "Tu tarjeta de embarque: Madrid – Bilbao",
             "Tarjeta de embarque adjunta. ¡Buen viaje!\n"),
            (LUCIA,
             174,
             "Acta de la reunión de arranque",
             "Hola,\n\nos paso el acta de la reunión de arranque del proyecto Alameda.\n\nLucía\n"),
            (RRHH,
             172,
             "Tu nómina de junio",
             "Hola, Alice:\n\nYa tienes disponible tu nómina en el portal del "
             "empleado.\n\nRecursos Humanos\n"),
            (RRHH,
             141,
             "Tu nómina de julio",
             "Hola, Alice:\n\nYa tienes disponible tu nómina en el portal del "
             "empleado.\n\nRecursos Humanos\n"),
            (RRHH,
             110,
             "Tu nómina de agosto",
             "Hola, Alice:\n\nYa tienes disponible tu nómina en el portal del "
             "empleado.\n\nRecursos Humanos\n"),
            (TOM,
             168,
             "Kick-off notes",
             "Hi Alice,\n\nHere are my notes from the kick-off call. Speak soon!\n\nTom\n"),
            (CAROL,
             165,
             "Nice to meet you",
             "Hi Alice,\n\nIt was great meeting you at the conference in Valencia. Let's stay in "
             "touch!\n\nCarol\n"),
            (ELECTRICA,
             163,
             "Bienvenida a Eléctrica del Sur",
             "Hola, Alice:\n\nTu contrato ya está activo. ¡Bienvenida!\n"),
            (SKYLINK,
             160,
             "Your receipt: booking 7GHS2A",
             "Dear Alice,\n\nThis is your receipt for booking 7GHS2A. Total: 212.40 GBP.\n"),
            (MAMA,
             158,
             "Receta de la tarta de queso",
             "Hola hija,\n\naquí tienes la receta que me pediste:\n\n- 500 g de queso crema\n- 4 "
             "huevos\n- 200 ml de nata\n- 150 g de azúcar\n\nHorno a 200 grados, 25 "
             "minutos.\n\nMamá\n"),
            (JAVI,
             155,
             "Fotos del viaje a Asturias",
             "¡Mira qué fotos! Tenemos que volver.\n\nJavi\n"),
            (BANCO,
             150,
             "Tu nueva tarjeta ya está en camino",
             "Hola, Alice:\n\nTu nueva tarjeta llegará en 5 días laborables.\n\nBanco Meridiano\n"),
            (SOPORTE,
             146,
             "Alta en la VPN",
             "Hola Alice:\n\nYa tienes acceso a la VPN. Las instrucciones están en la "
             "intranet.\n\nSoporte IT\n"),
            (BOB,
             139,
             "Acceso al repositorio",
             "Hola Alice,\n\nya te he dado acceso al repositorio del proyecto.\n\nBob\n"),
        ]
        for sender, days, subject, text in archive:
            date = c.at(days, self.rng.randint(8, 19), self.rng.randint(0, 59), sender[2])
            attachments = ()
            if sender is JAVI:
                attachments = [("asturias.png", "image", "png",
                                png_image(160, 120, (170, 210, 240), (40, 120, 60)))]
            msg = self.b.build(sender, [ALICE], subject, date, text, attachments=attachments)
            self.put("alice@rurido.test", "Archive", date, msg, "S")

        trash = [
            (ALISIOS,
             27,
             "Últimas plazas para el crucero por el Mediterráneo",
             "Reserva ahora con un 20 % de descuento.\n"),
            (LUCIA,
             23,
             "Cancelada: Revisión de diseño",
             "Hola,\n\nsuspendemos la revisión de diseño de mañana. Os aviso con la nueva "
             "fecha.\n\nLucía\n"),
            (PARCELBOX,
             16,
             "Rate your recent purchase",
             "Hi Alice,\n\nHow would you rate your recent purchase? It only takes a minute.\n"),
            (TIENDALIA,
             10,
             "¡Vuelve el Black Friday! Hasta un 50 %",
             "Descuentos en cientos de productos solo este fin de semana.\n"),
            (RUNCLUB,
             5,
             "Reminder: membership renewal",
             "Hi Alice,\n\nYour club membership ends this month. Renew online at "
             "riversiderun.example.\n"),
        ]
        for sender, days, subject, text in trash:
            date = c.at(days, self.rng.randint(8, 19), self.rng.randint(0, 59), sender[2])
            msg = self.b.build(sender, [ALICE], subject, date, text)
            self.put("alice@rurido.test", "Trash", date, msg, "S")

        junk = [
            (("Premios Online", "premios@ganador-hoy.example", MADRID),
             "¡¡Felicidades!! Ha sido seleccionado para ganar un móvil de última generación",
             "Estimado usuario:\n\nHa sido seleccionado entre miles de participantes. Reclame su "
             "premio AHORA haciendo clic aquí antes de 24 horas.\n"),
            (("Dr. James Wilson", "j.wilson.fund@inheritance-office.example", LONDON),
             "URGENT: Unclaimed inheritance of $4,500,000",
             "Dear Friend,\n\nI am contacting you regarding an unclaimed inheritance. Kindly reply "
             "with your full name and bank details.\n"),
            (("Crypto Wealth", "info@crypto-wealth-now.example", NEW_YORK),
             "Turn 250 € into 12.000 € in 30 days",
             "Our smart trading robot works while you sleep. Join 50,000 happy investors today!\n"),
            (("Farmacia Express 24", "ventas@farmacia-express24.example", MADRID),
             "Medicamentos sin receta con un 80% de descuento",
             "Envío discreto en 24 horas. Sin receta. Pague al recibir.\n"),
            (("Servicio de Paquetería", "notificacion@entregas-pendientes.example", MADRID),
             "Su paquete no pudo ser entregado",
             "Su paquete está retenido por falta de pago de 1,99 € en gastos de aduana. Pague aquí "
             "para recibirlo.\n"),
            (("Hot Deals", "deals@mega-outlet.example", NEW_YORK),
             "Designer watches 90% OFF — today only!!!",
             "Luxury watches at unbelievable prices. Limited stock. Order now!\n"),
            (("Lotería Europea", "resultados@euro-loteria-oficial.example", MADRID),
             "Notificación oficial de premio: 850.000 €",
             "Su dirección de correo ha resultado premiada en el sorteo internacional. Envíe sus "
             "datos para tramitar el pago.\n"),
            (("Account Team", "security@account-verify-center.example", NEW_YORK),
             "Your mailbox is almost full — verify now",
             "Your mailbox has exceeded its storage limit. Verify your account within 12 hours or "
             "lose your messages.\n"),
        ]
        for n, (sender, subject, text) in enumerate(junk):
            date = c.at(2 + n * 5 + self.rng.randint(0, 3), self.rng.randint(0, 23),
                        self.rng.randint(0, 59), sender[2])
            msg = self.b.build(sender, [ALICE], subject, date, text,
                               auth=f"mx.rurido.test; spf=softfail "
                                    f"smtp.mailfrom={sender[1].rpartition('@')[2]}; "
                                    "dkim=none; dmarc=none")
            self.put("alice@rurido.test", "Junk", date, msg, "" if n < 3 else "S")

        drafts = [
            (CAROL, c.ago(20), "Re: Contract renewal",
             "Hi Carol,\n\nFinance is fine with 45 days as long as the first invoice keeps the "
             "30-day term. I'll confirm once I hear back from\n"),
            (LUCIA, c.at(1, 19, 10), "Notas para la revisión trimestral",
             "Puntos para la revisión:\n\n- Alameda: cerrar la partida de pruebas\n- Portal Norte: "
             "plan si el cliente vuelve a retrasarse\n- Formación del piloto con Otro Labs\n"),
        ]
        for person, date, subject, text in drafts:
            msg = self.b.build(ALICE, [person], subject, date, text, incoming=False)
            self.put("alice@rurido.test", "Drafts", date, msg, "DS")

    def bob_extras(self):
        """Bob's own mail besides the conversations and the office-wide messages."""
        c = self.clock
        to = [BOB]
        items = [
            (("Ana Sánchez", "ana.sanchez@correo-familia.example", MADRID), c.at(44, 20, 30),
             "Cumpleaños de papá", "Hola Roberto,\n\n¿llevas tú la tarta el sábado? Yo pongo las "
                                   "velas.\n\nAna\n"),
            (("Monitorización", "alertas@rurido.test", MADRID), c.at(1, 7, 12),
             "[ALERTA] disco al 95 % en pruebas-01",
             "El volumen /var de pruebas-01 ha superado el 95 % de uso.\n"),
            (("Monitorización", "alertas@rurido.test", MADRID), c.ago(110),
             "[RESUELTO] disco al 95 % en pruebas-01",
             "El volumen /var de pruebas-01 ha vuelto al 41 % de uso.\n"),
            (LUCIA, c.at(5, 11, 0), "Guardias de enero",
             "Hola Bob,\n\n¿puedes preparar también el cuadrante de guardias de enero?\n\nLucía\n"),
            (PARCELBOX, c.at(30, 15, 20, NEW_YORK), "Order #771234 confirmed",
             "Hi Roberto,\n\nThanks for your order of a USB-C dock.\n\nParcelbox\n"),
        ]
        for sender, date, subject, text in items:
            msg = self.b.build(sender, to, subject, date, text)
            self.put("bob@rurido.test", "INBOX", date, msg, self.seen_flag(date))

    def generate(self):
        self.conversations()
        self.newsletters("alice@rurido.test",
                         ["lapluma", "weeklybyte", "alisios", "mercado", "runclub"])
        self.bank()
        self.travel()
        self.shops()
        self.office()
        self.lucia_and_tom()
        self.archive_trash_junk_drafts()
        self.newsletters("bob@rurido.test", ["runclub", "alisios"])
        self.bob_extras()
        return self.mails


# ---------------------------------------------------------------- writing

def load_testservers():
    loader = importlib.machinery.SourceFileLoader("testservers", os.path.join(HERE, "testservers"))
    spec = importlib.util.spec_from_loader("testservers", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def by_mailbox(mails):
    boxes = {}
    for m in mails:
        boxes.setdefault((m.account, m.folder), []).append(m)
    for box in boxes.values():
        box.sort(key=lambda m: m.date)
    return boxes


def write_to_servers(ts, state_dir, mails):
    info = ts.load_servers(state_dir)
    boxes = by_mailbox(mails)
    for account in sorted({a for a, _ in boxes}):
        user = ts.find_user(info, account)
        ts.cmd_reset(argparse.Namespace(state_dir=state_dir, user=account))
        # Dovecot creates the fresh home and the special folders with the right owner.
        ts.doveadm(info, "mailbox", "status", "-u", account, "messages", "INBOX")
        for (acc, folder), box in sorted(boxes.items()):
            if acc != account:
                continue
            path = ts.mailbox_dir(info, user, folder)
            tmp_dir = os.path.join(path, "tmp")
            for n, m in enumerate(box):
                stamp = int(m.date.timestamp())
                # Dovecot gives UIDs in file-name order: the date first keeps them in date order.
                name = f"{stamp:010d}.M{n:06d}P{os.getpid()}.rurido-demo"
                data = m.data()
                tmp = os.path.join(tmp_dir, name)
                with open(tmp, "wb") as f:
                    f.write(data)
                os.chown(tmp, info["mail_uid"], info["mail_gid"])
                os.utime(tmp, (stamp, stamp))
                flags = "".join(sorted(m.flags))
                os.rename(tmp, os.path.join(path, "cur", f"{name},S={len(data)}:2,{flags}"))
            ts.doveadm(info, "mailbox", "status", "-u", account, "uidnext", folder)
    for (account, folder), box in sorted(boxes.items()):
        unread = sum(1 for m in box if "S" not in m.flags)
        print(f"{account} {folder}: {len(box)} messages, {unread} unread")


def write_to_dir(out, mails):
    for (account, folder), box in sorted(by_mailbox(mails).items()):
        d = os.path.join(out, account, folder)
        os.makedirs(d, exist_ok=True)
        for n, m in enumerate(box, 1):
            with open(os.path.join(d, f"{n:03d}.eml"), "wb") as f:
                f.write(m.data())


def main():
    parser = argparse.ArgumentParser(description="Writes the demo mailboxes.")
    parser.add_argument("state_dir", nargs="?", help="state dir of running test servers")
    parser.add_argument("--out", help="write .eml files into this folder instead")
    args = parser.parse_args()
    if bool(args.state_dir) == bool(args.out):
        parser.error("give either STATE_DIR or --out DIR")
    mails = Demo(datetime.datetime.now(datetime.timezone.utc)).generate()
    if args.out:
        write_to_dir(args.out, mails)
        return 0
    ts = load_testservers()
    try:
        write_to_servers(ts, args.state_dir, mails)
    except (ts.Failure, OSError, subprocess.CalledProcessError) as e:
        print(f"demo_mail: {e}", file=sys.stderr)
        return 1
    return 0

if __name__ == "__main__":
    sys.exit(main())
