# A small site for page-title tests on 127.0.0.1: fixed pages in UTF-8 and Latin-1, an error
# page, redirects within the site, a redirect loop, and a redirect to the address given as the
# first argument. Prints "PORT n" when it listens and "REQ path user-agent authorization" for
# every request.
import sys, http.server
other = sys.argv[1]
pages = {
  "/utf8.html": ("200", "text/html", "<html><head><TITLE>  Caf\u00e9&nbsp;M\u00fchle </TITLE></head>".encode("utf-8")),
  "/latin1.html": ("200", "text/html", "<head><title>Gr\u00fc\u00dfe &amp; &eacute;t&eacute;</title>".encode("latin-1")),
  "/notitle.html": ("200", "text/html", b"<head></head><title>Late</title>"),
  "/missing.html": ("404", "text/html", b"<title>Not Found</title>"),
}
class H(http.server.BaseHTTPRequestHandler):
  def do_GET(self):
    print("REQ", self.path, self.headers.get("User-Agent"), self.headers.get("Authorization"), flush=True)
    if self.path in pages:
      code, kind, body = pages[self.path]
      self.send_response(int(code)); self.send_header("Content-Type", kind)
      self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
      return
    target = {"/moved.html": "/utf8.html", "/loop.html": "/loop.html", "/away.html": other + "/secret"}.get(self.path)
    if target is None:
      self.send_response(404); self.end_headers(); return
    self.send_response(302); self.send_header("Location", target); self.send_header("Content-Length", "0"); self.end_headers()
  def log_message(self, *args): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print("PORT", s.server_address[1], flush=True)
s.serve_forever()
