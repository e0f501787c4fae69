"""The real client logging in with SASL to a real network: InspIRCd 3 and
Anope 2.0 services on loopback (sasl_stack), started once for the class,
with an account registered with NickServ as a user would. PLAIN on the
plain port, a wrong password, EXTERNAL over TLS with a client certificate
whose fingerprint the account knows, and a peer's message that arrives
with a server-time tag.

The binary is found as in test_client."""

import base64
import datetime
import os
import re
import sys
import time
import unittest
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sasl_stack  # noqa: E402
from test_client import (  # noqa: E402
    GREY, LIGHT_CYAN, LIGHT_GREEN, LIGHT_RED, RULE, WHITE, YELLOW, ClientTest)
from test_hostile import read_log  # noqa: E402

ACCOUNT, PASSWORD = "acct", "secretpass"
DARK_GREY = 8
ZONE = "Asia/Kolkata"  # UTC+05:30, so that a wrong zone or a lost half hour shows


def secrets(password):
    """What must never reach the log: the password and the answer that
    carries it, as sent."""
    answer = "%s\0%s\0%s" % (ACCOUNT, ACCOUNT, password)
    return [password.encode(), base64.b64encode(answer.encode())]


@unittest.skipUnless(sasl_stack.available(), "inspircd and anope are not installed")
class SaslLogin(ClientTest):
    @classmethod
    def setUpClass(cls):
        cls.stack = sasl_stack.SaslStack()
        cls.stack.start()
        try:
            cls.stack.register_account(ACCOUNT, PASSWORD)
        except BaseException:
            cls.stack.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.stop()

    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.dir.name, "session.log")

    def start_vimo(self, nick, **settings):
        values = dict(Port=self.stack.plain, UserNick=nick, LoginName=nick, UserPass=None,
                      LogIt="Yes", LogFile=self.log, SASLUser=ACCOUNT, SASLPass=PASSWORD)
        values.update(settings)
        return self.start_client([self.write_settings(**values)])

    def expect_logged_in_and_joined(self, term, nick):
        self.expect_row(term, 4, ("logged in as " + ACCOUNT, LIGHT_GREEN), timeout=10)
        term.expect(lambda t: t.row(3).startswith(RULE + "#vimo" + RULE), 10, "#vimo on row 3")
        term.expect(lambda t: re.match(r"^%s is joining #vimo \(\d\d:\d\d:\d\d\)$" % nick,
                                       t.row(4).rstrip()), 5, "the join line")

    def quit(self, term):
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)
        self.assertEqual(term.stderr, b"")

    def records(self):
        """The session log's records in order, "S " or "R " before each."""
        with open(self.log, "rb") as file:
            log = file.read()
        return [r[:1] + b" " + r[3:] for r in log[:-2].split(b"\r\n")]

    def index(self, records, pattern):
        for at, record in enumerate(records):
            if re.search(pattern, record):
                return at
        self.fail("no record matching %r in\n%s" % (pattern, b"\n".join(records).decode()))

    def assert_no_secret(self, password):
        with open(self.log, "rb") as file:
            log = file.read()
        for secret in secrets(password):
            self.assertNotIn(secret, log)

    def test_plain_logs_in_before_registration_and_joins_after_the_motd(self):
        term = self.start_vimo("vimo")
        self.expect_logged_in_and_joined(term, "vimo")
        self.quit(term)
        records = self.records()
        self.assertEqual(records[:3], [b"S CAP LS 302", b"S NICK vimo",
                                       b"S USER vimo host server :Kim Tester"])
        # AUTHENTICATE PLAIN, the server's go-ahead and the answer, each of
        # ours logged as its first word only.
        request = self.index(records, rb"^S CAP REQ :sasl server-time")
        self.assertEqual(records[request + 2:request + 5],
                         [b"S AUTHENTICATE ", records[request + 3], b"S AUTHENTICATE "])
        self.assertRegex(records[request + 3], rb"^R \S+ AUTHENTICATE :\+$")
        answer = request + 4
        logged_in = self.index(records, rb"^R \S+ \S+ 903 ")
        cap_end = self.index(records, rb"^S CAP END$")
        welcome = self.index(records, rb"^R \S+ \S+ 001 ")
        end_of_motd = self.index(records, rb"^R \S+ \S+ 42[2] |^R \S+ \S+ 376 ")
        join = self.index(records, rb"^S JOIN #vimo$")
        self.assertLess(answer, logged_in)
        self.assertEqual([logged_in, cap_end, welcome, end_of_motd, join],
                         sorted([logged_in, cap_end, welcome, end_of_motd, join]))
        self.assert_no_secret(PASSWORD)

    def test_a_wrong_password_ends_the_session_with_exit_code_1(self):
        term = self.start_vimo("vimowrong", SASLPass="wrongpass")
        self.assertEqual(term.wait(15), 1)
        self.assertEqual(term.stderr,
                         b"vimo: SASL login failed: SASL authentication failed (904)\n")
        self.assert_restored(term)
        records = self.records()
        self.index(records, rb"^R \S+ \S+ 904 ")
        self.assertEqual([r for r in records if r.startswith(b"S ")][-1], b"S QUIT")
        self.assertFalse(any(re.match(rb"^S (JOIN|CAP END)", r) for r in records), records)
        self.assert_no_secret("wrongpass")

    def test_a_wrong_password_with_sasl_not_required_goes_on_with_a_warning(self):
        term = self.start_vimo("vimoanyway", SASLPass="wrongpass", SASLRequired="No")
        term.expect(lambda t: t.row(3).startswith(RULE + "#vimo" + RULE), 10, "#vimo on row 3")
        # Kept at the top of the window when the join clears it.
        warning = ("SASL login failed: SASL authentication failed (904); going on without "
                   "logging in")
        cut = warning.index(" ", 69)
        self.expect_row(term, 4, (warning[:cut + 1], LIGHT_RED))
        self.expect_row(term, 5, (warning[cut + 1:], LIGHT_RED))
        self.assertRegex(term.row(6).rstrip(), r"^vimoanyway is joining #vimo \(")
        self.quit(term)
        records = self.records()
        self.assertLess(self.index(records, rb"^R \S+ \S+ 904 "), self.index(records, rb"^S CAP END$"))
        self.index(records, rb"^S JOIN #vimo$")
        self.assert_no_secret("wrongpass")

    def test_external_over_tls_with_a_known_client_certificate(self):
        self.stack.add_certificate(ACCOUNT, PASSWORD)
        term = self.start_vimo("vimoext", Port=self.stack.tls, TLS="Yes",
                               TLSCAFile=self.stack.server_cert, TLSCert=self.stack.client_pem,
                               SASLMech="EXTERNAL", SASLUser=None, SASLPass=None)
        self.expect_logged_in_and_joined(term, "vimoext")
        self.quit(term)
        records = self.records()
        self.assertLess(self.index(records, rb"^S AUTHENTICATE $"),
                        self.index(records, rb"^R \S+ \S+ 900 \S+ \S+ acct "))
        self.assertLess(self.index(records, rb"^R \S+ \S+ 903 "), self.index(records, rb"^S JOIN"))

    def test_a_peers_message_comes_with_a_time_tag_and_shows_as_live(self):
        term = self.start_vimo("vimotime")
        self.expect_logged_in_and_joined(term, "vimotime")
        peer = sasl_stack.RawClient(self.stack.plain)
        self.addCleanup(peer.close)
        peer.register("peer")
        peer.send("JOIN #vimo")
        peer.expect(" 366 ")
        peer.send("PRIVMSG #vimo :hello with a time")
        self.expect_row(term, 6, ("peer:", LIGHT_CYAN), (" hello with a time", WHITE), timeout=10)
        self.assertRegex(term.row(5).rstrip(), r"^peer is joining #vimo \(\d\d:\d\d:\d\d\)$")
        self.assert_row(term, 5, (term.row(5).rstrip(), GREY))
        self.quit(term)
        records = self.records()
        self.index(records, rb"^R @time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z "
                            rb":peer!\S+ PRIVMSG #vimo :hello with a time$")



