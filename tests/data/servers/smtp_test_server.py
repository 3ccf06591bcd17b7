#!/usr/bin/env python3
"""SMTP server for the e-mail delivery tests, on 127.0.0.1 at a free port (printed as
"PORT <n>").

Each message goes into --dir as message-<n>.eml, with message-<n>.json holding its envelope:
"mail_from", "rcpt_tos", "login" (the account that logged in, or null) and "tls" (whether the
session ran over STARTTLS). --user/--password offer AUTH with that one account (also without
TLS); every AUTH attempt is added to auth.log in --dir ("<login> ok" or "<login> refused").
--refuse names a recipient that is answered with 550. --tls-cert/--tls-key offer STARTTLS with
that certificate. --slow-data waits that many seconds before it answers the end of DATA;
--refuse-data answers it with 554, --drop-data closes the connection instead of answering.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, folder, refuse, slow, data_answer):
        self.folder = folder
        self.refuse = refuse
        self.slow = slow
        self.data_answer = data_answer
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse and address.lower() == self.refuse.lower():
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.slow:
            await asyncio.sleep(self.slow)
        if self.data_answer == "refuse":
            return "554 5.6.0 Message refused"
        if self.data_answer == "drop":
            server.transport.close()
            return None
        self.count += 1
        base = os.path.join(self.folder, "message-%d" % self.count)
        with open(base + ".eml", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        login = getattr(session, "auth_data", None)
        with open(base + ".json", "w", encoding="utf-8") as out:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": login.decode() if isinstance(login, bytes) else login,
                       "tls": session.ssl is not None}, out)
        return "250 Message accepted"


class Authenticator:
    def __init__(self, folder, user, password):
        self.folder = folder
        self.user = user
        self.password = password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == self.user
              and auth_data.password.decode() == self.password)
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else "?"
        with open(os.path.join(self.folder, "auth.log"), "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (login, "ok" if ok else "refused"))
        return AuthResult(success=ok, handled=False, auth_data=login if ok else None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--refuse")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--slow-data", type=float, default=0)
    parser.add_argument("--refuse-data", action="store_true")
    parser.add_argument("--drop-data", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)

    context = None
    if args.tls_cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.tls_cert, args.tls_key)
    answer = "refuse" if args.refuse_data else "drop" if args.drop_data else None
    handler = Handler(args.dir, args.refuse, args.slow_data, answer)
    authenticator = Authenticator(args.dir, args.user, args.password) if args.user else None

    def factory():
        return SMTP(handler, hostname="localhost", tls_context=context,
                    authenticator=authenticator, auth_require_tls=False,
                    auth_exclude_mechanism=[] if authenticator else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
