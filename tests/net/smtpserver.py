"""A test mail server on 127.0.0.1 built on aiosmtpd.

Usage: smtpserver.py MODE CERT KEY OUTDIR
  MODE: starttls (STARTTLS required before MAIL), implicit (TLS from the first byte)
        or plain (no TLS).
Prints the bound port on the first stdout line, then serves until killed. Each
accepted message is written to OUTDIR/<n>.eml with the envelope in OUTDIR/<n>.env
(sender on the first line, then one recipient per line).
"""
import asyncio
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP


class SaveHandler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reject"):
            return "550 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, str(self.count))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        os.replace(base + ".eml.part", base + ".eml")
        return "250 Message accepted"


def main():
    mode, cert, key, outdir = sys.argv[1:5]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    handler = SaveHandler(outdir)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    if mode == "implicit":
        factory = lambda: SMTP(handler, hostname="localhost")
        server = loop.run_until_complete(loop.create_server(factory, sock=sock, ssl=context))
    elif mode == "plain":
        factory = lambda: SMTP(handler, hostname="localhost")
        server = loop.run_until_complete(loop.create_server(factory, sock=sock))
    else:
        factory = lambda: SMTP(handler, hostname="localhost", tls_context=context, require_starttls=True)
        server = loop.run_until_complete(loop.create_server(factory, sock=sock))
    print(sock.getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
