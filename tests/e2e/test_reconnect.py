"""End-to-end tests of a session that loses its connection: the real client
against the real ngircd stopped and started again on its port, against a
link that goes silent, and against the fake server.

The binary is found as in test_client.
"""

import os
import select
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_ircd import SERVER, FakeIrcd  # noqa: E402
from test_client import LIGHT_RED, RULE, ClientTest, free_port  # noqa: E402
from test_demo import IrcUser  # noqa: E402
from test_hostile import read_log  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NGIRCD_SERVER = os.path.join(SOURCE_DIR, "tests", "engine", "ngircd_server.py")
PYTHON = "/usr/bin/python3"
PAGE_UP = b"\x1b[5~"
FIRST_WAIT_S = 10
# The watch on a silent server: PING after 120 s, given up 60 s later.
SILENCE_S = 180


class Ngircd:
    """A private ngircd that can be stopped and started again on its port."""

    def __init__(self, test):
        self.run_dir = os.path.join(test.dir.name, "ngircd")
        self.port = None
        self.running = False
        test.addCleanup(self.stop)

    def start(self):
        options = ["no-motd"] + (["port=%d" % self.port] if self.port else [])
        subprocess.run([PYTHON, NGIRCD_SERVER, "start", self.run_dir, str(os.getpid())] + options,
                       check=True)
        with open(os.path.join(self.run_dir, "port")) as file:
            self.port = int(file.read())
        self.running = True

    def stop(self):
        """Stops ngircd, which says ERROR to every user and closes."""
        if self.running:
            subprocess.run([PYTHON, NGIRCD_SERVER, "stop", self.run_dir], check=True)
            self.running = False


class Relay:
    """A loopback relay to a server port that can stop passing bytes both
    ways without closing anything: a link gone silent, as after a laptop's
    suspend or a lost NAT entry."""

    def __init__(self, test, target_port):
        self.target_port = target_port
        self.passing = threading.Event()
        self.passing.set()
        self.stopping = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sockets = []
        self.threads = [threading.Thread(target=self.accept_loop, daemon=True)]
        self.threads[0].start()
        test.addCleanup(self.close)

    def accept_loop(self):
        self.listener.settimeout(0.05)
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            server = socket.create_connection(("127.0.0.1", self.target_port))
            self.sockets += [client, server]
            for source, sink in ((client, server), (server, client)):
                thread = threading.Thread(target=self.pass_bytes, args=(source, sink), daemon=True)
                self.threads.append(thread)
                thread.start()

    def pass_bytes(self, source, sink):
        while not self.stopping.is_set():
            if not self.passing.is_set():
                time.sleep(0.05)
                continue
            ready, _, _ = select.select([source], [], [], 0.05)
            if not ready or not self.passing.is_set():
                continue
            try:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
            except OSError:
                break
        for sock in (source, sink):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.stopping.set()
        self.listener.close()
        for thread in self.threads:
            thread.join(2.0)
        for sock in self.sockets:
            sock.close()


class ClosesAfterWelcome(FakeIrcd):
    """A server that ends every session right after its welcome."""

    def _answer_as_server(self, command, arg, data):
        if command == "USER":
            self.send(":%s 001 kim :Welcome" % SERVER, "ERROR :Closing link: kim (Go away)")
            self.close()
        else:
            super()._answer_as_server(command, arg, data)


