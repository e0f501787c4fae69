"""End-to-end tests of the real client against hostile and faulty servers
and peers: bytes that trickle in, lines without an end, huge and random
lines, a server that stops reading or resets the connection, floods of
names and of CTCP queries, very long nicks.

Every test has a time bound. The client must not crash, must never wait
for the server (keys and screen stay live; a line in part is kept at most
60 seconds), must send nothing but well-formed lines, and its session log
must hold every line that passed, in both directions.

The binary is found as in test_client.
"""

import collections
import os
import random
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_memory  # noqa: E402
from fake_ircd import FakeIrcd  # noqa: E402
from test_client import (  # noqa: E402
    LIGHT_CYAN, LIGHT_MAGENTA, NAMES, RULE, SANITIZER_REPORT, TITLE, VIMO, WHITE, YELLOW, ClientTest)

# The longest received line the client keeps, and the longest it sends
# (without CR LF).
LINE_CAPACITY = 511
# An IRCv3 tag section in front of a line does not count against the line
# capacity; with its blank and a full line it fills what is assembled.
ASSEMBLED = 8191 + 1 + LINE_CAPACITY
SENT_MAX = 253
# The longest wait for the rest of a line: 1092 ticks of 55 ms.
LINE_WAIT = 60.06
SENT_MARK, RECEIVED_MARK = b"S\xb3 ", b"R\xb3 "
PEER = b":bob!bob@peer.test "
# The server's answers to PART and QUIT after Alt+X come after the client
# stopped reading.
QUIT_ANSWERS = 2
VERSION_TEXT = b"Vimo/os2 v3.00 (Small and quick IRC at vimo.example.org!)"
# The client's pace: a burst of lines, then one every 2 seconds; CTCP
# replies that may wait for it.
PACE_BURST, PACE_INTERVAL, REPLIES_WAITING = 5, 2.0, 3

# What a terminal would obey if it got them: leave the alternate screen,
# show the cursor, set the title, reset, clear, scroll, a C1 CSI.
TERMINAL_COMMANDS = [b"\x1b[?1049l", b"\x1b[?25h", b"\x1b]2;owned\x07", b"\x1bc", b"\x1b[2J",
                     b"\x1b[1;5r", b"\xc2\x9b?1049l", b"\x9b?25h"]

Session = collections.namedtuple("Session", "server term log")


def line_kept(line):
    """A line as the client keeps it: its tag section (a first word that
    begins with @) and the blanks after it, then the line capacity."""
    line = line[:ASSEMBLED]
    rest_at = 0
    if line.startswith(b"@"):
        blank = line.find(b" ")
        rest_at = len(line) if blank < 0 else blank
        while rest_at < len(line) and line[rest_at:rest_at + 1] == b" ":
            rest_at += 1
    return line[:rest_at + LINE_CAPACITY]


def lines_taken(data):
    """The lines a client takes from these bytes: split at LF, every CR
    dropped, cut as line_kept does; an unended last piece is no line."""
    *complete, _ = data.split(b"\n")
    return [line_kept(line.replace(b"\r", b"")) for line in complete]


def connection_capacity():
    """At most how many bytes one loopback connection holds unread: the
    sender's largest send buffer and the receiver's receive buffer."""
    with open("/proc/sys/net/ipv4/tcp_wmem") as wmem, open("/proc/sys/net/ipv4/tcp_rmem") as rmem:
        return int(wmem.read().split()[2]) + int(rmem.read().split()[1])


def read_log(path):
    """(received lines, sent lines) of a session log."""
    with open(path, "rb") as file:
        log = file.read()
    if not log:
        return [], []
    assert log.endswith(b"\r\n"), log[-100:]
    records = log[:-2].split(b"\r\n")
    bad = [r for r in records if r[:3] not in (SENT_MARK, RECEIVED_MARK)]
    assert not bad, bad[:3]
    return ([r[3:] for r in records if r[:3] == RECEIVED_MARK],
            [r[3:] for r in records if r[:3] == SENT_MARK])


