"""The demo's other user: vimobot joins #vimo and talks.

It greets whoever joins, answers a message addressed to it (in the
channel, "vimobot: ..." or any text naming it, or privately) and does an
action now and then. It ends when the server goes away.

    /usr/bin/python3 demo/peer.py [--port 16667] [--nick vimobot]
"""

import argparse
import random
import socket
import sys
import time

CHANNEL = "#vimo"
ACTIONS = ["waves at everybody", "pours a cup of tea", "hums a tune",
           "looks at the clock", "stretches"]
ANSWERS = ["Hello {nick}! Nice to see you.", "{nick}: I am only a demo peer, but I am listening.",
           "{nick}: try /me waves, or /msg vimobot hi", "{nick}: Alt+X quits the client."]


class Peer:
    def __init__(self, port, nick, action_every):
        self.nick = nick
        self.sock = connect(port)
        self.buffer = b""
        self.action_every = action_every
        self.next_action = time.monotonic() + (action_every or random.uniform(20, 40))

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def run(self):
        self.send("NICK " + self.nick)
        self.send("USER vimobot 0 * :vimo demo peer")
        while True:
            self.sock.settimeout(max(0.1, self.next_action - time.monotonic()))
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                self.act()
                continue
            except OSError:
                return
            if not data:
                return
            self.buffer += data
            *lines, self.buffer = self.buffer.split(b"\n")
            for line in lines:
                self.handle(line.rstrip(b"\r").decode("utf-8", "replace"))

    def act(self):
        self.send("PRIVMSG %s :\x01ACTION %s\x01" % (CHANNEL, random.choice(ACTIONS)))
        self.next_action = time.monotonic() + (self.action_every or random.uniform(40, 80))

    def handle(self, line):
        prefix, command, params, text = split(line)
        sender = prefix.split("!")[0]
        if command == "PING":
            self.send("PONG :" + text)
        elif command == "376" or command == "422":
            self.send("JOIN " + CHANNEL)
        elif command == "JOIN" and sender == self.nick:
            print("peer: in " + CHANNEL, flush=True)
        elif command == "JOIN":
            self.send("PRIVMSG %s :Welcome to %s, %s! Say something, I am listening."
                      % (CHANNEL, CHANNEL, sender))
        elif command == "PRIVMSG" and sender and sender != self.nick:
            self.answer(sender, params[0] if params else "", text)

    def answer(self, sender, target, text):
        if text.startswith("\x01"):
            return
        private = target == self.nick
        if private or self.nick.lower() in text.lower():
            reply = random.choice(ANSWERS).format(nick=sender)
            self.send("PRIVMSG %s :%s" % (sender if private else CHANNEL, reply))


def split(line):
    """(prefix, command, middle parameters, trailing text) of a line."""
    prefix = ""
    if line.startswith(":"):
        prefix, _, line = line[1:].partition(" ")
    head, _, text = line.partition(" :")
    words = head.split()
    return prefix, (words[0] if words else ""), words[1:], text


def connect(port, attempts=50):
    for _ in range(attempts):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=2)
        except OSError:
            time.sleep(0.1)
    sys.exit("peer: no server on 127.0.0.1 port %d" % port)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=16667)
    parser.add_argument("--nick", default="vimobot")
    parser.add_argument("--action-every", type=float, default=None,
                        help="seconds between actions (default: about a minute, varying)")
    args = parser.parse_args()
    Peer(args.port, args.nick, args.action_every).run()


if __name__ == "__main__":
    main()
