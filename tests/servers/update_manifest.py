#!/usr/bin/python3
"""Serves one update manifest over HTTPS on 127.0.0.1, for the demo's update banner.

  update_manifest.py CERT KEY VERSION     prints the port, then serves until stopped

GET /descargas/version.json answers {"windows": {"version": VERSION, "url": ...}}; any
other path gets 404. Standard library only; runs with Debian's /usr/bin/python3.
"""
import http.server
import json
import ssl
import sys


def main():
    cert, key, version = sys.argv[1:4]
    body = json.dumps({"windows": {"version": version, "url": "https://descargas.rurido.app/",
                                   "notes": "Versión de demostración"}}).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            found = self.path == "/descargas/version.json"
            self.send_response(200 if found else 404)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body) if found else 0))
            self.end_headers()
            if found:
                self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