class HostileTest(ClientTest):
    sessions = 0

    def open_session(self, join=True, **settings):
        """The client, logging to a file of its own, registered with a
        fake server of its own and, with join, in #vimo."""
        HostileTest.sessions += 1
        server = FakeIrcd(behave=True, names=NAMES, motd=False)
        server.start()
        self.addCleanup(server.stop)
        log = os.path.join(self.dir.name, "session-%d.log" % HostileTest.sessions)
        path = self.write_settings(Port=server.port, LogIt="Yes", LogFile=log, **settings)
        term = self.start_client([path])
        server.expect("^USER ")
        term.expect(lambda t: t.row(3) == RULE * 80, 5, "the upper rule")
        self.server = server
        if join:
            self.join(term)
        return Session(server, term, log)

    def quit(self, session, timeout=10.0, check_log=True):
        """Alt+X; the client ends with exit code 0 within the timeout, and
        its log holds every line that passed."""
        session.term.send(b"\x1bx")
        self.assertEqual(session.term.wait(timeout), 0, session.term.dump())
        self.assert_restored(session.term)
        if check_log:
            session.server.expect("^QUIT$", 5)
            self.assert_log_complete(session, unread=QUIT_ANSWERS)

    def assert_shown(self, term, text, timeout=5.0):
        term.expect(lambda t: text in t.text(), timeout, repr(text))

    def assert_log_complete(self, session, unread=0):
        """The log holds every line the server sent, as the client took it,
        and every line the client sent, PASS without its password. The
        last `unread` lines of the server (its answers to PART and QUIT
        after Alt+X) may come too late to be read."""
        received, sent = read_log(session.log)
        taken = lines_taken(session.server.sent())
        self.assertEqual(received, taken[:len(received)])
        self.assertLessEqual(len(taken) - len(received), unread, taken[len(received):])
        arrived = [b"PASS " if line.data.startswith(b"PASS ") else line.data
                   for line in session.server.lines()]
        self.assertEqual(sent, arrived)
        self.assertEqual(sent[:2], [b"CAP LS 302", b"PASS "])

    def assert_sent_well_formed(self, server):
        """Every byte the client sent is in lines of at most 253
        characters, each ended by CR LF, with no other CR or LF."""
        raw = server.raw()
        self.assertTrue(raw.endswith(b"\r\n"), raw[-80:])
        for line in raw[:-2].split(b"\r\n"):
            self.assertNotIn(b"\r", line)
            self.assertNotIn(b"\n", line)
            self.assertLessEqual(len(line), SENT_MAX, line)

    def assert_screen_intact(self, term):
        """The session layout around the message window still stands."""
        self.assertTrue(term.alt_screen)
        self.assertEqual(term.title, TITLE)
        self.assertEqual(set(term.titles) - {"shell", TITLE}, set())
        self.assertFalse(term.cursor_visible)
        self.assertEqual(term.errors, [])
        self.assertTrue(term.row(3).startswith(RULE + "#vimo" + RULE), term.dump())
        self.assertTrue(term.row(22).startswith(RULE * 72), term.dump())
        self.assertEqual(term.row(23).rstrip(), "█", term.dump())


class SlowLines(HostileTest):
    def test_a_line_sent_byte_by_byte_arrives_whole(self):
        session = self.open_session()
        line = PEER + b"PRIVMSG #vimo :one byte at a time\r\n"
        term = session.term
        started = time.monotonic()
        self.assertTrue(session.server.send_slowly(line[:-10], pause=0.05))
        self.assertEqual(term.row(5).strip(), "", "a line shown before its end")
        self.assertTrue(session.server.send_slowly(line[-10:], pause=0.05))
        trickled = time.monotonic() - started
        session.server.privmsg("bob", "#vimo", "and then a whole line")
        self.expect_row(term, 5, ("bob:", LIGHT_CYAN), (" one byte at a time", WHITE), timeout=2)
        self.expect_row(term, 6, ("bob:", LIGHT_CYAN), (" and then a whole line", WHITE), timeout=2)
        self.assertGreater(trickled, 2.0)
        self.quit(session)


class UnendedLines(HostileTest):
    def test_an_unended_line_then_the_end_of_the_connection(self):
        """The client ends as soon as the connection does, without waiting
        for the rest of the line, which never counts as a line. An orderly
        close and a reset end it alike."""
        endings = {"close": FakeIrcd.close, "reset": FakeIrcd.reset}
        sessions = {}
        for name in endings:
            sessions[name] = session = self.open_session()
            session.server.privmsg("bob", "#vimo", "complete " + name)
            self.assert_shown(session.term, "complete " + name)
        ended = {}
        for name, end in endings.items():
            server = sessions[name].server
            server.send_raw(PEER + b"PRIVMSG #vimo :no end " + name.encode())
            time.sleep(0.2)
            ended[name] = time.monotonic()
            end(server)
        for name, session in sessions.items():
            with self.subTest(name):
                code = session.term.wait(10 - (time.monotonic() - ended[name]))
                waited = time.monotonic() - ended[name]
                self.assertEqual(code, 0, "still running %.1f s after the %s" % (waited, name))
                self.assertLess(waited, 5)
                self.assert_restored(session.term)
                received, _ = read_log(session.log)
                self.assertEqual(received[-1], PEER + b"PRIVMSG #vimo :complete " + name.encode())
                self.assert_log_complete(session)

    def test_a_line_whose_end_comes_after_60_seconds_is_dropped_with_its_end(self):
        session = self.open_session()
        server, term = session.server, session.term
        self.assertTrue(server.send_raw(PEER + b"PRIVMSG #vimo :the first half"))
        time.sleep(LINE_WAIT + 1)
        self.assertTrue(server.send_raw(b" and the late half\r\n"))
        server.privmsg("bob", "#vimo", "the next line")
        self.expect_row(term, 5, ("bob:", LIGHT_CYAN), (" the next line", WHITE))
        self.assertNotIn("half", term.text())
        received, _ = read_log(session.log)
        self.assertEqual([line for line in received if b"half" in line], [])
        self.quit(session, check_log=False)


