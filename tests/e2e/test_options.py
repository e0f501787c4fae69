"""End-to-end tests of the command-line options: the real client in a
pseudo-terminal, the lines it sends to the fake server and to the real
ngircd, its exit codes and stderr, and the SASL password typed at its
prompt. Every client runs in an empty folder with HOME and XDG_CONFIG_HOME
pointing at empty folders, so no settings file is in reach but the one a
test names.

The binary is found as in test_client.
"""

import os
import pwd
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_client import RULE, ClientTest  # noqa: E402
from test_real_server import RealServerTest  # noqa: E402

LOGIN = pwd.getpwuid(os.getuid()).pw_name
HELP_HINT = "; see 'vimo --help'"


class OptionsTest(ClientTest):
    def setUp(self):
        super().setUp()
        self.work = self.folder("work")
        self.env = {"HOME": self.folder("home"), "XDG_CONFIG_HOME": self.folder("config")}

    def folder(self, name):
        path = os.path.join(self.dir.name, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, args):
        return self.start_client(args, cwd=self.work, env=self.env)

    def quit(self, term):
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)
        self.assert_restored(term)


class SessionFromTheCommandLine(OptionsTest):
    def test_lines_sent_for_each_command_line(self):
        """Options alone, with a file, over a file's values, HOST:PORT and an
        IPv6 literal: what reaches the server up to the JOIN."""
        user = "USER %s host server :%s" % (LOGIN, LOGIN)
        cases = [
            ("options alone", "127.0.0.1", lambda port, ini: [
                "-s", "127.0.0.1:%d" % port, "--no-tls", "-n", "kim", "-c", "#x"],
             ["NICK kim", user, "JOIN #x"]),
            ("the nick is the login name", "127.0.0.1", lambda port, ini: [
                "--server=127.0.0.1", "--port=%d" % port, "--channel=#x"],
             ["NICK " + LOGIN, user, "JOIN #x"]),
            ("an IPv6 literal", "::1", lambda port, ini: [
                "-s", "[::1]:%d" % port, "--no-tls", "-n", "kim", "-c", "#x"],
             ["NICK kim", user, "JOIN #x"]),
            ("a file alone", "127.0.0.1", lambda port, ini: [ini(Port=port)],
             ["PASS secret", "NICK kim", "USER kimuser host server :Kim Tester", "JOIN #vimo"]),
            ("options over a file's values", "127.0.0.1", lambda port, ini: [
                ini(Port=port, Server="192.0.2.1"), "-s", "127.0.0.1", "-n", "other", "-c", "#y"],
             ["PASS secret", "NICK other", "USER kimuser host server :Kim Tester", "JOIN #y"]),
            ("a port for a file without one", "127.0.0.1", lambda port, ini: [
                "-p", str(port), ini(Port=None, UserNick=None, LoginName=None, UserName=None)],
             ["PASS secret", "NICK " + LOGIN, user, "JOIN #vimo"]),
        ]
        for name, host, args, lines in cases:
            lines = ["CAP LS 302"] + lines
            with self.subTest(name):
                self.server = self.start_server(host=host)
                ini = lambda **settings: self.write_settings(**settings)  # noqa: E731
                term = self.start(args(self.server.port, ini))
                self.server.expect("^JOIN ", 10)
                self.assertEqual(self.sent_since(0, len(lines)), [l.encode() for l in lines])
                channel = lines[-1].split()[1]
                term.expect(lambda t: t.row(3).startswith(RULE), 5, "the screen")
                self.server.join(self.server.nick, channel)
                term.expect(lambda t: t.row(3).startswith(RULE + channel + RULE), 5, channel)
                self.quit(term)
                self.server.stop()

    def test_log_option_writes_the_log(self):
        server = self.start_server()
        log = os.path.join(self.dir.name, "opt.log")
        term = self.start([self.write_settings(Port=server.port, LogIt="No"), "-l", log])
        server.expect("^JOIN #vimo$", 10)
        self.quit(term)
        with open(log, "rb") as file:
            self.assertIn(b"S\xb3 NICK kim\r\n", file.read())


class Refusals(OptionsTest):
    def test_bad_options_exit_2_with_one_line_and_the_terminal_untouched(self):
        cases = [
            (["--bogus"], "vimo: unknown option --bogus"),
            (["-s", "irc.test", "-x"], "vimo: unknown option -x"),
            (["--password=secret"], "vimo: unknown option --password"),
            (["-s"], "vimo: option -s/--server needs a value"),
            (["--tls=yes", "-s", "irc.test"], "vimo: option --tls takes no value"),
            (["-s", "irc.test", "-p", "70000"],
             "vimo: option -p/--port: not a port number from 1 to 65535"),
            (["-s", "[::1"],
             "vimo: option -s/--server: an address in [ ] is [ADDRESS] or [ADDRESS]:PORT"),
            (["-s", "irc.test", "-n", "a b"],
             "vimo: option -n/--nick: the value holds a blank or a control character"),
            (["a.ini", "b.ini"], "vimo: more than one settings file: a.ini and b.ini"),
        ]
        for args, line in cases:
            with self.subTest(" ".join(args)):
                term = self.start(args)
                self.assertEqual(term.wait(5), 2)
                self.assertEqual(term.stderr.decode(), line + HELP_HINT + "\n")
                self.assertEqual(term.raw(), b"", "nothing written to the terminal")
                self.assertEqual(term.modes(), term.initial_modes)

    def test_without_a_server_the_message_shows_how_to_start(self):
        term = self.start(["-n", "kim", "-c", "#x"])
        self.assertEqual(term.wait(5), 1)
        lines = term.stderr.decode().splitlines()
        config = os.path.join(self.env["XDG_CONFIG_HOME"], "vimo", "Vimo.INI")
        self.assertEqual(lines[0], "vimo: no server set: no settings file Vimo.INI or " + config)
        self.assertIn("  vimo -s irc.libera.chat -c '#libera'", lines)
        self.assertRegex(lines[-1], r"settings file; every key is shown in /\S*/share/doc/vimo/Vimo\.INI$")
        self.assertEqual(term.raw(), b"")

    def test_help_lists_every_option(self):
        term = self.start(["--help"])
        self.assertEqual(term.wait(5), 0)
        text = term.raw().decode()
        for option in ["-s, --server HOST", "-p, --port N", "-n, --nick NICK",
                       "-c, --channel CHANNEL", "--tls, --no-tls", "-u, --sasl-user USER",
                       "-l, --log FILE", "--help, --version", "[IPv6]:PORT"]:
            self.assertIn(option, text)


