"""End-to-end tests of the real client in a pseudo-terminal against a
fake IRC server.

The binary is $VIMO_BIN (CTest sets it), or the first argument when run
as a script, or build-test/vimo or build/vimo in the source tree. Only a
binary found by that last search may be missing: the tests are then
skipped; a binary named explicitly must exist.
"""

import os
import re
import signal
import socket
import sys
import tempfile
import time
import unittest

if __name__ == "__main__" and len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
    os.environ["VIMO_BIN"] = os.path.abspath(sys.argv.pop(1))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vt  # noqa: E402
from fake_ircd import FakeIrcd  # noqa: E402
from wcwidth import wcwidth  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def find_binary():
    named = os.environ.get("VIMO_BIN")
    if named:
        return named, True
    for build in ("build-test", "build"):
        path = os.path.join(SOURCE_DIR, build, "vimo")
        if os.access(path, os.X_OK):
            return path, False
    return os.path.join(SOURCE_DIR, "build-test", "vimo"), False


VIMO, NAMED = find_binary()
MISSING = not NAMED and not os.access(VIMO, os.X_OK)

# PC colours.
BLACK, BLUE, GREY, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = (
    0, 1, 7, 10, 11, 12, 13, 14, 15)
RULE, MARK = "─", "█"
TITLE = "Vimo v3.00"
NAMES = ["kim", "@bob", "alice"]
SETTINGS = {
    "Server": "127.0.0.1", "LoginName": "kimuser", "UserNick": "kim", "UserPass": "secret",
    "UserName": "Kim Tester", "LogIt": "No", "FingerString": "finger text",
    "UserInfoString": "user info", "PartString": "gone fishing", "Channel": "#vimo",
    "NumLines": "25",
    # The session ends with the server's close, as most tests expect; the
    # tests of reconnecting turn it on.
    "Reconnect": "No",
}
SANITIZER_REPORT = re.compile(rb"AddressSanitizer|LeakSanitizer|runtime error:")


def painted(*segments):
    """A row of 80 cells from (text, fg) segments, blank after them; the
    foreground of a blank cell is not looked at (None)."""
    cells = []
    for text, fg in segments:
        for char in text:
            cells.append((char, fg if char != " " else None))
            if wcwidth(char) == 2:
                cells.append(("", None))
    return cells + [(" ", None)] * (80 - len(cells))


def ampm(seconds):
    t = time.gmtime(seconds)
    hour = t.tm_hour - 12 if t.tm_hour > 12 else t.tm_hour
    return "%d:%02d%s" % (hour or 12, t.tm_min, "pm" if t.tm_hour > 11 else "am")


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