class HugeAndRandomLines(HostileTest):
    def test_a_100_kb_line_is_cut_and_the_next_line_stands_alone(self):
        session = self.open_session()
        self.assertTrue(session.server.send_huge(100_000))
        session.server.privmsg("bob", "#vimo", "next")
        shown = LINE_CAPACITY - len(PEER + b"PRIVMSG #vimo :")
        # "bob: " and the text wrap over the rows from 5 on.
        rows = (len("bob: ") + shown + 79) // 80
        self.expect_row(session.term, 5 + rows, ("bob:", LIGHT_CYAN), (" next", WHITE), timeout=5)
        text = "".join(session.term.row(r) for r in range(5, 5 + rows)).rstrip()
        self.assertEqual(text, "bob: " + "x" * shown)
        self.quit(session)

    def test_10000_random_lines_then_a_ping(self):
        session = self.open_session()
        server, term = session.server, session.term
        started = time.monotonic()
        self.assertTrue(server.send_random_lines(10_000, seed=6))
        # Random text where it reaches the screen, too, and now and then
        # what a terminal would obey.
        rng = random.Random(7)
        kinds = [b"PRIVMSG #vimo :", b"PRIVMSG kim :", b"NOTICE kim :",
                 b"PRIVMSG #vimo :\x01ACTION "]
        for n in range(1000):
            text = bytes(rng.randrange(256) for _ in range(rng.randrange(300))).replace(b"\n", b"")
            text += TERMINAL_COMMANDS[n % len(TERMINAL_COMMANDS)]
            server.send_raw(PEER + kinds[n % len(kinds)] + text + b"\r\n")
        server.send("PING :alive")
        server.expect("^PONG :alive$", 60)
        answered = time.monotonic() - started
        server.privmsg("bob", "#vimo", "still drawing")
        term.expect(lambda t: t.find("bob: still drawing"), 5, "the last message")
        row, column = term.find("bob: still drawing")
        self.assertEqual(column, 1)
        self.assert_blank_rows(term, range(row + 1, 22))
        self.assertLess(answered, 60)
        self.assert_screen_intact(term)
        self.assert_sent_well_formed(server)
        self.quit(session)


class FaultyServers(HostileTest):
    def test_a_reset_connection_ends_the_session(self):
        session = self.open_session()
        session.server.privmsg("bob", "#vimo", "before the reset")
        self.assert_shown(session.term, "before the reset")
        reset = time.monotonic()
        session.server.reset()
        self.assertEqual(session.term.wait(10), 0, session.term.dump())
        self.assertLess(time.monotonic() - reset, 5)
        self.assert_restored(session.term)
        self.assert_log_complete(session)

    def test_alt_x_while_the_server_reads_nothing(self):
        """Twenty lines typed at once: the screen shows them all at once,
        the pace sends the first few; Alt+X sends PART and QUIT ahead of
        the rest, which are reported as not sent, and the client ends two
        seconds later. What reached the server is whole and in order."""
        session = self.open_session()
        session.server.stop_reading()
        typed = ["%02d " % n + "w" * 230 for n in range(20)]
        for text in typed:
            self.type_line(session.term, text)
        self.assert_shown(session.term, "19 " + "w" * 10)
        pressed = time.monotonic()
        session.term.send(b"\x1bx")
        self.assert_shown(session.term, "not sent (the session ended first): PRIVMSG #vimo :19 ")
        self.assertEqual(session.term.wait(10), 0, session.term.dump())
        self.assertLess(time.monotonic() - pressed, 5)
        self.assert_restored(session.term)
        # What the client sent waited in the connection; it is all there.
        session.server.resume_reading()
        session.server.expect("^QUIT$", 5)
        texts = session.server.texts()
        sent = [t for t in texts if t.startswith("PRIVMSG #vimo :")]
        self.assertTrue(sent, "not even the burst went out")
        self.assertEqual(sent, ["PRIVMSG #vimo :" + text for text in typed[:len(sent)]])
        self.assertLess(len(sent), len(typed))
        self.assertEqual(texts[-2:], ["PART #vimo :gone fishing", "QUIT"])
        self.assert_sent_well_formed(session.server)
        self.assert_log_complete(session, unread=QUIT_ANSWERS)