class ReconnectTest(ClientTest):
    def start_vimo(self, port, **settings):
        """The client as vimo in #vimo, logging, reconnecting."""
        self.log = os.path.join(self.dir.name, "session.log")
        values = dict(Port=port, UserNick="vimo", LoginName="vimo", UserPass=None,
                      LogIt="Yes", LogFile=self.log, Reconnect=None)
        values.update(settings)
        return self.start_client([self.write_settings(**values)])

    def expect_in_channel(self, term, timeout, what):
        term.expect(lambda t: t.row(3).startswith(RULE + "#vimo" + RULE), timeout, what)

    def expect_joined_again(self, term, timeout):
        """The join clears the window: the loss's line goes with it."""
        term.expect(lambda t: t.row(3).startswith(RULE + "#vimo" + RULE) and
                    t.row(4).startswith("vimo is joining #vimo") and
                    "Connection lost" not in t.text(), timeout, "joined again")

    def expect_shown(self, term, text, timeout):
        """Waits until a row of the message window holds `text` (which may
        be broken over two rows); returns the row."""
        def find(t):
            rows = [t.row(n).rstrip() for n in range(1, t.rows_count + 1)]
            for n in range(len(rows)):
                joined = rows[n] + " " + rows[n + 1] if n + 1 < len(rows) else rows[n]
                if text in rows[n] or (text in joined and text not in rows[n + 1]):
                    return n + 1
            return None
        term.expect(find, timeout, repr(text))
        return find(term)

    def registered(self, server, term):
        """The fake server has welcomed the client: only a session that
        registered is made again."""
        server.expect("^USER ")
        deadline = time.monotonic() + 5
        while b" 001 " not in server.sent() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIn(b" 001 ", server.sent())
        term.expect(lambda t: t.row(3) == RULE * 80, 5, "the upper rule")

    def end_with(self, term, key, lost, again):
        term.send(key)
        pressed = time.monotonic()
        self.assertEqual(term.wait(5), 0)
        self.assertLess(time.monotonic() - pressed, 1.0)
        self.assert_restored(term)
        self.assertEqual(term.stderr.decode(),
                         "vimo: the connection was lost %d time%s and made again %d time%s\n" % (
                             lost, "" if lost == 1 else "s", again, "" if again == 1 else "s"))


class RestartedServer(ReconnectTest):
    def test_back_in_the_channel_after_a_restart_with_the_past_and_the_log_kept(self):
        server = Ngircd(self)
        server.start()
        term = self.start_vimo(server.port, Channel="#vimo")
        self.expect_in_channel(term, 10, "joined")
        bob = IrcUser(server.port, "bob")
        self.addCleanup(bob.close)
        bob.expect(" 422 ")
        bob.send("JOIN #vimo")
        bob.expect(" 366 ")
        bob.send("PRIVMSG #vimo :before the restart")
        self.expect_shown(term, "bob: before the restart", 5)

        server.stop()
        lost = time.monotonic()
        row = self.expect_shown(term, "; reconnecting in 10 s", 5)
        self.assertTrue(term.row(row).startswith("Connection lost: "), term.dump())
        self.assertEqual({fg for _, fg in self.cells(term, row) if fg is not None}, {LIGHT_RED})
        self.assertEqual(term.row(1).strip(), "", "the names rows emptied")
        server.start()
        restarted = time.monotonic()

        self.expect_joined_again(term, FIRST_WAIT_S + 2)
        back = time.monotonic()
        self.assertLessEqual(back - lost, FIRST_WAIT_S + 2)
        print("\nback in #vimo %.2f s after the loss, %.2f s after the restart"
              % (back - lost, back - restarted), file=sys.stderr)

        term.send(PAGE_UP)
        self.expect_shown(term, "bob: before the restart", 3)
        self.expect_shown(term, "Connected again to 127.0.0.1 as vimo", 3)
        self.end_with(term, b"\x1bx", 1, 1)

        received, sent = read_log(self.log)
        self.assertEqual([line for line in sent if line.startswith((b"NICK", b"JOIN"))],
                         [b"NICK vimo", b"JOIN #vimo", b"NICK vimo", b"JOIN #vimo"])
        before = [n for n, line in enumerate(received)
                  if line.endswith(b" PRIVMSG #vimo :before the restart")][0]
        welcomes = [n for n, line in enumerate(received) if b" 001 vimo " in line]
        self.assertEqual(len(welcomes), 2)
        self.assertLess(welcomes[0], before)
        self.assertLess(before, welcomes[1], "the second connection appended after the first")