@unittest.skipIf(MISSING, "client binary %s not built yet" % VIMO)
class ClientTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vimo-e2e-")
        self.addCleanup(self.dir.cleanup)
        self.server = None

    # -- starting ---------------------------------------------------------------
    def write_settings(self, path=None, mode=0o600, **settings):
        """A settings file from SETTINGS and the overrides (None drops a key),
        Vimo.INI in the test's folder unless `path` says otherwise; private,
        as a file with a password should be, unless `mode` says otherwise."""
        values = dict(SETTINGS, **settings)
        path = path or os.path.join(self.dir.name, "Vimo.INI")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(b"[Vimo]\r\n")
            for key, value in values.items():
                if value is not None:
                    file.write(("%s=%s\r\n" % (key, value)).encode())
        os.chmod(path, mode)
        return path

    def start_client(self, args, rows=25, cwd=None, env=None, cols=80):
        term = vt.start([VIMO] + args, rows=rows, cols=cols, cwd=cwd or self.dir.name, env=env,
                        title="shell")
        self.addCleanup(self.check_no_sanitizer_report, term)
        self.addCleanup(term.close)
        return term

    def check_no_sanitizer_report(self, term):
        self.assertIsNone(SANITIZER_REPORT.search(term.stderr), term.stderr.decode("utf-8", "replace"))

    def start_server(self, **options):
        self.server = FakeIrcd(behave=True, names=NAMES, **options)
        self.server.start()
        self.addCleanup(self.server.stop)
        return self.server

    def start_session(self, rows=25, join=True, motd=False, **settings):
        """The client registered with the fake server and, with join, in
        #vimo with its names shown; the server sent no end of MOTD, so the
        client joins only when told."""
        server = self.start_server(motd=motd)
        term = self.start_client([self.write_settings(Port=server.port, **settings)], rows)
        server.expect("^USER ")
        term.expect(lambda t: t.row(3) == RULE * 80, 5, "the upper rule")
        if join:
            self.join(term)
        return term

    def join(self, term):
        self.server.join("kim", "#vimo")
        term.expect(lambda t: t.row(3).startswith(RULE + "#vimo" + RULE), 5, "#vimo on row 3")
        term.expect(lambda t: t.row(1).startswith(" ".join(NAMES)), 5, "the names")

    # -- reading the screen -------------------------------------------------------
    def cells(self, term, row):
        return [(c.char, c.fg if c.char.strip() else None) for c in
                (term.cell(row, col) for col in range(1, 81))]

    def assert_row(self, term, row, *segments, bg=BLUE):
        # A frame may arrive in pieces: give the row a moment to settle.
        expected = painted(*segments)
        term.wait_for(lambda t: self.cells(t, row) == expected and self.backgrounds(t, row) == {bg}, 2)
        self.assertEqual(self.cells(term, row), expected, "row %d\n%s" % (row, term.dump()))
        self.assertEqual(self.backgrounds(term, row), {bg}, "background of row %d\n%s" % (row, term.dump()))

    def backgrounds(self, term, row):
        return {bg for _, bg in term.colours(row)}

    def expect_row(self, term, row, *segments, timeout=5.0):
        text = "".join(text for text, _ in segments)
        term.expect(lambda t: t.row(row).rstrip() == text.rstrip(), timeout, "%r on row %d" % (text, row))
        self.assert_row(term, row, *segments)

    def assert_time_line(self, term, row, who, verb):
        pattern = r"^%s is %s #vimo \(\d\d:\d\d:\d\d\)$" % (who, verb)
        term.wait_for(lambda t: re.match(pattern, t.row(row).rstrip()), 2)
        text = term.row(row).rstrip()
        self.assertRegex(text, pattern)
        self.assert_row(term, row, (text, GREY))

    def assert_blank_rows(self, term, rows):
        for row in rows:
            self.assert_row(term, row)

    def assert_restored(self, term):
        """The terminal as it was before the client ran."""
        self.assertFalse(term.alt_screen, term.dump())
        self.assertTrue(term.cursor_visible, term.dump())
        self.assertEqual(term.title, "shell")
        self.assertEqual(term.modes(), term.initial_modes)
        self.assertEqual([row.strip() for row in term.rows()], [""] * term.rows_count, term.dump())

    def type_line(self, term, text):
        term.send(text.encode() + b"\r")

    def sent_since(self, mark, count, timeout=5.0):
        deadline = time.monotonic() + timeout
        while len(self.server.lines()) < mark + count and time.monotonic() < deadline:
            time.sleep(0.02)
        lines = self.server.lines()[mark:]
        self.assertTrue(all(line.crlf for line in lines), lines)
        return [line.data for line in lines]


