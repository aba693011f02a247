"""An HTTPS server on 127.0.0.1 with the certificate given, for the AI client's
certificate check. Writes its port to a file, answers POSTs with a fixed Claude
reply, and ends after two answered requests or 30 seconds."""
import http.server
import ssl
import sys
import time

cert, key, port_file = sys.argv[1], sys.argv[2], sys.argv[3]
answered = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global answered
        self.rfile.read(int(self.headers.get("content-length", 0)))
        body = b'{"content":[{"type":"text","text":"tls ok"}]}'
        self.send_response(200)
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        answered += 1

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.timeout = 0.5
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(port_file + ".tmp", port_file)
end = time.time() + 30
while answered < 2 and time.time() < end:
    server.handle_request()
