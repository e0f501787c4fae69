"""End-to-end: what happens in the channel, on a screen of 160 columns,
against the real ngircd with plain socket users as the client's peers: the
topic, a nick and a mode change, a highlight with one bell, a kick of
another user and of the client itself.

The binary is found as in test_client.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import GREY, LIGHT_CYAN, LIGHT_RED, RULE, WHITE, YELLOW  # noqa: E402
from test_real_server import RealServerTest  # noqa: E402

COLUMNS = 160
RED = 4


class ChannelEvents(RealServerTest):
    def start_wide(self):
        path = self.write_settings(Port=self.port, UserNick="vimo", LoginName="vimo",
                                   UserPass=None, Channel="#vimo", NumLines=None)
        return self.start_client([path], rows=25, cols=COLUMNS)

    def row_text(self, term, row):
        return term.row(row).rstrip()

    def expect_text(self, term, row, text):
        term.expect(lambda t: t.row(row).rstrip() == text, 5, "%r on row %d" % (text, row))

    def runs(self, term, row, text):
        """(fg, bg) runs over the first len(text) cells of a row."""
        colours = term.colours(row)[:len(text)]
        runs = []
        for colour in colours:
            if runs and runs[-1][1] == colour:
                runs[-1][0] += 1
            else:
                runs.append([1, colour])
        return [(count, fg, bg) for count, (fg, bg) in runs]

    def bells(self, term):
        with term.lock:
            return term.screen.bells

    def test_topic_nick_mode_highlight_and_kicks(self):
        alice = self.user("alice")  # first in the channel: its operator
        alice.send("JOIN #vimo")
        alice.expect(" 366 ")
        alice.send("TOPIC #vimo :Welcome all")
        alice.expect(" TOPIC ")
        bob = self.user("bob")
        bob.send("JOIN #vimo")
        bob.expect(" 366 ")

        term = self.start_wide()
        self.expect_joined(term, "#vimo", "vimo")
        # The whole width: both rules and the clock at the right end.
        self.assertEqual(term.cols_count, COLUMNS)
        self.assertEqual(term.row(3), RULE + "#vimo" + RULE * (COLUMNS - 6))
        term.expect(lambda t: re.match(RULE * 50 + ".*" + r"\d+:\d\d[ap]m" + RULE + "{1,2}$", t.row(22)),
                    5, "the clock at the end of the lower rule")
        self.expect_text(term, 5, "Topic of #vimo: Welcome all")
        term.expect(lambda t: re.match(r"^Topic set by alice on \d{4}-\d\d-\d\d \d\d:\d\d$",
                                       t.row(6).rstrip()), 5, "who set the topic")
        self.assertEqual(self.runs(term, 5, "Topic"), [(5, GREY, 1)])

        alice.send("TOPIC #vimo :Fresh topic")
        self.expect_text(term, 7, "alice sets the topic of #vimo: Fresh topic")
        bob.send("NICK robert")
        self.expect_text(term, 8, "bob is now known as robert")
        term.expect(lambda t: "robert" in t.row(1), 5, "the new nick in the names")
        alice.send("MODE #vimo +v robert")
        self.expect_text(term, 9, "alice sets mode +v robert")

        # A message that names us: alice on red, and one bell.
        before = self.bells(term)
        alice.send("PRIVMSG #vimo :VIMO, look here")
        self.expect_text(term, 10, "alice: VIMO, look here")
        self.assertEqual(self.runs(term, 10, "alice: VIMO, look here"),
                         [(5, LIGHT_CYAN, RED), (2, LIGHT_CYAN, 1), (15, WHITE, 1)])
        term.wait_for(lambda t: self.bells(t) == before + 1, 2)
        self.assertEqual(self.bells(term), before + 1, "the bell, once")
        # The nick inside a word is no highlight.
        alice.send("PRIVMSG #vimo :vimos are nice")
        self.expect_text(term, 11, "alice: vimos are nice")
        self.assertEqual(self.runs(term, 11, "alice"), [(5, LIGHT_CYAN, 1)])
        self.assertEqual(self.bells(term), before + 1, "no bell")
        alice.send("PRIVMSG #vimo :\x01ACTION pokes vimo\x01")
        self.expect_text(term, 12, "*alice pokes vimo*")
        self.assertEqual(self.runs(term, 12, "*alice pokes vimo*"),
                         [(6, YELLOW, RED), (12, YELLOW, 1)])
        term.wait_for(lambda t: self.bells(t) == before + 2, 2)
        self.assertEqual(self.bells(term), before + 2, "one more bell for the action")

        alice.send("KICK #vimo robert :be nice")
        self.expect_text(term, 13, "robert was kicked by alice (be nice)")
        term.expect(lambda t: "robert" not in t.row(1), 5, "robert gone from the names")

        alice.send("KICK #vimo vimo :out you go")
        self.expect_text(term, 4, "You were kicked from #vimo by alice (out you go)")
        self.assertEqual(self.runs(term, 4, "You"), [(3, LIGHT_RED, 1)])
        term.expect(lambda t: t.row(3) == RULE * COLUMNS, 5, "no channel on the rule")
        self.assertEqual(term.row(1).strip(), "", "no names")
        # Out of the channel, a typed line goes to the server as it is.
        self.type_line(term, "PRIVMSG alice :still here")
        alice.expect(r"^:vimo!\S+ PRIVMSG alice :still here$")
        self.quit(term)

    def test_the_screen_follows_resizes_both_ways(self):
        alice = self.user("alice")
        alice.send("JOIN #vimo")
        alice.expect(" 366 ")
        term = self.start_wide()
        self.expect_joined(term, "#vimo", "vimo")
        long_line = " ".join("w%02d" % n for n in range(40))  # 159 characters
        alice.send("PRIVMSG #vimo :" + long_line)
        # At 160 columns the line breaks after the blank past column 150.
        self.expect_text(term, 6, "w36 w37 w38 w39")
        self.assertEqual(self.row_text(term, 5), "alice: " + long_line[:143])
        for rows, cols in ((20, 60), (30, 200), (25, 80)):
            term.resize(rows, cols)
            term.expect(lambda t: t.row(3) == RULE + "#vimo" + RULE * (cols - 6), 5,
                        "the upper rule at %d columns" % cols)
            term.expect(lambda t: re.match(RULE * 20 + ".*" + r"\d+:\d\d[ap]m" + RULE + "{1,2}$",
                                           t.row(rows - 3)), 5, "the clock at %dx%d" % (rows, cols))
            term.expect(lambda t: t.row(rows - 2).startswith("█"), 5, "the input area")
            self.assertIn("@alice", term.row(1))
        # Written at 80 columns: the line breaks after a blank past column 70.
        alice.send("PRIVMSG #vimo :" + long_line)
        term.expect(lambda t: any(t.row(r).rstrip() == "alice: " + long_line[:63] for r in range(4, 22)),
                    5, "the line broken after column 70")
        term.resize(6, 30)
        term.expect(lambda t: t.row(1).rstrip() == "Terminal too small (40x8)", 5, "the too-small line")
        alice.send("PRIVMSG #vimo :while small")
        alice.send("PING :x")
        alice.expect("PONG")
        term.resize(25, 80)
        term.expect(lambda t: any(t.row(r).rstrip() == "alice: while small" for r in range(4, 22)),
                    5, "what came while too small")
        self.quit(term)



if __name__ == "__main__":
    unittest.main()
