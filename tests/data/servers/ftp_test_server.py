#!/usr/bin/env python3
"""FTP server for the download and upload tests, on 127.0.0.1 at a free port (printed as
"PORT <n>").

Serves --dir to the user --user/--password (and, with --anonymous, to anonymous users); --write
lets both store, make folders and delete. A RETR of a file named by --in-use answers 550 with the
text IIS gives for a log it is still writing; a CWD into a folder named by --denied (its path as
the client sees it, "/locked") answers "550 Permission denied."; --throttle limits each data
connection to that many bytes a second; --drop-after closes the data connection of an upload
once it has received that many bytes, as a server that goes away does. --command-log names a file that gets every command the
server receives, one line each ("MKD /reports/2026"; the password of PASS written as "****").
Commands and transfers are also logged on standard error.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

IN_USE_TEXT = ("550 The process cannot access the file because it is being used by another "
               "process.")
DENIED_TEXT = "550 Permission denied."


class Handler(FTPHandler):
    in_use = set()
    denied = set()
    command_log = None

    def pre_process_command(self, line, cmd, arg):
        if Handler.command_log:
            shown = "PASS ****" if cmd == "PASS" else line
            with open(Handler.command_log, "a", encoding="utf-8", errors="replace") as log:
                log.write(shown + "\n")
        return super().pre_process_command(line, cmd, arg)

    def ftp_RETR(self, file):
        if os.path.basename(file) in Handler.in_use:
            self.log("RETR %s refused: in use" % file)
            self.respond(IN_USE_TEXT)
            return
        return super().ftp_RETR(file)

    def ftp_CWD(self, path):
        if self.fs.fs2ftp(path).rstrip("/") in Handler.denied:
            self.respond(DENIED_TEXT)
            return
        return super().ftp_CWD(path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--user", default="logs")
    p.add_argument("--password", default="secret")
    p.add_argument("--anonymous", action="store_true")
    p.add_argument("--write", action="store_true")
    p.add_argument("--in-use", action="append", default=[])
    p.add_argument("--denied", action="append", default=[])
    p.add_argument("--throttle", type=int, default=0)
    p.add_argument("--drop-after", type=int, default=0)
    p.add_argument("--command-log")
    args = p.parse_args()
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    perm = "elradfmw" if args.write else "elr"
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm=perm)
    if args.anonymous:
        authorizer.add_anonymous(args.dir, perm=perm)
    Handler.authorizer = authorizer
    Handler.in_use = set(args.in_use)
    Handler.denied = set(d.rstrip("/") for d in args.denied)
    Handler.command_log = args.command_log
    Handler.auth_failed_timeout = 0.1  # answer a refused log-on at once
    if args.throttle > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle
        Handler.dtp_handler = Throttled
    if args.drop_after > 0:
        class Dropping(DTPHandler):
            def handle_read(self):
                super().handle_read()
                if self.receive and not self.transfer_finished and \
                        self.tot_bytes_received >= args.drop_after:
                    self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                    self.close()
            # The base class reads through this alias of its own handle_read.
            handle_read_event = handle_read
        Handler.dtp_handler = Dropping
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.address[1]}", flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