class Floods(HostileTest):
    def test_a_names_reply_of_2000_names(self):
        session = self.open_session()
        names = ["user%04d" % n for n in range(2000)]
        session.server.send(":irc.test 353 kim = #vimo :" + " ".join(names),
                            ":irc.test 366 kim #vimo :End of NAMES list")
        session.server.privmsg("bob", "#vimo", "after the names")
        self.expect_row(session.term, 5, ("bob:", LIGHT_CYAN), (" after the names", WHITE))
        shown = " ".join(names)[:160]
        self.assertEqual(session.term.row(1) + session.term.row(2), shown)
        session.server.names_reply("kim", "#vimo", ["kim", "bob"])
        session.term.expect(lambda t: t.row(1).rstrip() == "kim bob" and not t.row(2).strip(), 5,
                            "the short list in place of the long one")
        self.quit(session)

    def test_nicks_of_300_and_250_characters(self):
        """A prefix longer than a word can hold loses its "!", so the line
        counts as the server's and is only logged; a nick that fits is
        shown in full, and replies to it are cut to the longest line."""
        session = self.open_session()
        server, term = session.server, session.term
        n300, n250 = "N" * 300, "M" * 250
        server.send(":irc.test 353 kim = #vimo :%s bob" % n300)
        term.expect(lambda t: t.row(1) + t.row(2) == n300[:160], 5, "the long nick as a name")
        mark = server.mark()
        server.send(":%s!u@h PRIVMSG #vimo :from the 300" % n300,
                    ":%s!u@h PRIVMSG kim :\x01VERSION\x01" % n300,
                    ":bob!u@h NICK :%s" % n300,
                    ":%s!u@h PRIVMSG #vimo :from the 250" % n250,
                    ":%s!u@h PRIVMSG kim :\x01VERSION\x01" % n250,
                    ":%s!u@h PRIVMSG kim :\x01PING 1234567890\x01" % n250,
                    ":%s!u@h JOIN :#vimo" % n250,
                    ":%s!u@h QUIT :bye" % n250,
                    "PING :done")
        server.expect("^PONG :done$", 10, start=mark)
        # The server answered the NAMES before it read PONG; once this
        # second PING is answered the client has read the answer.
        server.send("PING :names")
        server.expect("^PONG :names$", 10, start=mark)
        # PONG goes at once; the replies and the second NAMES (the JOIN and
        # QUIT changed the channel while the first was out) at the pace.
        cut = ("NOTICE %s :\x01" % n250)[:SENT_MAX]
        server.expect("^NAMES #vimo$", 10, start=mark + 1)
        self.assertEqual(server.texts()[mark:], [
            "NAMES #vimo", "PONG :done", "PONG :names", cut, cut, "NAMES #vimo"])
        # The composed texts are cut to 255 characters: the nick change's
        # and the arrival's.
        renamed = "".join(term.row(r) for r in range(5, 9)).rstrip()
        self.assertEqual(renamed, ("bob is now known as " + n300)[:255])
        message = "".join(term.row(r) for r in range(9, 13)).rstrip()
        self.assertEqual(message, n250 + ": from the 250")
        self.assertEqual("".join(term.row(r) for r in range(13, 17)).rstrip(), n250 + " is j")
        self.assertNotIn("from the 300", term.text())
        self.assert_sent_well_formed(server)
        self.quit(session)

    CTCP_QUERIES = [
        (b"\x01VERSION\x01", b"\x01VERSION " + VERSION_TEXT + b"\x01"),
        (b"\x01CLIENTINFO\x01", b"\x01CLIENTINFO " + VERSION_TEXT + b"\x01"),
        (b"\x01FINGER\x01", b"\x01FINGER finger text\x01"),
        (b"\x01USERINFO\x01", b"\x01USERINFO user info\x01"),
        (b"\x01TIME\x01", re.compile(rb"^\x01TIME \w+, \d+ \w+ \d{4} \d\d:\d\d:\d\d\x01$")),
        (b"\x01PING 12345\x01", b"\x01PING 12345\x01"),
        (b"\x01PING a\rb\x00c\x01", b"\x01PING ab\x00c\x01"),
        # A line ends at its LF: what follows is a line of its own.
        (b"\x01PING x\r\nQUIT\x01", b"\x01PING \x01"),
        # Only the first 255 characters of a text count; the reply is cut.
        (b"\x01PING " + b"p" * 400 + b"\x01", re.compile(rb"^\x01PING p{234}$")),
        # Without its closing byte a query loses its last character.
        (b"\x01PING xy", b"\x01PING x\x01"),
        (b"\x01VERSION", None),
        (b"\x01ACTION waves\x01", None),
        (b"\x01DCC SEND x 1 2 3\x01", None),
        (b"\x01", None),
    ]

    def assert_replies(self, lines, expected):
        """Each line is the NOTICE (nick, reply) expects."""
        self.assertEqual(len(lines), len(expected), lines)
        for line, (nick, reply) in zip(lines, expected):
            self.assertTrue(line.data.startswith(b"NOTICE %s :" % nick), line)
            body = line.data.split(b" :", 1)[1]
            if isinstance(reply, bytes):
                self.assertEqual(body, reply)
            else:
                self.assertRegex(body, reply)

    def test_every_ctcp_query_is_answered_as_it_should_be(self):
        session = self.open_session(FingerString="finger text", UserInfoString="user info")
        server = session.server
        mark = server.mark()
        for n, (query, reply) in enumerate(self.CTCP_QUERIES):
            asked = server.mark()
            self.assertTrue(server.send_raw(b":bob%d!u@h PRIVMSG kim :%s\r\n" % (n, query)))
            if reply is not None:
                server.expect(b"^NOTICE bob%d " % n, 10, start=asked)
        server.send("PING :done")
        server.expect("^PONG :done$", 10, start=mark)
        self.assert_replies(server.lines()[mark:-1],
                            [(b"bob%d" % n, reply) for n, (_, reply) in enumerate(self.CTCP_QUERIES)
                             if reply is not None])
        self.assert_sent_well_formed(server)
        self.quit(session)

    def test_a_flood_of_ctcp_queries_is_answered_at_the_pace(self):
        """2,800 queries from 7 nicks at once: the few replies the pace lets
        go now and the 3 that may wait for it are sent, in order; the rest
        are not, and PONG goes ahead of the replies that wait."""
        session = self.open_session(FingerString="finger text", UserInfoString="user info")
        server = session.server
        time.sleep(2 * PACE_INTERVAL)  # some of the burst earned back since the join
        rounds = 200
        mark = server.mark()
        batch = b"".join(b":bob%d!u@h PRIVMSG kim :%s\r\n" % (n % 7, query)
                         for n in range(rounds) for query, _ in self.CTCP_QUERIES)
        started = time.monotonic()
        self.assertTrue(server.send_raw(batch))
        server.send("PING :done")
        server.expect("^PONG :done$", 10, start=mark)
        answered_at = time.monotonic()
        time.sleep((REPLIES_WAITING + 1) * PACE_INTERVAL)
        lines = server.lines()[mark:]
        pong = [line.text for line in lines].index("PONG :done")
        replies = [line for line in lines if line.data.startswith(b"NOTICE ")]
        expected = [(b"bob%d" % (n % 7), reply) for n in range(rounds)
                    for _, reply in self.CTCP_QUERIES if reply is not None]
        self.assertLessEqual(len(replies), PACE_BURST + REPLIES_WAITING)
        self.assertGreaterEqual(len(replies), REPLIES_WAITING + 1)
        self.assert_replies(replies, expected[:len(replies)])
        self.assertLess(pong, len(lines) - REPLIES_WAITING, "PONG waited behind the replies")
        self.assertLess(answered_at - started, 10)
        self.assert_sent_well_formed(server)
        session.server.privmsg("bob", "#vimo", "after the flood")
        self.assert_shown(session.term, "bob: after the flood")
        self.quit(session)


class Memory(HostileTest):
    def test_memory_held_does_not_grow_with_the_lines_received(self):
        rows, _, stderr = measure_memory.measure(VIMO, [1000, 100_000])
        (_, rss_before, peak_before), (_, rss_after, peak_after) = rows[-2:]
        self.assertLessEqual(rss_after, rss_before + 512, rows)
        self.assertLessEqual(peak_after, peak_before + 512, rows)
        self.assertIsNone(SANITIZER_REPORT.search(stderr), stderr.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