class SilentLink(ReconnectTest):
    def test_a_link_that_goes_silent_is_given_up_after_180_s_and_made_again(self):
        server = Ngircd(self)
        server.start()
        relay = Relay(self, server.port)
        term = self.start_vimo(relay.port, Channel="#vimo")
        self.expect_in_channel(term, 10, "joined through the relay")
        time.sleep(1)  # the names and the rest of the join have come

        relay.passing.clear()
        silent = time.monotonic()
        self.expect_shown(term, "no answer from the server for 180 s; reconnecting in 10 s",
                          SILENCE_S + 15)
        given_up = time.monotonic() - silent
        self.assertGreaterEqual(given_up, SILENCE_S - 2)
        relay.passing.set()

        self.expect_joined_again(term, FIRST_WAIT_S + 5)
        back = time.monotonic() - silent
        print("\ngiven up %.1f s after the link went silent, back in #vimo after %.1f s"
              % (given_up, back), file=sys.stderr)
        self.end_with(term, b"\x1bx", 1, 1)


class FakeServer(ReconnectTest):
    def test_waits_grow_while_the_server_ends_every_session_at_once(self):
        server = ClosesAfterWelcome(behave=True)
        server.start()
        self.addCleanup(server.stop)
        term = self.start_vimo(server.port)
        self.expect_shown(term, "Connection lost: Closing link: kim (Go away); reconnecting in 10 s", 5)
        self.expect_shown(term, "reconnecting in 20 s", FIRST_WAIT_S + 3)
        self.expect_shown(term, "reconnecting in 40 s", 20 + 3)
        nicks = [line.time for line in server.lines() if line.data.startswith(b"NICK ")]
        self.assertEqual(len(nicks), 3)
        gaps = [later - earlier for earlier, later in zip(nicks, nicks[1:])]
        for gap, wait in zip(gaps, (10, 20)):
            self.assertGreaterEqual(gap, wait)
            self.assertLess(gap, wait + 1.5)
        print("\ngaps between the tries: %s s" % ", ".join("%.2f" % g for g in gaps), file=sys.stderr)
        self.end_with(term, b"\x1bx", 3, 2)

    def test_alt_x_or_ctrl_c_while_waiting_ends_at_once_with_exit_code_0(self):
        cases = (("Alt+X after a close", FakeIrcd.close, b"\x1bx",
                  "Connection lost: the server closed the connection; reconnecting in 10 s"),
                 ("Ctrl+C after a reset", FakeIrcd.reset, b"\x03",
                  "Connection lost: Connection reset by peer; reconnecting in 10 s"))
        for name, end, key, shown in cases:
            with self.subTest(name):
                server = self.start_server()
                term = self.start_vimo(server.port, UserNick="kim")
                self.registered(server, term)
                end(server)
                self.expect_shown(term, shown, 5)
                self.type_line(term, "hello")
                self.expect_shown(term, "not sent (not connected): hello", 3)
                self.end_with(term, key, 1, 0)
                self.assertEqual(server.connections, 1)
                server.stop()

    def test_reconnect_no_ends_the_session_with_the_server(self):
        server = self.start_server()
        term = self.start_vimo(server.port, UserNick="kim", Reconnect="No")
        self.registered(server, term)
        server.send("ERROR :Closing link: kim (Bye)")
        server.close()
        self.assertEqual(term.wait(5), 0)
        self.assert_restored(term)
        self.assertEqual(term.stderr, b"vimo: the server closed the connection: Closing link: kim (Bye)\n")

    def test_a_first_connection_that_fails_still_ends_with_exit_code_1(self):
        port = free_port()
        term = self.start_vimo(port)
        self.assertEqual(term.wait(5), 1)
        self.assertEqual(term.stderr.decode(),
                         "vimo: cannot connect to 127.0.0.1 port %d: Connection refused\n" % port)
        self.assert_restored(term)


if __name__ == "__main__":
    unittest.main()
