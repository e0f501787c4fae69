"""End-to-end tests: keys and the screen stay live while the network
dawdles. A server that stalls in the middle of a line, or stops reading
altogether, must not keep a typed key from showing at once; a line the
server does not take is reported, never lost in silence.

Each test prints the time from a key to its echo on the screen (median and
worst of 20 keys) on standard error.

The binary is found as in test_client.
"""

import os
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import LIGHT_CYAN, LIGHT_RED, MARK, WHITE  # noqa: E402
from test_hostile import PEER, QUIT_ANSWERS, HostileTest, read_log  # noqa: E402

KEYS = 20
# Generous on a loaded machine; the client itself answers a key within a
# frame of the screen.
ECHO_BOUND = 1.0
# A line let go has 60 s (1092 ticks of 55 ms) for the server to take it.
TAKE_LIMIT = 60.06
PONG_TOKEN = "t" * 200


def echo_times(term, text):
    """Types `text` one key at a time; the seconds from each key to the
    input area showing everything typed so far."""
    typed = term.row(23).rstrip()[:-1]
    times = []
    for char in text:
        typed += char
        started = time.monotonic()
        term.send(char.encode())
        while term.row(23).rstrip() != typed + MARK:
            if time.monotonic() - started > 10:
                raise AssertionError("key %r not shown within 10 s\n%s" % (char, term.dump()))
            time.sleep(0.001)
        times.append(time.monotonic() - started)
    return times


def report(what, times):
    ms = sorted(t * 1000 for t in times)
    sys.stderr.write("\nkey to echo %s: median %.1f ms, worst %.1f ms (%d keys)\n"
                     % (what, statistics.median(ms), ms[-1], len(ms)))


def unsent_bytes(port):
    """Bytes the socket of 127.0.0.1:port holds unsent (tx_queue in
    /proc/net/tcp), None when there is no such socket."""
    with open("/proc/net/tcp") as table:
        for row in table.readlines()[1:]:
            fields = row.split()
            if int(fields[1].split(":")[1], 16) == port:
                return int(fields[4].split(":")[0], 16)
    return None


def fill_the_connection(server):
    """The server reads nothing and sends PINGs until the client's answers
    no longer fit in its socket, in smaller batches as the socket fills,
    so that the client's own queue holds only the last few."""
    server.stop_reading()
    port = server.client_port()
    pong = len("PONG :000000 %s\r\n" % PONG_TOKEN)
    batch, last, still = 200, unsent_bytes(port), 0
    for number in range(100_000):
        server.send(*["PING :%06d %s" % (number * 1000 + n, PONG_TOKEN) for n in range(batch)])
        time.sleep(0.1)
        queued = unsent_bytes(port)
        grown = queued - last
        last = queued
        if queued > 0 and grown < batch * pong // 2:
            batch = 5  # filling up
        still = still + 1 if queued > 0 and grown == 0 else 0
        if still == 2:
            return
    raise AssertionError("the connection never filled")


class StalledLine(HostileTest):
    def test_keys_echo_while_the_server_stalls_in_the_middle_of_a_line(self):
        session = self.open_session()
        server, term = session.server, session.term
        self.assertTrue(server.send_raw(PEER + b"PRIVMSG #vimo :half of a li"))
        time.sleep(0.3)
        times = echo_times(term, "typed while stalled.")
        report("while the server stalls mid-line", times)
        self.assertLess(max(times), ECHO_BOUND, times)
        self.assertEqual(term.row(5).strip(), "", "a line shown before its end")
        self.assertTrue(server.send_raw(b"ne\r\n"))
        self.expect_row(term, 5, ("bob:", LIGHT_CYAN), (" half of a line", WHITE))
        mark = server.mark()
        term.send(b"\r")
        server.expect(r"^PRIVMSG #vimo :typed while stalled\.$", 5, start=mark)
        self.quit(session)


class NotReading(HostileTest):
    def test_keys_echo_while_the_server_reads_nothing_and_a_line_not_taken_is_reported(self):
        """A line typed while the connection is full is echoed at once,
        reported as not sent 60 seconds later, and never reaches the
        server; no line reaches it in part."""
        session = self.open_session()
        server, term = session.server, session.term
        fill_the_connection(server)
        times = echo_times(term, "x" * KEYS)
        report("while the server reads nothing", times)
        self.assertLess(max(times), ECHO_BOUND, times)
        term.send(b"\x15")  # Ctrl+U

        self.type_line(term, "not taken")
        typed = time.monotonic()
        self.assert_shown(term, "kim: not taken")
        # The report may be broken over two rows at a blank.
        report_text = "not sent (the server took nothing for 60 seconds): PRIVMSG #vimo :not taken"
        window = lambda t: " ".join(t.row(r).rstrip() for r in range(4, 22))
        term.expect(lambda t: report_text in window(t), TAKE_LIMIT + 15, "the report")
        waited = time.monotonic() - typed
        self.assertGreater(waited, TAKE_LIMIT - 1)
        self.assertLess(waited, TAKE_LIMIT + 5)
        row, column = term.find("PRIVMSG #vimo :not")
        self.assertEqual({fg for fg, _ in term.colours(row)[:column + 17]}, {LIGHT_RED}, term.dump())

        server.resume_reading()
        self.quit(session, check_log=False)
        self.assertNotIn("PRIVMSG #vimo :not taken", server.texts())
        self.assert_sent_well_formed(server)
        _, sent = read_log(session.log)
        self.assertNotIn(b"PRIVMSG #vimo :not taken", sent)
        self.assert_log_complete(session, unread=QUIT_ANSWERS)

    def test_a_stop_signal_ends_the_client_at_once_while_the_server_reads_nothing(self):
        session = self.open_session()
        fill_the_connection(session.server)
        self.type_line(session.term, "waiting")
        self.assert_shown(session.term, "kim: waiting")
        session.term.send(b"\x03")  # Ctrl+C
        started = time.monotonic()
        self.assertIsNotNone(session.term.wait(5), "still running after Ctrl+C")
        self.assertLess(time.monotonic() - started, 2)
        self.assert_restored(session.term)


if __name__ == "__main__":
    unittest.main()