class ServerTime(ClientTest):
    """Lines a server (or a bouncer's playback) stamped with a time, from
    the fake server, which asks for no capabilities."""

    def stamp(self, secs):
        return time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(secs))

    def shown(self, secs):
        """The time in front of a line stamped at `secs`, as the zone shows it."""
        zone = zoneinfo.ZoneInfo(ZONE)
        then = datetime.datetime.fromtimestamp(secs, zone)
        today = datetime.datetime.now(zone).date()
        return then.strftime("[%H:%M]" if then.date() == today else "[%Y-%m-%d %H:%M]")

    def test_lines_said_earlier_show_their_time_in_dark_grey(self):
        server = self.start_server()
        term = self.start_client([self.write_settings(Port=server.port)], env={"TZ": ZONE})
        server.expect("^USER ")
        self.join(term)
        now = time.time()
        old = 1577934245  # 2020-01-02T03:04:05Z, 08:34:05 in the zone
        server.send("@time=%s :alice!a@h JOIN :#vimo" % self.stamp(old),
                    "@time=%s;msgid=x :bob!b@h PRIVMSG #vimo :from the playback" % self.stamp(old),
                    "@time=%s :bob!b@h PRIVMSG #vimo :\x01ACTION waved earlier\x01"
                    % self.stamp(now - 7200),
                    "@time=%s :bob!b@h PRIVMSG #vimo :live" % self.stamp(now - 5),
                    "@msgid=y :bob!b@h PRIVMSG #vimo :no time")
        self.expect_row(term, 5, ("alice is joining #vimo (08:34:05)", GREY))
        self.expect_row(term, 6, ("[2020-01-02 08:34] ", DARK_GREY), ("bob:", LIGHT_CYAN),
                        (" from the playback", WHITE))
        self.expect_row(term, 7, (self.shown(now - 7200) + " ", DARK_GREY),
                        ("*bob waved earlier*", YELLOW))
        self.expect_row(term, 8, ("bob:", LIGHT_CYAN), (" live", WHITE))
        self.expect_row(term, 9, ("bob:", LIGHT_CYAN), (" no time", WHITE))


if __name__ == "__main__":
    unittest.main()
