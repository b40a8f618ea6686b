#!/usr/bin/python3
"""The demo registry's web services, on loopback only.

HTTP (--http-port, default 2280):
  GET /monta_pagseguro.asp?comprador=...&referencia=...&valor=...
      the demo checkout page: echoes the buyer, the reference and the amount and tells the
      member to go back to the program; no payment is made.
  GET /sepsBoleto/<merchant>/prepara_pagto.asp?Merchantid=...&orderid=...
      the bank's slip page as the client opens it: a demo bank slip showing the slip number
      (orderid) and the merchant (other fields received are listed too).
  GET /boleto?numero=...&lojista=...
      the same demo slip under a short address.
  anything else: a 404 page.

FTP (--ftp-port, default 2221), unless --no-ftp: one user (--ftp-user, default "resenhas",
password from the environment variable ZAV_DEMO_FTP_PASSWORD) who may write into --ftp-dir
(default demo/resenhas), where the client uploads the markings pictures.

Every request is logged to stderr, one line each. SIGTERM and SIGINT stop the process.
"""

import argparse
import decimal
import html
import http.server
import logging
import os
import re
import signal
import sys
import threading
import urllib.parse

PROG = "demo_services"

# Bytes that may stay as they are in a request target; everything else is percent-escaped.
_TARGET_SAFE = frozenset(range(0x21, 0x7F))


def log(message):
    sys.stderr.write("%s: %s\n" % (PROG, message))
    sys.stderr.flush()


def lenient_text(raw):
    """Text from bytes sent by a client that may use UTF-8 or a Windows code page."""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        try:
            return raw.decode("cp1252")
        except UnicodeDecodeError:
            return raw.decode("latin-1")


def parse_query(query):
    """The query's fields as (name, value) pairs, decoded leniently.

    Values may arrive unencoded: a piece without "=" belongs to the previous value (a raw "&"
    in a name such as "PAI & FILHOS").
    """
    fields = []
    for piece in query.split("&"):
        if "=" not in piece:
            if fields:
                name, value = fields[-1]
                fields[-1] = (name, value + "&" + piece)
            elif piece:
                fields.append((piece, ""))
            continue
        name, value = piece.split("=", 1)
        fields.append((name, value))
    decoded = []
    for name, value in fields:
        name = lenient_text(urllib.parse.unquote_to_bytes(name.replace("+", " "))).strip()
        value = lenient_text(urllib.parse.unquote_to_bytes(value.replace("+", " "))).strip()
        decoded.append((name.lower(), value))
    return decoded


def find(fields, *names):
    """The first of the names the query carries, and its value; ("", "") if none."""
    for wanted in names:
        for name, value in fields:
            if name == wanted:
                return wanted, value
    return "", ""


def first_of(fields, *names):
    return find(fields, *names)[1]


def brazilian_amount(text):
    """ "30.00" -> "R$ 30,00"; also takes "30,00" and "1.234,56". Unreadable text is kept."""
    cleaned = text.strip().replace("R$", "").replace(" ", "")
    if "," in cleaned:
        cleaned = cleaned.replace(".", "").replace(",", ".")
    try:
        amount = decimal.Decimal(cleaned)
    except decimal.InvalidOperation:
        return text
    if not amount.is_finite():
        return text
    amount = amount.quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP)
    sign = "-" if amount < 0 else ""
    whole, cents = "{:.2f}".format(abs(amount)).split(".")
    groups = []
    while len(whole) > 3:
        groups.insert(0, whole[-3:])
        whole = whole[:-3]
    groups.insert(0, whole)
    return "R$ %s%s,%s" % (sign, ".".join(groups), cents)