class SessionScreen(ClientTest):
    def check_layout(self, term, rows):
        term.expect(lambda t: re.match(r"\d+:\d\d[ap]m", t.row(rows - 3)[72:]), 3, "the clock")
        self.assert_row(term, 1, (" ".join(NAMES), YELLOW))
        self.assert_row(term, 2)
        self.assert_row(term, 3, (RULE, BLACK), ("#vimo", YELLOW), (RULE * 74, BLACK))
        self.assert_time_line(term, 4, "kim", "joining")
        self.assert_blank_rows(term, range(5, rows - 3))
        clock = term.row(rows - 3)[72:].rstrip(RULE)
        self.assertIn(clock, {ampm(time.time() - s) for s in range(0, 15)})
        self.assert_row(term, rows - 3, (RULE * 72, BLACK), (clock, YELLOW),
                        (RULE * (8 - len(clock)), BLACK))
        self.assert_row(term, rows - 2, (MARK, WHITE))
        self.assert_blank_rows(term, range(rows - 1, rows + 1))
        self.assertTrue(term.alt_screen)
        self.assertFalse(term.cursor_visible)
        self.assertEqual(term.title, TITLE)

    def test_registration_then_join_after_the_end_of_the_motd(self):
        server = self.start_server(motd=True, echo_join=True)
        term = self.start_client([self.write_settings(Port=server.port)])
        server.expect("^JOIN #vimo$", 5)
        lines = server.lines()
        # A server that does not answer CAP registers the client all the same.
        self.assertEqual([line.data for line in lines[:5]], [
            b"CAP LS 302", b"PASS secret", b"NICK kim", b"USER kimuser host server :Kim Tester",
            b"JOIN #vimo"])
        self.assertTrue(all(line.crlf for line in lines[:5]))
        # The end of the MOTD went out as USER came in; JOIN follows a second later.
        self.assertGreaterEqual(lines[4].time - lines[3].time, 0.9)
        server.expect("^NAMES #vimo$")
        self.check_layout(term, 25)

    def test_layout_follows_the_terminal_height_without_numlines(self):
        term = self.start_session(rows=30, NumLines=None)
        self.check_layout(term, 30)

    def test_received_lines_in_their_colours(self):
        term = self.start_session()
        server = self.server
        server.privmsg("bob", "#vimo", "hello")
        server.privmsg("bob", "#vimo", "\x01ACTION waves\x01")
        server.from_user("bob", "NOTICE kim :psst")
        server.send("NOTICE AUTH :*** server notice")
        server.privmsg("bob", "kim", "kim: hi there")
        server.privmsg("bob", "kim", "\x01ACTION winks\x01")
        server.privmsg("bob", "#vimo", "\x02bold\x02 \x0304,2red")
        server.from_server("404 kim #vimo :Cannot send to channel")
        server.from_server("412 kim :No text to send")
        server.send("ERROR :Closing link soon")
        server.join("carol", "#vimo")
        self.expect_row(term, 5, ("bob:", LIGHT_CYAN), (" hello", WHITE))
        self.expect_row(term, 6, ("*bob waves*", YELLOW))
        self.expect_row(term, 7, ("-bob-", LIGHT_GREEN), (" psst", GREY))
        self.expect_row(term, 8, ("-127.0.0.1-", LIGHT_GREEN), (" *** server notice", GREY))
        self.expect_row(term, 9, ("[bob]", LIGHT_MAGENTA), (" kim: hi there", WHITE))
        self.expect_row(term, 10, ("(*) ", LIGHT_MAGENTA), ("*bob winks*", YELLOW))
        self.expect_row(term, 11, ("bob:", LIGHT_CYAN), (" bold ,2red", WHITE))
        self.expect_row(term, 12, ("#vimo: Cannot send to channel", LIGHT_RED))
        self.expect_row(term, 13, ("Closing link soon", LIGHT_RED))
        term.expect(lambda t: "carol" in t.row(14))
        self.assert_time_line(term, 14, "carol", "joining")
        self.assert_blank_rows(term, range(15, 22))

    def test_escape_sequences_in_a_message_show_as_glyphs(self):
        term = self.start_session()
        hostile = b"\x1b]0;evil\x1b\\ \x1b[5;5Hmoved \xc2\x9b2J \x1b[2J end"
        self.server.privmsg("bob", "#vimo", hostile)
        self.expect_row(term, 5, ("bob:", LIGHT_CYAN), (" ←]0;evil←\\ ←[5;5Hmoved ┬¢2J ←[2J end", WHITE))
        self.assertEqual(term.title, TITLE)
        self.assert_time_line(term, 4, "kim", "joining")
        raw = term.raw()
        for sequence in (b"\x1b]0;evil", b"\x1b[5;5Hmoved", b"\xc2\x9b"):
            self.assertNotIn(sequence, raw)

    def test_utf8_and_code_page_437_text(self):
        term = self.start_session()
        self.server.privmsg("bob", "#vimo", "café 中文 ok")
        self.server.privmsg("bob", "#vimo", b"box \xc4\xc4\xc4 theta \xe9 end \x01")
        self.expect_row(term, 5, ("bob:", LIGHT_CYAN), (" café 中文 ok", WHITE))
        self.assertEqual(term.find("ok"), (5, 16))
        self.expect_row(term, 6, ("bob:", LIGHT_CYAN), (" box ─── theta Θ end ☺", WHITE))
        mark = self.server.mark()
        self.type_line(term, "né 中")
        self.assertEqual(self.sent_since(mark, 1), ["PRIVMSG #vimo :né 中".encode()])
        self.expect_row(term, 7, ("kim:", LIGHT_CYAN), (" né 中", WHITE))


