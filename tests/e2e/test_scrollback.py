"""End-to-end tests of paging back through the message window and of the
line editor and its history: the real client in a pseudo-terminal against
the fake IRC server, keys typed as xterm sends them.

Run as test_client.py is (the binary from $VIMO_BIN, or the first argument).
"""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import BLACK, LIGHT_CYAN, MARK, RULE, WHITE, YELLOW, ClientTest  # noqa: E402

PAGE_UP, PAGE_DOWN = b"\x1b[5~", b"\x1b[6~"
UP, DOWN, LEFT, RIGHT = b"\x1b[A", b"\x1b[B", b"\x1bOD", b"\x1bOC"
HOME, END, DELETE, CTRL_LEFT = b"\x1b[H", b"\x1b[F", b"\x1b[3~", b"\x1b[1;5D"


class Scrollback(ClientTest):
    def message_row(self, term, row, n):
        self.assert_row(term, row, ("bob:", LIGHT_CYAN), (" message %d" % n, WHITE))

    def send_messages(self, first, last):
        for n in range(first, last + 1):
            self.server.privmsg("bob", "#vimo", "message %d" % n)
        token = "after%d" % last
        self.server.send("PING :" + token)
        self.server.expect("^PONG :%s$" % token)

    def expect_marker(self, term, below):
        text = " %d more " % below
        term.expect(lambda t: re.match(RULE * 2 + text + RULE * (70 - len(text)) + r"\d+:\d\d[ap]m",
                                       t.row(22)), 5, "%r on the rule" % text)
        clock = term.row(22)[72:].rstrip(RULE)
        self.assert_row(term, 22, (RULE * 2, BLACK), (text, YELLOW),
                        (RULE * (70 - len(text)), BLACK), (clock, YELLOW),
                        (RULE * (8 - len(clock)), BLACK))

    def settle(self, term, drawn):
        """Waits for the client to draw after `drawn` bytes, then for its
        output to stop for a moment."""
        term.expect(lambda t: len(t.raw()) > drawn, 5, "a redraw")
        size = -1
        while size != len(term.raw()):
            size = len(term.raw())
            time.sleep(0.3)

    def test_page_up_shows_older_rows_that_stay_while_lines_come(self):
        term = self.start_session()
        # The join line and 40 messages: 24 rows scrolled out of the
        # 18-row window, messages 24 to 40 above the cursor's empty row.
        self.send_messages(1, 40)
        self.expect_row(term, 20, ("bob:", LIGHT_CYAN), (" message 40", WHITE))

        term.send(PAGE_UP)
        term.expect(lambda t: t.row(4).rstrip() == "bob: message 7", 3, "a page back")
        for row in range(4, 22):
            self.message_row(term, row, row + 3)
        self.expect_marker(term, 17)

        self.send_messages(41, 43)
        self.expect_marker(term, 20)
        for row in (4, 21):
            self.message_row(term, row, row + 3)

        # A resize redraws the same view: the position is kept.
        drawn = len(term.raw())
        term.resize(30, 80)
        self.settle(term, drawn)
        self.assertEqual(term.rows_count, 30)
        for row in (4, 21):
            self.message_row(term, row, row + 3)
        self.expect_marker(term, 20)
        term.resize(25, 80)

        term.send(PAGE_DOWN)
        term.expect(lambda t: t.row(4).rstrip() == "bob: message 24", 3, "a page forward")
        self.expect_marker(term, 3)
        term.send(PAGE_DOWN)
        term.expect(lambda t: t.row(20).rstrip() == "bob: message 43", 3, "the live rows")
        term.expect(lambda t: t.row(22).startswith(RULE * 72), 3, "no marker")

    def test_a_line_sent_returns_to_the_live_rows(self):
        term = self.start_session()
        self.send_messages(1, 30)
        term.send(PAGE_UP + PAGE_UP)  # back to the oldest row: 14 below
        self.expect_marker(term, 14)
        self.assert_time_line(term, 4, "kim", "joining")
        self.type_line(term, "back to the bottom")
        self.expect_row(term, 20, ("kim:", LIGHT_CYAN), (" back to the bottom", WHITE))
        self.message_row(term, 19, 30)
        term.expect(lambda t: t.row(22).startswith(RULE * 72), 3, "no marker")


class LineEditor(ClientTest):
    def expect_input(self, term, text):
        term.expect(lambda t: t.row(23).rstrip() == text, 3, "input %r" % text)
        self.assert_row(term, 23, (text, WHITE))

    def test_a_recalled_and_edited_line_is_sent_as_edited(self):
        term = self.start_session()
        mark = self.server.mark()
        self.type_line(term, "hello there")
        self.type_line(term, "/me waves")
        self.assertEqual(len(self.sent_since(mark, 2)), 2)

        term.send(b"half-typed" + UP + UP)
        self.expect_input(term, "hello there" + MARK)
        term.send(CTRL_LEFT)
        self.expect_input(term, "hello " + MARK + "there")
        term.send(b"out " + END + b"!" + HOME + DELETE + b"j" + LEFT + RIGHT)
        self.expect_input(term, "j" + MARK + "ello out there!")
        mark = self.server.mark()
        term.send(b"\r")
        self.assertEqual(self.sent_since(mark, 1), [b"PRIVMSG #vimo :jello out there!"])
        self.expect_input(term, MARK)

        term.send(b"again" + UP)
        self.expect_input(term, "jello out there!" + MARK)
        term.send(UP)
        self.expect_input(term, "/me waves" + MARK)
        term.send(DOWN + DOWN)
        self.expect_input(term, "again" + MARK)

    def test_utf8_and_the_239_byte_limit_at_the_cursor(self):
        term = self.start_session(join=False)
        term.send("né中文".encode() + LEFT + LEFT + b"\x7f")
        self.expect_input(term, "n" + MARK + "中文")
        term.send(b"a" * 240 + HOME + b"z")
        # 239 bytes: n, 中 and 文 take 7, so 232 a's go in before 中; z does not fit.
        self.expect_input(term, MARK + "n" + "a" * 78)
        self.assertEqual(term.row(25).rstrip(), "a" * 74 + "中文")


    def test_help_lists_the_keys(self):
        term = self.start_client(["--help"])
        self.assertEqual(term.wait(5), 0)
        text = term.raw().decode("utf-8", "replace")
        for key in ("Left, Right", "Ctrl+Left", "Home, End", "Delete", "Up, Down", "PgUp, PgDn"):
            self.assertIn(key, text)


if __name__ == "__main__":
    unittest.main()