_STYLE = """
body { font-family: "Liberation Sans", Arial, sans-serif; background: #f3f1ec; color: #222;
       margin: 0; padding: 2em 1em; }
main { max-width: 40em; margin: 0 auto; background: #fff; border: 1px solid #cfc8b8;
       border-radius: 6px; padding: 1.5em 2em; }
h1 { font-size: 1.4em; margin: 0 0 .2em 0; color: #5a3e1b; }
p.sub { margin: 0 0 1.2em 0; color: #666; }
table { border-collapse: collapse; width: 100%; margin: 1em 0; }
th, td { text-align: left; padding: .45em .6em; border-bottom: 1px solid #e4dfd3; }
th { width: 11em; color: #555; font-weight: normal; }
td.valor { font-size: 1.2em; font-weight: bold; }
.aviso { background: #fff6d6; border: 1px solid #e2c76b; border-radius: 4px;
         padding: .8em 1em; margin: 1em 0; }
"""


def page(title, subtitle, body):
    return (
        "<!DOCTYPE html>\n"
        '<html lang="pt-BR">\n<head>\n<meta charset="utf-8">\n'
        "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<main>\n"
        "<h1>%s</h1>\n<p class=\"sub\">%s</p>\n%s\n</main>\n</body>\n</html>\n"
        % (html.escape(title), _STYLE, html.escape(title), html.escape(subtitle), body)
    )


def rows(pairs):
    out = ["<table>"]
    for label, value, css in pairs:
        klass = ' class="%s"' % css if css else ""
        out.append("<tr><th>%s</th><td%s>%s</td></tr>"
                   % (html.escape(label), klass, html.escape(value) or "&mdash;"))
    out.append("</table>")
    return "\n".join(out)


def checkout_page(fields):
    comprador = first_of(fields, "comprador")
    referencia = first_of(fields, "referencia")
    valor = first_of(fields, "valor")
    body = (
        "<p>Esta é a página de pagamento de demonstração do registro. "
        "Ela recebeu os dados abaixo:</p>\n"
        + rows([
            ("Comprador", comprador, ""),
            ("Referência", referencia, ""),
            ("Valor", brazilian_amount(valor) if valor else "", "valor"),
        ])
        + '\n<div class="aviso"><p><strong>Nenhum pagamento real é feito.</strong> '
        "Nada é cobrado e nenhum dado sai deste computador.</p>\n"
        "<p>Volte ao programa e escolha "
        "<strong>&quot;Voltar após pagamento pagseguro&quot;</strong>.</p></div>"
    )
    return page("Pagamento de demonstração", "Registro de demonstração", body)


_SLIP_NUMBER = ("numero", "orderid", "nosso_numero", "boleto", "numero_boleto", "documento")
_SLIP_MERCHANT = ("lojista", "merchantid", "loja", "cedente", "cod_lojista", "codigo_lojista")
# The bank's own address of a slip page: /sepsBoleto/<merchant>/prepara_pagto.asp.
_BANK_SLIP_ROUTE = re.compile(r"^/sepsboleto/([^/]+)/prepara_pagto\.asp$")


def slip_page(fields, path_merchant=""):
    numero_campo, numero = find(fields, *_SLIP_NUMBER)
    lojista_campo, lojista = find(fields, *_SLIP_MERCHANT)
    if not lojista:
        lojista = path_merchant
    shown = [("Número do boleto", numero, "valor"), ("Lojista", lojista, "")]
    used = {numero_campo, lojista_campo}
    for name, value in fields:
        if name in used or not name:
            continue
        used.add(name)
        if name == "valor":
            value = brazilian_amount(value)
        shown.append((name.replace("_", " ").capitalize(), value, ""))
    body = (
        "<p>Boleto bancário de demonstração do registro.</p>\n"
        + rows(shown)
        + '\n<div class="aviso"><p><strong>Este boleto é apenas uma demonstração:</strong> '
        "não tem valor e não pode ser pago.</p></div>"
    )
    return page("Boleto de demonstração", "Registro de demonstração", body)