class Typing(ClientTest):
    def expect_input(self, term, text):
        """The three input rows: the text, the mark, blanks, white on blue."""
        shown = (text + MARK).ljust(240)
        rows = (23, 24, 25)
        term.expect(lambda t: "".join(t.row(r) for r in rows) == shown, 3, "input %r" % text)
        for row in rows:
            self.assert_row(term, row, (shown[(row - 23) * 80:(row - 22) * 80], WHITE))

    def test_keys_edit_the_input_area(self):
        term = self.start_session(join=False)
        steps = [
            ("typing", b"hello", "hello"),
            ("Backspace (127)", b"\x7f", "hell"),
            ("Ctrl+U", b"\x15", ""),
            ("Ctrl+Backspace (8)", b"abc\x08", ""),
            ("F1, F5 and Insert do nothing", b"x\x1bOP\x1b[15~\x1b[2~y", "xy"),
            ("Backspace takes a whole character", "\x15né".encode() + b"\x7f", "n"),
            ("239 characters at most", b"\x15" + b"a" * 245, "a" * 239),
        ]
        for name, keys, shown in steps:
            with self.subTest(name):
                term.send(keys)
                self.expect_input(term, shown)
        self.assertEqual(self.server.texts()[4:], [])

    def test_commands_send_and_echo(self):
        term = self.start_session()
        steps = [
            ("hello there", [b"PRIVMSG #vimo :hello there"], [("kim:", LIGHT_CYAN), (" hello there", WHITE)]),
            ("", [], None),
            ("/msg bob hi", [b"PRIVMSG bob :hi"], [("[→bob]", LIGHT_MAGENTA), (" hi", WHITE)]),
            ("/nick kim2", [b"NICK kim2"], None),
            ("/me waves", [b"PRIVMSG #vimo :\x01ACTION waves\x01"], [("*kim waves*", YELLOW)]),
            ("/meow", [], [("unknown command: /meow (/help lists them)", LIGHT_RED)]),
            ("//etc is a folder", [b"PRIVMSG #vimo :/etc is a folder"],
             [("kim:", LIGHT_CYAN), (" /etc is a folder", WHITE)]),
        ]
        row = 5
        for typed, sent, echo in steps:
            with self.subTest(typed):
                mark = self.server.mark()
                self.type_line(term, typed)
                self.assertEqual(self.sent_since(mark, len(sent), 2 if sent else 0.5), sent)
                if echo:
                    self.expect_row(term, row, *echo)
                    row += 1
        self.assert_blank_rows(term, range(row, 22))
        mark = self.server.mark()
        self.type_line(term, "/Clear")
        self.assertEqual(self.sent_since(mark, 1), [b"NAMES #vimo"])
        term.expect(lambda t: all(not t.row(r).strip() for r in range(4, 22)), 3, "a clear window")
        self.type_line(term, "again")
        self.expect_row(term, 4, ("kim:", LIGHT_CYAN), (" again", WHITE))


