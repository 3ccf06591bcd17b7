#!/usr/bin/env python3
"""HTTP server for the download tests, on 127.0.0.1 at a free port (printed as "PORT <n>").

Serves the files of --dir like python3's http.server, and besides:
  /private/<file>   needs Basic authentication with --user and --password (else 401)
  /nolength/<file>  the file without a Content-Length header (the connection end ends it)
  /cut/<file>       announces the whole length, sends half the file and closes
  /slow/<n>         n KiB of 'x', one KiB per second
  absolute URLs     answered as a proxy would (the request line names the whole URL); with
                    --proxy-user/--proxy-password a Proxy-Authorization header is required
Each request is logged on standard error as http.server does ("HEAD /a.log HTTP/1.1" 200 -).
"""
import argparse
import base64
import functools
import http.server
import os
import sys
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    settings = None

    def _auth_ok(self, header, user, password):
        expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
        return self.headers.get(header) == expected

    def _route(self):
        s = Handler.settings
        if self.path.startswith("http://"):
            if s.proxy_user and not self._auth_ok("Proxy-Authorization", s.proxy_user,
                                                  s.proxy_password):
                self._plain(407, b"proxy authentication required",
                            {"Proxy-Authenticate": 'Basic realm="proxy"'})
                return None
            self.path = urllib.parse.urlsplit(self.path).path or "/"
        if self.path.startswith("/private/"):
            if not self._auth_ok("Authorization", s.user, s.password):
                self._plain(401, b"authentication required",
                            {"WWW-Authenticate": 'Basic realm="logs"'})
                return None
            self.path = self.path[len("/private"):]
        return self.path

    def _plain(self, code, body, headers=None):
        self.send_response(code)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _local(self, path):
        return os.path.join(Handler.settings.dir, path.lstrip("/"))

    def _special(self):
        path = self._route()
        if path is None:
            return True
        if path.startswith("/slow/"):
            size = int(path[len("/slow/"):]) * 1024
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if self.command == "GET":
                try:
                    for _ in range(size // 1024):
                        self.wfile.write(b"x" * 1024)
                        self.wfile.flush()
                        time.sleep(1)
                except OSError:
                    pass
            self.close_connection = True
            return True
        for prefix in ("/nolength/", "/cut/"):
            if path.startswith(prefix):
                local = self._local(path[len(prefix):])
                if not os.path.isfile(local):
                    self._plain(404, b"not found")
                    return True
                with open(local, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Last-Modified",
                                 self.date_time_string(int(os.path.getmtime(local))))
                if prefix == "/cut/":
                    self.send_header("Content-Length", str(len(data)))
                    data = data[: len(data) // 2]
                self.send_header("Connection", "close")
                self.end_headers()
                if self.command == "GET":
                    self.wfile.write(data)
                self.close_connection = True
                return True
        return False

    def do_GET(self):
        if not self._special():
            super().do_GET()

    def do_HEAD(self):
        if not self._special():
            super().do_HEAD()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--proxy-user", default="")
    p.add_argument("--proxy-password", default="")
    Handler.settings = p.parse_args()
    handler = functools.partial(Handler, directory=Handler.settings.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