def not_found_page(path):
    body = ("<p>O endereço <code>%s</code> não existe neste servidor de demonstração.</p>"
            % html.escape(path))
    return page("Página não encontrada", "Registro de demonstração", body)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "ZavDemo/1.0"
    sys_version = ""

    def parse_request(self):
        # Addresses may come unencoded (spaces, accented letters as raw bytes): escape the
        # target so that the request line is well formed before the standard parsing.
        line = self.raw_requestline.rstrip(b"\r\n")
        first = line.find(b" ")
        last = line.rfind(b" ")
        if 0 < first < last and line[last + 1:].startswith(b"HTTP/"):
            target = line[first + 1:last].strip(b" ")
            escaped = b"".join(bytes([c]) if c in _TARGET_SAFE else b"%%%02X" % c for c in target)
            self.raw_requestline = line[:first + 1] + escaped + line[last:] + b"\r\n"
        return super().parse_request()

    def _answer(self, send_body):
        parts = urllib.parse.urlsplit(self.path)
        path = lenient_text(urllib.parse.unquote_to_bytes(parts.path))
        fields = parse_query(parts.query)
        route = path.lower().rstrip("/")
        if route == "/monta_pagseguro.asp":
            status, text = 200, checkout_page(fields)
        elif route == "/boleto":
            status, text = 200, slip_page(fields)
        elif _BANK_SLIP_ROUTE.match(route):
            status, text = 200, slip_page(fields, path.rstrip("/").split("/")[2])
        else:
            status, text = 404, not_found_page(path)
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if send_body:
            self.wfile.write(data)

    def do_GET(self):
        self._answer(True)

    def do_HEAD(self):
        self._answer(False)

    def log_message(self, format, *args):
        log("http %s %s" % (self.client_address[0], format % args))


class HttpServer(http.server.ThreadingHTTPServer):
    daemon_threads = True


def start_ftp(args, password):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    os.makedirs(args.ftp_dir, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.ftp_user, password, os.path.abspath(args.ftp_dir), perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.banner = "Registro de demonstração: FTP das resenhas"
    Handler.permit_foreign_addresses = False  # active mode: data connections back to the client only
    return FTPServer(("127.0.0.1", args.ftp_port), Handler)


def main():
    parser = argparse.ArgumentParser(description="The demo registry's web services (loopback only).")
    parser.add_argument("--http-port", type=int, default=2280)
    parser.add_argument("--ftp-port", type=int, default=2221)
    parser.add_argument("--ftp-user", default="resenhas")
    parser.add_argument("--ftp-password", default=None,
                        help="FTP password (default: the environment variable ZAV_DEMO_FTP_PASSWORD)")
    parser.add_argument("--ftp-dir", default=os.path.join("demo", "resenhas"))
    parser.add_argument("--no-ftp", action="store_true", help="serve HTTP only")
    args = parser.parse_args()

    stop = threading.Event()

    def on_signal(signum, frame):
        stop.set()

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    ftp = None
    if not args.no_ftp:
        password = args.ftp_password
        if password is None:
            password = os.environ.get("ZAV_DEMO_FTP_PASSWORD", "")
        if not password:
            log("no FTP password: set ZAV_DEMO_FTP_PASSWORD (or pass --no-ftp)")
            return 2
        logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                            format=PROG + ": ftp %(message)s")
        try:
            ftp = start_ftp(args, password)
        except ImportError:
            log("the FTP server needs python3-pyftpdlib (scripts/setup.sh installs it)")
            return 1
        except OSError as error:
            log("cannot serve FTP on 127.0.0.1:%d: %s" % (args.ftp_port, error))
            return 1

    try:
        httpd = HttpServer(("127.0.0.1", args.http_port), Handler)
    except OSError as error:
        log("cannot serve HTTP on 127.0.0.1:%d: %s" % (args.http_port, error))
        if ftp is not None:
            ftp.close_all()
        return 1
    http_thread = threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.5},
                                   name="http", daemon=True)
    http_thread.start()
    log("HTTP on http://127.0.0.1:%d/" % httpd.server_address[1])
    if ftp is not None:
        log("FTP on 127.0.0.1:%d, user %s, folder %s"
            % (ftp.address[1], args.ftp_user, os.path.abspath(args.ftp_dir)))

    try:
        while not stop.is_set():
            if ftp is not None:
                ftp.ioloop.loop(0.5, blocking=False)
            else:
                stop.wait(0.5)
    finally:
        if ftp is not None:
            ftp.close_all()
        httpd.shutdown()
        httpd.server_close()
        http_thread.join(5)
        log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