class Ending(ClientTest):
    def quit_with_alt_x(self, term):
        mark = self.server.mark()
        term.send(b"\x1bx")
        self.server.expect("^QUIT$", 5, start=mark)
        code = term.wait(10)
        ended = time.monotonic()
        lines = self.server.lines()[mark:]
        return code, ended - lines[-1].time, [line.data for line in lines]

    def test_alt_x_in_a_channel_parts_quits_and_restores_the_terminal(self):
        """The client ends as soon as the server closes the connection after
        QUIT, as servers do."""
        term = self.start_session()
        code, after_quit, sent = self.quit_with_alt_x(term)
        self.assertEqual(sent, [b"PART #vimo :gone fishing", b"QUIT"])
        self.assertEqual(code, 0)
        self.assertLess(after_quit, 1.0)
        self.assert_restored(term)
        self.assertIn(TITLE, term.titles)
        self.assertEqual(term.stderr, b"", "the server answers QUIT by closing; that is no news")

    def test_alt_x_ends_two_seconds_after_quit_when_the_server_does_not_close(self):
        term = self.start_session()
        self.server.stop_reading()
        pressed = time.monotonic()
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)
        self.assertGreaterEqual(time.monotonic() - pressed, 1.8)
        self.assertLess(time.monotonic() - pressed, 4.0)
        self.assert_restored(term)
        mark = self.server.mark()
        self.server.resume_reading()
        self.server.expect("^QUIT$", 5, start=mark)
        self.assertEqual(self.server.texts()[-2:], ["PART #vimo :gone fishing", "QUIT"])

    def test_alt_x_outside_a_channel_only_quits(self):
        term = self.start_session(join=False)
        code, _, sent = self.quit_with_alt_x(term)
        self.assertEqual(sent, [b"QUIT"])
        self.assertEqual(code, 0)
        self.assert_restored(term)
        self.assertEqual(term.stderr, b"")

    def test_server_closing_the_connection_ends_with_exit_code_0(self):
        """Whenever the close comes, the client ends within a fraction of
        a second and says why on stderr, with the server's last ERROR."""
        cases = [("at once, no ERROR", 0, [], b""),
                 ("several seconds in, after an ERROR", 3.5,
                  ["ERROR :Closing link: kim (\x02Bye\x02) \x1b[2J"], b": Closing link: kim (Bye) \xe2\x86\x90[2J")]
        for name, after, lines, reason in cases:
            with self.subTest(name):
                term = self.start_session()
                time.sleep(after)
                closed = time.monotonic()
                self.server.send(*lines)
                self.server.close()
                self.assertEqual(term.wait(5), 0)
                self.assertLess(time.monotonic() - closed, 1.0)
                self.assert_restored(term)
                self.assertEqual(term.stderr, b"vimo: the server closed the connection" + reason + b"\n")
                self.server.stop()

    def test_connection_failures_are_reported_with_exit_code_1(self):
        port = free_port()
        missing = os.path.join(self.dir.name, "absent.ini")
        cases = [
            ("refused", dict(Port=port), ["127.0.0.1", str(port), "refused"]),
            ("no server", dict(Server=None, Port=port), ["no server set", "Vimo.INI"]),
        ]
        # Without a server the line is followed by three of help on how to start.
        for name, settings, words in cases:
            with self.subTest(name):
                self.check_failure([self.write_settings(**settings)], words,
                                   lines=4 if name == "no server" else 1)
        with self.subTest("no settings file"):
            self.check_failure([missing], ["no server set", "absent.ini"], lines=4)
        with self.subTest("none named and none found"):
            empty = os.path.join(self.dir.name, "empty")
            os.mkdir(empty)
            home = os.path.join(self.dir.name, "home")
            self.check_failure([], ["no server set", "no settings file Vimo.INI or " +
                                    os.path.join(home, ".config/vimo/Vimo.INI")],
                               cwd=empty, env={"HOME": home}, lines=4)

    def check_failure(self, args, words, cwd=None, env=None, lines=1):
        term = self.start_client(args, cwd=cwd, env=env)
        self.assertEqual(term.wait(5), 1)
        message = term.stderr.decode("utf-8", "replace")
        self.assertEqual(message.count("\n"), lines, message)
        for word in words:
            self.assertIn(word.lower(), message.lower())
        self.assertNotIn(b"\x1b[?1049h", term.raw())
        self.assert_restored(term)

    def test_signals_leave_a_complete_log_and_a_restored_terminal(self):
        for number, (name, stop) in enumerate([("SIGHUP", lambda t: t.signal(signal.SIGHUP)),
                           ("SIGTERM", lambda t: t.signal(signal.SIGTERM)),
                           ("Ctrl+C", lambda t: t.send(b"\x03"))]):
            with self.subTest(name):
                log = os.path.join(self.dir.name, "session-%d.log" % number)
                term = self.start_session(LogIt="Yes", LogFile=log)
                for n in range(300):
                    self.server.privmsg("bob", "#vimo", "line %d of the flood" % n)
                self.server.send("PING :done")
                self.server.expect("^PONG :done$", 10)
                stop(term)
                self.assertIsNotNone(term.wait(5), "still running after %s" % name)
                self.assert_restored(term)
                self.assertNotIn(b"server closed", term.stderr)
                self.check_log(log)
                self.server.stop()

    def check_log(self, path):
        with open(path, "rb") as file:
            log = file.read()
        self.assertTrue(log.endswith(b"\r\n"))
        records = log[:-2].split(b"\r\n")
        self.assertEqual({r[:3] for r in records}, {b"S\xb3 ", b"R\xb3 "}, records[:5])
        received = [r[3:] for r in records if r.startswith(b"R")]
        sent = [r[3:] for r in records if r.startswith(b"S")]
        self.assertEqual(received, self.server.sent()[:-2].split(b"\r\n"))
        expected = [b"PASS " if line.data.startswith(b"PASS ") else line.data
                    for line in self.server.lines()]
        self.assertEqual(sent, expected)
        self.assertEqual(sent[:2], [b"CAP LS 302", b"PASS "])
        self.assertNotIn(b"secret", log)


