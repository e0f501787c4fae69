"""End-to-end tests of the typed commands and Tab completion against a
real server: a private ngircd, the client as vimo and a plain socket user
bob as its peer.

The binary is found as in test_client.
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import GREY, LIGHT_CYAN, LIGHT_GREEN, LIGHT_RED, MARK, RULE, WHITE  # noqa: E402
from test_hostile import read_log  # noqa: E402
from test_real_server import RealServerTest  # noqa: E402

WINDOW = range(4, 22)  # the message window's rows on a 25-row screen
INPUT_ROW = 23
# Past the first burst the client sends a line every 2 seconds.
PACED = 15.0


class CommandsTest(RealServerTest):
    def setUp(self):
        super().setUp()
        # The client first, so that it is the channel's operator and may set the topic.
        self.term = self.start_vimo()
        self.expect_joined(self.term, "#vimo", "vimo")
        self.bob = self.user("bob")
        self.bob.send("JOIN #vimo")
        self.bob.expect(r" 366 bob #vimo ")
        self.term.expect(lambda t: sorted(t.row(1).split()) == ["@vimo", "bob"], PACED, "bob in the names")

    def window_row(self, text, timeout=PACED):
        """The row of the window showing `text`, waiting for it."""
        found = []

        def showing(t):
            found[:] = [r for r in WINDOW if t.row(r).rstrip() == text]
            return found

        self.term.expect(showing, timeout, "%r in the window" % text)
        return found[0]

    def window_match(self, pattern, timeout=PACED):
        """The text of the window row that matches `pattern`, waiting for it."""
        found = []

        def showing(t):
            found[:] = [t.row(r).rstrip() for r in WINDOW if re.search(pattern, t.row(r).rstrip())]
            return found

        self.term.expect(showing, timeout, "%r in the window" % pattern)
        return found[0]

    def sent(self):
        """What the client sent, as its log recorded it (whole once it ended)."""
        return read_log(self.log)[1]

    def received(self):
        return read_log(self.log)[0]

    def sync(self, token):
        """A notice to bob, waited for: the lines typed before it, which go
        in order, have all reached the server."""
        self.type_line(self.term, "/notice bob " + token)
        self.bob.expect(r"^:vimo!\S+ NOTICE bob :%s$" % token, PACED)


class Commands(CommandsTest):
    def test_join_another_channel_and_back(self):
        self.type_line(self.term, "/join #second")
        self.bob.expect(r"^:vimo!\S+ PART #vimo :", PACED)
        self.term.expect(lambda t: t.row(3).startswith(RULE + "#second" + RULE), PACED,
                         "#second on row 3")
        self.term.expect(lambda t: t.row(1).rstrip() == "@vimo", PACED, "alone in #second")
        self.type_line(self.term, "/JOIN vimo")
        self.bob.expect(r"^:vimo!\S+ JOIN :?#vimo$", PACED)
        self.expect_joined(self.term, "#vimo", "vimo")
        self.term.expect(lambda t: sorted(t.row(1).split()) == ["bob", "vimo"], PACED,
                         "bob in the names again")
        self.type_line(self.term, "back")
        self.bob.expect(r"^:vimo!\S+ PRIVMSG #vimo :back$", PACED)
        self.quit(self.term)

    def test_whois_of_the_peer_and_of_nobody(self):
        self.type_line(self.term, "/whois bob")
        row = self.window_row("bob is in #vimo")
        self.assert_row(self.term, row, ("bob is in #vimo", GREY))
        self.window_match(r"^bob is ~?bob@\S+ \(test user\)$")
        self.window_match(r"^bob is on irc\.vimo\.test \(.*\)$")
        self.window_match(r"^bob has been idle \d+ s, signed on \d{4}-\d\d-\d\d \d\d:\d\d UTC$")
        self.type_line(self.term, "/WHOIS nobody")
        row = self.window_row("nobody: No such nick or channel name")
        self.assert_row(self.term, row, ("nobody: No such nick or channel name", LIGHT_RED))
        self.assertNotIn(True, ["WHOIS" in self.term.row(r) or " 31" in self.term.row(r)
                                for r in WINDOW], "no raw numerics:\n" + self.term.dump())
        self.quit(self.term)

    def test_topic_shown_then_set(self):
        self.type_line(self.term, "/topic")
        self.window_row("No topic is set for #vimo")
        self.type_line(self.term, "/topic tea at five")
        self.bob.expect(r"^:vimo!\S+ TOPIC #vimo :tea at five$", PACED)
        self.type_line(self.term, "/Topic")
        self.sync("topic")
        self.quit(self.term)
        self.assertIn(b"TOPIC #vimo", self.sent())
        self.assertIn(b"TOPIC #vimo :tea at five", self.sent())
        received = self.received()
        self.assertTrue(any(re.match(rb"^:vimo!\S+ TOPIC #vimo :tea at five$", line)
                            for line in received), received)
        self.assertTrue(any(re.match(rb"^:\S+ 332 vimo #vimo :tea at five$", line)
                            for line in received), received)

    def test_away_and_back(self):
        self.type_line(self.term, "/away out for tea")
        self.window_row("You have been marked as being away")
        self.bob.send("PRIVMSG vimo :are you there?")
        self.bob.expect(r" 301 bob vimo :out for tea$", PACED)
        self.type_line(self.term, "/away")
        self.window_row("You are no longer marked as being away")
        self.quit(self.term)

    def test_an_unknown_command_sends_nothing_and_is_reported(self):
        self.type_line(self.term, "/meow loudly")
        row = self.window_row("unknown command: /meow (/help lists them)")
        self.assert_row(self.term, row, ("unknown command: /meow (/help lists them)", LIGHT_RED))
        self.type_line(self.term, "//meow")
        self.bob.expect(r"^:vimo!\S+ PRIVMSG #vimo :/meow$", PACED)
        self.sync("synced")
        self.quit(self.term)
        self.assertEqual([line for line in self.sent() if b"meow" in line.lower()],
                         [b"PRIVMSG #vimo :/meow"])

    def test_notice_and_quote(self):
        self.type_line(self.term, "/notice bob psst")
        self.bob.expect(r"^:vimo!\S+ NOTICE bob :psst$", PACED)
        row = self.window_row("-→bob- psst")
        self.assert_row(self.term, row, ("-→bob-", LIGHT_GREEN), (" psst", GREY))
        self.type_line(self.term, "/raw PRIVMSG bob :straight through")
        self.bob.expect(r"^:vimo!\S+ PRIVMSG bob :straight through$", PACED)
        self.quit(self.term)

    def test_quit_with_a_message_ends_as_alt_x_does(self):
        self.type_line(self.term, "/quit see you")
        self.bob.expect(r"^:vimo!\S+ PART #vimo :gone fishing$", PACED)
        self.assertEqual(self.term.wait(10), 0)
        self.assert_restored(self.term)
        self.assertEqual(self.term.stderr, b"")
        self.assertEqual(self.sent()[-2:], [b"PART #vimo :gone fishing", b"QUIT :see you"])


class Completion(CommandsTest):
    def expect_input(self, text):
        self.term.expect(lambda t: t.row(INPUT_ROW).rstrip() == text + MARK, 3, "input %r" % text)

    def test_tab_completes_the_peers_nick_and_commands(self):
        self.term.send(b"b\t")
        self.expect_input("bob: ")
        self.term.send(b"hi there\r")
        self.bob.expect(r"^:vimo!\S+ PRIVMSG #vimo :bob: hi there$", PACED)
        row = self.window_row("vimo: bob: hi there")
        self.assert_row(self.term, row, ("vimo:", LIGHT_CYAN), (" bob: hi there", WHITE))
        self.term.send(b"/WHO\t")
        self.expect_input("/whois ")
        self.term.send(b"B\t")
        self.expect_input("/whois bob ")
        self.term.send(b"\r")
        self.window_row("bob is in #vimo")
        self.quit(self.term)


if __name__ == "__main__":
    unittest.main()