class SaslPasswordPrompt(OptionsTest):
    PROMPT = "SASL password for acct:"

    def start_with_prompt(self):
        self.start_server(sasl=True)
        term = self.start(["-s", "127.0.0.1:%d" % self.server.port, "--no-tls", "-n", "kim",
                           "-u", "acct"])
        term.expect(lambda t: t.row(1).startswith(self.PROMPT), 5, "the prompt")
        return term

    def test_password_typed_without_echo_then_the_session(self):
        term = self.start_with_prompt()
        self.assertEqual(self.server.connections, 0, "no connection before the password")
        term.send(b"hunter2 and more\r")
        self.server.expect("^CAP END$", 10)
        self.assertEqual(self.server.sasl_answers, [b"acct\0acct\0hunter2 and more"])
        term.expect(lambda t: t.row(3).startswith(RULE), 5, "the session screen")
        self.assertNotIn(b"hunter2", term.raw())
        self.quit_leaving_the_prompt(term)
        self.assertNotIn(b"hunter2", term.raw() + term.stderr)

    def quit_leaving_the_prompt(self, term):
        """Alt+X: the terminal as before, with the prompt left above as a
        shell leaves it."""
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)
        self.assertFalse(term.alt_screen)
        self.assertEqual(term.modes(), term.initial_modes)
        self.assertEqual([row.rstrip() for row in term.rows()],
                         [self.PROMPT] + [""] * (term.rows_count - 1), term.dump())

    def test_stop_signals_at_the_prompt_give_the_echo_back(self):
        for name, stop, code in [("Ctrl+C", lambda t: t.send(b"\x03"), -signal.SIGINT),
                                 ("SIGTERM", lambda t: t.signal(signal.SIGTERM), -signal.SIGTERM),
                                 ("SIGHUP", lambda t: t.signal(signal.SIGHUP), -signal.SIGHUP)]:
            with self.subTest(name):
                term = self.start_with_prompt()
                term.send(b"half")
                self.assertNotEqual(term.modes(), term.initial_modes, "the echo is off")
                stop(term)
                self.assertEqual(term.wait(5), code)
                self.assertEqual(term.modes(), term.initial_modes)
                self.assertEqual(self.server.connections, 0)
                self.assertNotIn(b"half", term.raw())
                self.server.stop()

    def test_an_empty_password_ends_with_exit_code_1(self):
        term = self.start_with_prompt()
        term.send(b"\r")
        self.assertEqual(term.wait(5), 1)
        self.assertEqual(term.stderr, b"vimo: no SASL password given\n")
        self.assertEqual(term.modes(), term.initial_modes)
        self.assertEqual(self.server.connections, 0)

    def test_a_typed_password_is_not_warned_of_as_one_in_the_file(self):
        self.start_server(sasl=True)
        path = self.write_settings(mode=0o644, Port=self.server.port, UserPass=None)
        term = self.start([path, "-u", "acct"])
        term.expect(lambda t: t.row(1).startswith(self.PROMPT), 5, "the prompt")
        term.send(b"typed\r")
        self.server.expect("^JOIN #vimo$", 10)
        self.server.send("NOTICE AUTH :*** notice")
        term.expect(lambda t: t.find("*** notice") is not None, 5, "the notice")
        # No warning above the login's word and the notice.
        self.assertEqual(term.row(4).rstrip(), "logged in as acct", term.dump())
        self.assertEqual(term.find("*** notice")[0], 5, term.dump())
        self.quit_leaving_the_prompt(term)

    def test_the_file_password_is_not_asked_for(self):
        server = self.start_server(sasl=True)
        path = self.write_settings(Port=server.port, SASLPass="filepass")
        term = self.start([path, "-u", "acct"])
        server.expect("^JOIN #vimo$", 10)
        self.assertEqual(server.sasl_answers, [b"acct\0acct\0filepass"])
        self.assertIsNone(term.find(self.PROMPT))
        self.quit(term)


class RealServer(RealServerTest):
    def test_one_command_line_registers_and_joins(self):
        """vimo -s 127.0.0.1:PORT --no-tls -n kim -c '#x' on ngircd, no
        settings file in reach."""
        work = os.path.join(self.dir.name, "work")
        home = os.path.join(self.dir.name, "home")
        for folder in (work, home):
            os.mkdir(folder)
        peer = self.user("peer")
        peer.send("JOIN #x")
        peer.expect(" 366 ")
        term = self.start_client(["-s", "127.0.0.1:%d" % self.port, "--no-tls", "-n", "kim",
                                  "-c", "#x"], cwd=work,
                                 env={"HOME": home, "XDG_CONFIG_HOME": home})
        self.expect_joined(term, "#x", "kim")
        peer.expect(r"^:kim!~?%s@\S+ JOIN :?#x$" % LOGIN, 10)
        self.quit(term)


if __name__ == "__main__":
    unittest.main()