class SettingsFile(ClientTest):
    def start_from_config_folder(self, mode):
        """The client started without an argument in an empty folder, its
        settings in $XDG_CONFIG_HOME/vimo/Vimo.INI with the given mode."""
        server = self.start_server()
        config = os.path.join(self.dir.name, "config")
        path = self.write_settings(os.path.join(config, "vimo", "Vimo.INI"), mode, Port=server.port)
        work = os.path.join(self.dir.name, "work")
        os.mkdir(work)
        term = self.start_client([], cwd=work, env={"XDG_CONFIG_HOME": config})
        server.expect("^USER ")
        return term, path

    def notice_row(self, term):
        """The row where a server notice sent now shows."""
        self.server.send("NOTICE AUTH :*** notice")
        term.expect(lambda t: t.find("*** notice") is not None, 5, "the notice")
        return term.find("*** notice")[0]

    def test_password_readable_by_others_is_warned_of_first_in_light_red(self):
        term, path = self.start_from_config_folder(0o644)
        warning = ("Others can read the password in your settings file; make it private: "
                   "chmod 600 " + path)
        rows = range(4, self.notice_row(term))
        self.assertEqual(" ".join(term.row(row).rstrip() for row in rows), warning, term.dump())
        for row in rows:
            self.assertEqual({c.fg for c in (term.cell(row, col) for col in range(1, 81))
                              if c.char.strip()}, {LIGHT_RED}, term.dump())
        self.assertIsNone(term.find("secret"))

    def test_private_settings_file_gives_no_warning(self):
        term, _ = self.start_from_config_folder(0o600)
        self.assertEqual(self.notice_row(term), 4, term.dump())
        self.assertIsNone(term.find("password"))


class CommandLine(ClientTest):
    def test_help_and_version(self):
        for option, words in [("--version", ["v3.00"]), ("--help", ["Alt+X", "/msg", "/nick", "/me", "/clear", "/join", "/quit", "/whois", "Tab", "XDG_CONFIG_HOME"])]:
            with self.subTest(option):
                term = self.start_client([option])
                self.assertEqual(term.wait(5), 0)
                text = term.raw().decode("utf-8", "replace").lower()
                for word in words:
                    self.assertIn(word.lower(), text)


if __name__ == "__main__":
    unittest.main()
