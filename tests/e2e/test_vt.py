"""Checks of the test terminal itself, on small byte fixtures."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vt  # noqa: E402

BLUE_BG = b"\x1b[44m"


def fed(data, rows=5, cols=10):
    term = vt.Emulator(rows, cols)
    term.feed(data)
    return term


class ScreenFixes(unittest.TestCase):
    def test_rep_repeats_the_last_character(self):
        term = fed(BLUE_BG + b"ab\x1b[5b")
        self.assertEqual(term.row(1), "abbbbbb   ")
        self.assertEqual(term.colours(1)[6], (7, 1))

    def test_colours_map_to_the_sixteen_pc_colours(self):
        cases = [
            (b"\x1b[31;44m", (4, 1)),  # red on blue
            (b"\x1b[33;46m", (6, 3)),  # brown on cyan
            (b"\x1b[93;44m", (14, 1)),  # bright: yellow
            (b"\x1b[96;100m", (11, 8)),  # light cyan on dark grey
            (b"\x1b[38;5;15;48;5;1m", (15, 4)),  # 256-colour form below 16
            (b"\x1b[38;5;9m", (12, 0)),  # light red on the default
            (b"\x1b[1;34m", (1, 0)),  # bold is not taken as bright
            (b"\x1b[30;47;7m", (7, 0)),  # reverse swaps
            (b"\x1b[38;5;196m", (None, 0)),  # outside the 16
            (b"\x1b[93;44m\x1b[m", (7, 0)),  # reset to the defaults
        ]
        for sgr, colours in cases:
            with self.subTest(sgr=sgr):
                self.assertEqual(fed(sgr + b"x").colours(1)[0], colours)

    def test_erase_and_scroll_keep_the_background_colour(self):
        cases = [
            ("erase display", b"\x1b[2J"),
            ("erase below", b"\x1b[H\x1b[J"),
            ("scroll by line feed", b"\x1b[5;1H\n\n\n\n\n"),
            ("scroll up SU", b"\x1b[5S"),
            ("scroll down SD", b"\x1b[5T"),
            ("insert lines", b"\x1b[H\x1b[5L"),
            ("delete lines", b"\x1b[H\x1b[5M"),
        ]
        for name, seq in cases:
            with self.subTest(name):
                term = fed(BLUE_BG + seq)
                cells = {cell for row in range(1, 6) for cell in term.colours(row)}
                self.assertEqual(cells, {(7, 1)})

    def test_insert_and_delete_characters_fill_with_the_background(self):
        term = fed(b"abcdef\x1b[1G" + BLUE_BG + b"\x1b[2@")
        self.assertEqual(term.row(1), "  abcdef  ")
        self.assertEqual(term.colours(1)[:3], [(7, 1), (7, 1), (7, 0)])
        term.feed(b"\x1b[3P")
        self.assertEqual(term.row(1), "bcdef     ")
        self.assertEqual(term.colours(1)[9], (7, 1))

    def test_scroll_region_and_its_reset_with_default_arguments(self):
        term = fed(b"1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4;1H\nX\x1b[r\x1b[5;1H\nY")
        self.assertEqual([r.strip() for r in term.rows()], ["3", "4", "X", "5", "Y"])
        self.assertEqual(term.cursor, (5, 2))

    def test_dec_line_drawing_in_utf8_mode(self):
        term = fed(b"\x1b(0lqqk\x1b(Ba")
        self.assertEqual(term.row(1), "┌──┐a     ")

    def test_wide_character_takes_two_cells(self):
        term = fed("a中b".encode())
        self.assertEqual(term.row(1), "a中b      ")
        self.assertEqual(term.cursor, (1, 5))

    def test_alternate_screen_keeps_the_main_screen(self):
        for mode in (b"1049", b"47", b"1047"):
            with self.subTest(mode=mode):
                term = fed(b"main\x1b[?" + mode + b"h\x1b[Halt")
                self.assertTrue(term.alt_screen)
                self.assertEqual(term.row(1).strip(), "alt")
                self.assertEqual(term.main_rows()[0].strip(), "main")
                term.feed(b"\x1b[?" + mode + b"l")
                self.assertFalse(term.alt_screen)
                self.assertEqual(term.row(1).strip(), "main")

    def test_1049_restores_the_cursor_but_not_its_visibility(self):
        term = fed(b"\x1b[2;3H\x1b[?1049h\x1b[?25l\x1b[5;5H\x1b[?1049l")
        self.assertEqual(term.cursor, (2, 3))
        self.assertFalse(term.cursor_visible)
        term.feed(b"\x1b[?25h")
        self.assertTrue(term.cursor_visible)

    def test_title_and_title_stack(self):
        term = fed(b"\x1b]0;shell\x07\x1b[22;0;0t\x1b]2;Vimo v3.00\x1b\\")
        self.assertEqual(term.title, "Vimo v3.00")
        self.assertEqual(term.title_stack, ["shell"])
        term.feed(b"\x1b[23;0;0t")
        self.assertEqual(term.title, "shell")
        self.assertEqual(term.titles, ["shell", "Vimo v3.00", "shell"])

    def test_odd_sequences_never_stop_the_screen(self):
        term = fed(b"\x1b[!p\x1b[>4;1m\x1bP1$r0m\x1b\\\x1b[?6n\x1b=\x9b2J\xc2\x9b2Jok")
        self.assertIn("ok", term.row(1))
        self.assertTrue(term.errors or term.unknown)

    def test_utf8_c1_csi_is_acted_on_like_esc_bracket(self):
        # Terminals act on U+009B: a program must never let it through.
        term = fed(b"abc\xc2\x9b1Gx")
        self.assertEqual(term.row(1), "xbc       ")

    def test_raw_bytes_are_kept(self):
        term = fed(b"\x1b]0;evil\x07")
        self.assertEqual(term.raw(), b"\x1b]0;evil\x07")


class ProgramInTerminal(unittest.TestCase):
    def run_shell(self, script, **kwargs):
        term = vt.start(["/bin/sh", "-c", script], **kwargs)
        self.addCleanup(term.close)
        return term

    def test_size_environment_and_exit_code(self):
        term = self.run_shell("stty size; echo $TERM $LANG $TZ; echo oops >&2; exit 3",
                              rows=30, cols=80)
        self.assertEqual(term.wait(10), 3)
        self.assertEqual(term.row(1).strip(), "30 80")
        self.assertEqual(term.row(2).strip(), "xterm-256color C.UTF-8 UTC")
        self.assertEqual(term.stderr, b"oops\n")

    def test_keys_reach_the_program(self):
        term = self.run_shell("read line; echo got:$line")
        term.send(b"hello\r")
        term.expect("got:hello", 5)
        self.assertEqual(term.wait(5), 0)

    def test_title_before_the_program_and_modes_after_it(self):
        term = self.run_shell("printf '\\033]2;other\\007'; stty -echo", title="shell")
        self.assertEqual(term.wait(10), 0)
        self.assertEqual(term.titles, ["shell", "other"])
        self.assertNotEqual(term.modes(), term.initial_modes)
        term = self.run_shell("true", title="shell")
        self.assertEqual(term.wait(10), 0)
        self.assertEqual(term.title, "shell")
        self.assertEqual(term.modes(), term.initial_modes)

    def test_signals_and_ctrl_c(self):
        term = self.run_shell("exec sleep 30")
        term.signal(signal.SIGTERM)
        self.assertEqual(term.wait(5), -signal.SIGTERM)
        term = self.run_shell("echo ready; exec sleep 30")
        term.expect("ready")
        term.send(b"\x03")  # the pty is its controlling terminal
        self.assertEqual(term.wait(5), -signal.SIGINT)


if __name__ == "__main__":
    unittest.main()
