"""End-to-end tests of the real client against a real IRC server: a private
ngircd for each test, without a message of the day, with an IRC operator
and a moderated channel, and plain socket users as the client's peers.

The binary is found as in test_client.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import (  # noqa: E402
    GREY, LIGHT_CYAN, LIGHT_GREEN, LIGHT_MAGENTA, LIGHT_RED, RULE, WHITE, YELLOW, ClientTest)
from test_demo import IrcUser  # noqa: E402
from test_hostile import read_log  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NGIRCD_SERVER = os.path.join(SOURCE_DIR, "tests", "engine", "ngircd_server.py")
PYTHON = "/usr/bin/python3"
OPERATOR, OPERATOR_PASSWORD = "boss", "bosspass"
QUIET = "#quiet"  # moderated: nobody without a voice may talk


class RealServerTest(ClientTest):
    def setUp(self):
        super().setUp()
        self.run_dir = os.path.join(self.dir.name, "ngircd")
        options = ["no-motd", "oper=%s:%s" % (OPERATOR, OPERATOR_PASSWORD), "moderated=" + QUIET]
        subprocess.run([PYTHON, NGIRCD_SERVER, "start", self.run_dir, str(os.getpid())] + options,
                       check=True)
        self.addCleanup(self.stop_server)
        with open(os.path.join(self.run_dir, "port")) as file:
            self.port = int(file.read())
        self.log = os.path.join(self.dir.name, "session.log")

    def stop_server(self):
        """Stops ngircd, which says ERROR to every user and closes."""
        subprocess.run([PYTHON, NGIRCD_SERVER, "stop", self.run_dir], check=True)

    def user(self, nick):
        """A registered user on a plain socket."""
        user = IrcUser(self.port, nick)
        self.addCleanup(user.close)
        user.expect(" 422 ")
        return user

    def start_vimo(self, channel="#vimo"):
        """The client as nick vimo, without a password, logging."""
        path = self.write_settings(Port=self.port, UserNick="vimo", LoginName="vimo",
                                   UserPass=None, Channel=channel, LogIt="Yes", LogFile=self.log)
        return self.start_client([path])

    def expect_joined(self, term, channel, nick):
        term.expect(lambda t: t.row(3).startswith(RULE + channel + RULE), 10, channel + " on row 3")
        pattern = r"^%s is joining %s \(\d\d:\d\d:\d\d\)$" % (re.escape(nick), channel)
        term.expect(lambda t: re.match(pattern, t.row(4).rstrip()), 5, "the join line")

    def quit(self, term):
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)
        self.assert_restored(term)
        self.assertEqual(term.stderr, b"", "Alt+X ends the session without a word")


class Registration(RealServerTest):
    def test_joins_without_a_message_of_the_day_and_sends_no_empty_pass(self):
        term = self.start_vimo()
        self.expect_joined(term, "#vimo", "vimo")
        self.assert_blank_rows(term, range(5, 22))
        self.quit(term)
        received, sent = read_log(self.log)
        # ngircd offers multi-prefix, which is asked for before the welcome.
        self.assertEqual(sent[:6], [b"CAP LS 302", b"NICK vimo", b"USER vimo host server :Kim Tester",
                                    b"CAP REQ :multi-prefix", b"CAP END", b"JOIN #vimo"])
        self.assertIn(b":irc.vimo.test 422 vimo :MOTD file is missing", received)

    def test_every_nick_taken_shows_the_refusal_and_nick_completes_the_registration(self):
        for nick in ("vimo", "vimo_", "vimo__", "vimo___"):
            self.user(nick)
        term = self.start_vimo()
        self.expect_row(term, 4, ("vimo___: Nickname already in use", LIGHT_RED))
        self.type_line(term, "/nick vimo9")
        self.expect_joined(term, "#vimo", "vimo9")
        self.quit(term)
        _, sent = read_log(self.log)
        self.assertEqual([line for line in sent if not line.startswith(b"CAP ")][:6],
                         [b"NICK vimo", b"USER vimo host server :Kim Tester",
                          b"NICK vimo_", b"NICK vimo__", b"NICK vimo___", b"NICK vimo9"])


class OwnNick(RealServerTest):
    def test_a_taken_nick_and_a_changed_nick_are_followed(self):
        """The raw-socket user holds "vimo", so the client registers as
        vimo_; then it changes its nick itself, and the server's word
        decides what the client takes as its own."""
        other = self.user("vimo")
        term = self.start_vimo()
        self.expect_joined(term, "#vimo", "vimo_")
        self.type_line(term, "hello")
        self.expect_row(term, 5, ("vimo_:", LIGHT_CYAN), (" hello", WHITE))
        self.type_line(term, "/nick vimo2")
        # The server's NICK confirms it; the names, asked for after it, show it.
        term.expect(lambda t: t.row(1).rstrip() == "@vimo2", 5, "the new nick in the names")
        self.expect_row(term, 6, ("You are now known as vimo2", GREY))
        self.type_line(term, "hi")
        self.expect_row(term, 7, ("vimo2:", LIGHT_CYAN), (" hi", WHITE))
        other.send("PRIVMSG vimo2 :vimo2: psst")
        self.expect_row(term, 8, ("[vimo]", LIGHT_MAGENTA), (" vimo2: psst", WHITE))
        other.send("PRIVMSG vimo2 :\x01ACTION waves\x01")
        self.expect_row(term, 9, ("(*) ", LIGHT_MAGENTA), ("*vimo waves*", YELLOW))
        other.send("PRIVMSG vimo2 :\x01VERSION\x01")
        other.expect(r"^:vimo2!\S+ NOTICE vimo :\x01VERSION .+\x01$")
        other.send("NOTICE vimo2 :noted")
        self.expect_row(term, 10, ("-vimo-", LIGHT_GREEN), (" noted", GREY))
        self.type_line(term, "/nick vimo")
        self.expect_row(term, 11, ("vimo: Nickname already in use", LIGHT_RED))
        self.type_line(term, "/me nods")
        self.expect_row(term, 12, ("*vimo2 nods*", YELLOW))
        self.quit(term)


class Refusals(RealServerTest):
    def test_a_moderated_channel_refuses_our_message_in_light_red(self):
        term = self.start_vimo(channel=QUIET)
        self.expect_joined(term, QUIET, "vimo")
        self.type_line(term, "hello")
        self.expect_row(term, 5, ("vimo:", LIGHT_CYAN), (" hello", WHITE))
        self.expect_row(term, 6, (QUIET + ": Cannot send to channel", LIGHT_RED))
        self.quit(term)


class ServerNotices(RealServerTest):
    def test_a_notice_from_the_server_is_shown_with_its_name(self):
        """ngircd tells operators with user mode +s of every KILL in a
        NOTICE whose prefix is the server's name."""
        victim = self.user("victim")
        path = self.write_settings(Port=self.port, UserNick="vimo", LoginName="vimo",
                                   UserPass=None, Channel="", LogIt="No")
        term = self.start_client([path])
        # Typed lines count only once the client is registered.
        deadline = time.monotonic() + 10
        while True:
            victim.send("ISON vimo")
            if victim.expect(r" 303 victim :").rstrip().endswith(":vimo"):
                break
            self.assertLess(time.monotonic(), deadline, "the client registered")
            time.sleep(0.1)
        # In no channel, typed lines go to the server as they stand.
        self.type_line(term, "OPER %s %s" % (OPERATOR, OPERATOR_PASSWORD))
        self.type_line(term, "MODE vimo +s")
        self.type_line(term, "KILL victim :bye")
        # Rows 4 to 6 echo the three lines typed.
        self.expect_row(term, 7, ("-irc.vimo.test-", LIGHT_GREEN),
                        (' Got KILL command from "vimo!~vimo@127.0.0.1" for "victim":', GREY))
        self.expect_row(term, 8, ('"bye".', GREY))
        self.quit(term)


