#!/usr/bin/env python3
"""FTP server for the download tests, on 127.0.0.1 at a free port (printed as "PORT <n>").

Serves --dir to the user --user/--password (and, with --anonymous, to anonymous users). A
RETR of a file named by --in-use answers 550 with the text IIS gives for a log it is still
writing. Commands and transfers are logged on standard error.
"""
import argparse
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

IN_USE_TEXT = ("550 The process cannot access the file because it is being used by another "
               "process.")


class Handler(FTPHandler):
    in_use = set()

    def ftp_RETR(self, file):
        if os.path.basename(file) in Handler.in_use:
            self.log("RETR %s refused: in use" % file)
            self.respond(IN_USE_TEXT)
            return
        return super().ftp_RETR(file)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--user", default="logs")
    p.add_argument("--password", default="secret")
    p.add_argument("--anonymous", action="store_true")
    p.add_argument("--in-use", action="append", default=[])
    args = p.parse_args()
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.dir, perm="elr")
    if args.anonymous:
        authorizer.add_anonymous(args.dir)
    Handler.authorizer = authorizer
    Handler.in_use = set(args.in_use)
    Handler.auth_failed_timeout = 0.1  # answer a refused log-on at once
    server = FTPServer(("127.0.0.1", 0), Handler)
    print(f"PORT {server.address[1]}", flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
