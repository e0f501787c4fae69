"""End-to-end tests of the pace at which the client sends: a paste, a
flood of CTCP queries from clones and a netsplit that rejoins many users
must not get it cut off for excess flood. Against the real ngircd with its
flood throttle on, and against the fake server with a flood limit like
those of the hybrid and solanum families.

The binary is found as in test_client.
"""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import SOURCE_DIR, ClientTest  # noqa: E402

NGIRCD_SERVER = os.path.join(SOURCE_DIR, "tests", "engine", "ngircd_server.py")
PYTHON = "/usr/bin/python3"
# The client's pace: a burst of 5 lines, then one every 2 seconds.
BURST, INTERVAL = 5, 2.0
# CTCP replies that may wait for the pace; more are not answered.
REPLIES_WAITING = 3


class Ngircd:
    """A private ngircd with its flood throttle on, stopped at cleanup."""

    def __init__(self, test):
        self.dir = tempfile.mkdtemp(prefix="vimo-ngircd-")
        started = subprocess.run([PYTHON, NGIRCD_SERVER, "start", self.dir, str(os.getpid()),
                                  "throttled"])
        test.assertEqual(started.returncode, 0, "ngircd did not start")
        test.addCleanup(self.stop)
        with open(os.path.join(self.dir, "port")) as file:
            self.port = int(file.read())

    def stop(self):
        subprocess.run([PYTHON, NGIRCD_SERVER, "stop", self.dir])


class Peer:
    """A user on a raw socket: registers, answers PING and keeps every line
    with the time it came."""

    def __init__(self, test, port, nick):
        self.nick = nick
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.settimeout(None)  # the reader waits as long as the test runs
        test.addCleanup(self.sock.close)
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.send("NICK " + nick, "USER %s 0 * :Peer %s" % (nick, nick))
        test.assertIsNotNone(self.wait_for(lambda text: " 001 " in text, 10), "%s not registered" % nick)

    def send(self, *lines):
        self.sock.sendall(b"".join(line.encode() + b"\r\n" for line in lines))

    def _read(self):
        pending = b""
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            *complete, pending = (pending + data).split(b"\r\n")
            for line in complete:
                text = line.decode("utf-8", "replace")
                if text.startswith("PING "):
                    self.send("PONG " + text[5:])
                with self.cond:
                    self.lines.append((time.monotonic(), text))
                    self.cond.notify_all()

    def timed_lines(self):
        """(time, text) of each line so far."""
        with self.cond:
            return list(self.lines)

    def texts(self):
        return [text for _, text in self.timed_lines()]

    def wait_for(self, predicate, timeout):
        """The first line for which predicate holds, waiting up to timeout."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for _, text in self.lines:
                    if predicate(text):
                        return text
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)


class Pacing(ClientTest):
    def start_client_at(self, port, **settings):
        path = self.write_settings(Port=port, UserPass=None, UserNick="vimo", **settings)
        return self.start_client([path])

    def test_50_pasted_lines_reach_ngircd_whole_and_in_order(self):
        server = Ngircd(self)
        peer = Peer(self, server.port, "peer")
        peer.send("JOIN #vimo")
        term = self.start_client_at(server.port)
        self.assertIsNotNone(peer.wait_for(lambda t: t.startswith(":vimo!") and " JOIN " in t, 15),
                             "the client did not join")
        pasted = ["pasted line %02d" % n for n in range(50)]
        started = time.monotonic()
        term.send("".join(line + "\r" for line in pasted).encode())
        last = peer.wait_for(lambda t: t.endswith(":pasted line 49"), 50 * INTERVAL + 30)
        took = time.monotonic() - started
        self.assertIsNotNone(last, "not all 50 lines arrived\n%s" % "\n".join(peer.texts()[-5:]))
        got = [t.split(" :", 1)[1] for t in peer.texts() if " PRIVMSG #vimo :pasted" in t]
        self.assertEqual(got, pasted)
        self.assertGreater(took, (50 - BURST) * INTERVAL - 5, "the paste was not paced")
        # Still connected: a message from the peer is shown.
        peer.send("PRIVMSG #vimo :still with us?")
        term.expect(lambda t: t.find("peer: still with us?"), 10, "the peer's message")
        self.assertTrue(term.running)

    def test_a_ctcp_flood_from_five_clones_of_ngircd(self):
        server = Ngircd(self)
        peer = Peer(self, server.port, "peer")
        peer.send("JOIN #vimo")
        term = self.start_client_at(server.port)
        self.assertIsNotNone(peer.wait_for(lambda t: t.startswith(":vimo!") and " JOIN " in t, 15))
        clones = [Peer(self, server.port, "clone%d" % n) for n in range(5)]
        started = time.monotonic()
        for clone in clones:
            clone.send(*["PRIVMSG vimo :\x01VERSION\x01"] * 20)
        time.sleep(20)
        replies = sorted(t for clone in clones for t, text in clone.timed_lines()
                         if text.startswith(":vimo!") and " NOTICE " in text)
        self.assertTrue(replies, "no query was answered")
        span = replies[-1] - started
        most = BURST + REPLIES_WAITING + int(span / INTERVAL) + 1
        self.assertLessEqual(len(replies), most, "%d replies in %.1f s" % (len(replies), span))
        # Still connected: the peer's message is shown, and a typed line
        # reaches the peer behind the replies that wait for the pace.
        peer.send("PRIVMSG #vimo :still with us?")
        term.expect(lambda t: t.find("peer: still with us?"), 10, "the peer's message")
        self.type_line(term, "after the clones")
        self.assertIsNotNone(peer.wait_for(lambda t: t.endswith("PRIVMSG #vimo :after the clones"),
                                           (REPLIES_WAITING + 2) * INTERVAL + 10))
        self.assertTrue(term.running)

    def test_a_paste_against_a_flood_limit_like_hybrid_and_solanum(self):
        server = self.start_server(motd=False, flood_limit=(5, 1, 10))
        term = self.start_client([self.write_settings(Port=server.port)])
        server.expect("^USER ")
        self.join(term)
        pasted = ["line %02d" % n for n in range(20)]
        term.send("".join(line + "\r" for line in pasted).encode())
        server.expect("^PRIVMSG #vimo :line 19$", 20 * INTERVAL + 10)
        self.assertFalse(server.flooded)
        self.assertEqual([t for t in server.texts() if t.startswith("PRIVMSG")],
                         ["PRIVMSG #vimo :" + line for line in pasted])
        self.assertTrue(term.running)

    def test_a_netsplit_rejoining_200_users_costs_at_most_two_names(self):
        term = self.start_session()
        server = self.server
        mark = server.mark()
        server.send(*[":user%03d!u@h JOIN :#vimo" % n for n in range(200)])
        server.privmsg("bob", "#vimo", "after the rejoin")
        term.expect(lambda t: t.find("bob: after the rejoin"), 10, "the message after the joins")
        time.sleep(2 * INTERVAL + 1)  # a second NAMES would have gone by now
        names = [t for t in server.texts()[mark:] if t.startswith("NAMES")]
        self.assertGreaterEqual(len(names), 1)
        self.assertLessEqual(len(names), 2, names)
        self.assertTrue(term.running)


if __name__ == "__main__":
    unittest.main()
