#!/usr/bin/env python3
"""A slow browser logging in with digest authentication.

  nonce_flood.py PORT [--logins 10] [--delay 1.0]

LOGINS times: asks for the page, gets a 401 challenge, waits DELAY seconds
(a person's browser on a slow line, or busy), then answers with the right
password (user alice, password pw, MD5) and asks once more with the next
count after another DELAY. Prints how many answers were let in, how many
were told stale=true and how many refused otherwise. Run it while
something floods the server with requests without a password. Loopback
only.
"""
import argparse
import hashlib
import http.client
import re
import time


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def field(challenge, name):
    found = re.search(name + r'="?([^",]*)"?', challenge)
    return found.group(1) if found else ""


def answer(challenge, uri, count):
    nonce = field(challenge, "nonce")
    ha1 = md5("alice:Porthaven:pw")
    ha2 = md5("GET:" + uri)
    cnonce = "0a4f113b"
    response = md5(f"{ha1}:{nonce}:{count}:{cnonce}:auth:{ha2}")
    return (f'Digest username="alice", realm="Porthaven", nonce="{nonce}", '
            f'uri="{uri}", algorithm=MD5, qop=auth, nc={count}, '
            f'cnonce="{cnonce}", response="{response}", '
            f'opaque="{field(challenge, "opaque")}"')


def get(port, headers):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    connection.request("GET", "/", headers=headers)
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status, response.getheader("WWW-Authenticate") or ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--logins", type=int, default=10)
    parser.add_argument("--delay", type=float, default=1.0)
    args = parser.parse_args()
    granted = stale = refused = 0
    for _ in range(args.logins):
        status, challenge = get(args.port, {})
        if status != 401:
            refused += 1
            continue
        for count in ("00000001", "00000002"):
            time.sleep(args.delay)
            status, again = get(args.port,
                                {"Authorization": answer(challenge, "/", count)})
            if status == 200:
                granted += 1
            elif field(again, "stale") == "true":
                stale += 1
            else:
                refused += 1
    total = granted + stale + refused
    print(f"slow browser ({args.delay:g} s to answer): {granted} of {total} "
          f"answers let in, {stale} told stale, {refused} refused")


main()