class ServerEnds(RealServerTest):
    def test_a_kill_several_seconds_in_ends_the_session_at_once(self):
        operator = self.user(OPERATOR)
        operator.send("OPER %s %s" % (OPERATOR, OPERATOR_PASSWORD))
        operator.expect(" 381 ")
        term = self.start_vimo()
        self.expect_joined(term, "#vimo", "vimo")
        # Well away from the start and from the clock's redraws.
        time.sleep(4)
        killed = time.monotonic()
        operator.send("KILL vimo :go away")
        self.assertEqual(term.wait(5), 0)
        self.assertLess(time.monotonic() - killed, 1.0)
        self.assert_restored(term)
        self.assertRegex(term.stderr, rb"^vimo: the server closed the connection: .*go away\n$")
        received, _ = read_log(self.log)
        self.assertRegex(received[-1], rb"^ERROR :.*go away$")

    def test_a_server_shutdown_ends_the_session_with_its_reason(self):
        term = self.start_vimo()
        self.expect_joined(term, "#vimo", "vimo")
        self.stop_server()
        self.assertEqual(term.wait(5), 0)
        self.assert_restored(term)
        self.assertEqual(term.stderr, b"vimo: the server closed the connection: Server going down\n")


if __name__ == "__main__":
    unittest.main()
