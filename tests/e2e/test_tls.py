"""The real client over TLS and IPv6 against the real ngircd: one server for
the whole module, listening in plain text and with TLS on 127.0.0.1, ::1
and 127.0.0.2, with certificates made for the run by scripts/make-certs
(127.0.0.2 is not named in the server's certificate). A plain-text peer
in the channel talks with the client."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_client  # noqa: E402
from test_client import LIGHT_CYAN, LIGHT_MAGENTA, RULE, WHITE, ClientTest, MISSING, VIMO, free_port  # noqa: E402
from test_demo import IrcUser  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NGIRCD = "/usr/sbin/ngircd"
LIGHT_RED = 12
WARNING = "Warning: the server's certificate is not verified (TLSVerify=No)"


class Ngircd:
    """ngircd with a plain and a TLS port, stopped with stop()."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vimo-tls-e2e-")
        run = self.dir.name
        self.certs = os.path.join(run, "certs")
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "make-certs"), "--for-tests", self.certs],
                       check=True)
        self.plain_port, self.tls_port = free_port(), free_port()
        os.mkdir(os.path.join(run, "conf.d"))
        config = os.path.join(run, "ngircd.conf")
        with open(config, "w") as file:
            file.write(f"""[Global]
Name = irc.vimo.test
Info = vimo TLS test server
Listen = 127.0.0.1,::1,127.0.0.2
Ports = {self.plain_port}
MotdPhrase = "Welcome to the vimo TLS test server"
PidFile = {run}/ngircd.pid
ServerUID = {os.getuid()}
ServerGID = {os.getgid()}
[Limits]
MaxPenaltyTime = 0
MaxConnectionsIP = 0
[Options]
DNS = no
Ident = no
PAM = no
ConnectIPv6 = no
RequireAuthPing = no
IncludeDir = {run}/conf.d
[Operator]
Name = op
Password = oppass
[SSL]
CertFile = {self.certs}/server.pem
KeyFile = {self.certs}/server.key
Ports = {self.tls_port}
""")
        self.log = open(os.path.join(run, "ngircd.log"), "w")
        self.process = subprocess.Popen([NGIRCD, "-n", "-f", config], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        for host, port in [("127.0.0.1", self.plain_port), ("::1", self.tls_port),
                           ("127.0.0.2", self.tls_port)]:
            self.wait_accepting(host, port)

    def wait_accepting(self, host, port):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection((host, port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("ngircd does not accept on %s port %d" % (host, port))

    def cert(self, name):
        return os.path.join(self.certs, name)

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()
        self.dir.cleanup()


def setUpModule():
    global SERVER
    SERVER = None if MISSING else Ngircd()


def tearDownModule():
    if SERVER:
        SERVER.stop()


def fingerprint(path):
    """The SHA-256 fingerprint of a certificate as ngircd shows it."""
    out = subprocess.run(["openssl", "x509", "-in", path, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1].replace(":", "").lower()


class TalkativePlainServer:
    """A plain-text server that greets at once, as large networks do."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return  # closed before anybody came
        with conn:
            conn.sendall(b":irc.test NOTICE * :*** Looking up your hostname...\r\n")
            time.sleep(5)

    def close(self):
        self.listener.close()


@unittest.skipIf(MISSING, "client binary %s not built yet" % VIMO)
class TlsAgainstNgircd(ClientTest):
    def settings(self, nick, port=None, tls=True, **settings):
        # This ngircd has no server password and refuses one.
        values = dict(Port=port or (SERVER.tls_port if tls else SERVER.plain_port),
                      TLS="Yes" if tls else "No", UserNick=nick, UserPass="", NumLines="25")
        if tls:
            values["TLSCAFile"] = SERVER.cert("ca.pem")
        values.update(settings)
        return self.write_settings(**values)

    def peer(self, nick, channel=None):
        user = IrcUser(SERVER.plain_port, nick)
        self.addCleanup(user.close)
        user.expect(" 376 ")
        if channel:
            user.send("JOIN " + channel)
            user.expect(" 366 ")
        return user

    check_failure = test_client.Ending.check_failure

    def wait_registered(self, user, nick):
        """Until the server knows `nick`, asked with WHOIS by `user`."""
        deadline = time.monotonic() + 10
        while True:
            user.send("WHOIS " + nick)
            if " 311 " in user.expect(r" (311|401) \S+ %s " % nick):
                return
            self.assertLess(time.monotonic(), deadline, "%s never registered" % nick)
            time.sleep(0.2)

    def log_records(self, path):
        """The log as (kind, line) pairs, kind b"S" or b"R"."""
        with open(path, "rb") as file:
            log = file.read()
        self.assertTrue(log.endswith(b"\r\n"))
        records = log[:-2].split(b"\r\n")
        self.assertEqual({r[:3] for r in records}, {b"S\xb3 ", b"R\xb3 "}, records[:5])
        return [(r[:1], r[3:]) for r in records]

    def quit(self, term):
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)
        self.assert_restored(term)

    def test_a_session_over_tls_works_and_logs_as_over_plain_tcp(self):
        sent = {}
        for transport in ("plain", "tls"):
            with self.subTest(transport):
                peer = self.peer("tlspeer", "#tls")
                log = os.path.join(self.dir.name, transport + ".log")
                term = self.start_client([self.settings("tlskim", tls=transport == "tls",
                                                        Channel="#tls", LogIt="Yes", LogFile=log)])
                peer.expect(r"^:tlskim!\S+ JOIN :?#tls")
                term.expect(lambda t: t.row(3).startswith(RULE + "#tls" + RULE), 10, "#tls on row 3")
                peer.send("PRIVMSG #tls :hello over " + transport)
                self.expect_row(term, 5, ("tlspeer:", LIGHT_CYAN), (" hello over " + transport, WHITE))
                self.type_line(term, "hi tlspeer")
                peer.expect(r"^:tlskim!\S+ PRIVMSG #tls :hi tlspeer$")
                self.quit(term)
                peer.expect(r"^:tlskim!\S+ PART #tls")
                peer.close()

                records = self.log_records(log)
                received = [line for kind, line in records if kind == b"R"]
                self.assertTrue(any(re.match(rb":irc.vimo.test 001 tlskim ", r) for r in received))
                self.assertIn(b":tlspeer!~tlspeer@127.0.0.1 PRIVMSG #tls :hello over "
                              + transport.encode(), received)
                sent[transport] = [line for kind, line in records if kind == b"S"]
        self.assertEqual(sent["tls"][:6], [b"CAP LS 302", b"NICK tlskim",
                                           b"USER kimuser host server :Kim Tester",
                                           b"CAP REQ :multi-prefix", b"CAP END", b"JOIN #tls"])
        self.assertEqual(sent["tls"], sent["plain"])

    def test_failures_exit_1_with_what_failed_and_leave_the_terminal_alone(self):
        talker = TalkativePlainServer()
        self.addCleanup(talker.close)
        missing = os.path.join(self.dir.name, "missing-ca.pem")
        cases = [
            ("unknown authority", dict(TLSCAFile=None),
             [str(SERVER.tls_port), "TLS: certificate verification failed"]),
            ("another name", dict(Server="127.0.0.2"),
             ["127.0.0.2", "TLS: name `127.0.0.2' not present in server certificate"]),
            ("a plain server that greets", dict(Port=talker.port), ["TLS: ", "wrong version number"]),
            ("an unreadable TLSCAFile", dict(TLSCAFile=missing),
             ["cannot read TLSCAFile " + missing, "No such file or directory"]),
        ]
        for name, settings, words in cases:
            with self.subTest(name):
                self.check_failure([self.settings("failkim", **settings)], words)

    def test_a_plain_server_that_stays_silent_is_given_up_after_15_seconds(self):
        start = time.monotonic()
        term = self.start_client([self.settings("slowkim", port=SERVER.plain_port)])
        self.assertEqual(term.wait(30), 1)
        took = time.monotonic() - start
        self.assertGreaterEqual(took, 14.5)
        self.assertLess(took, 25)
        self.assertIn(b"TLS: no handshake within 15 seconds; does the server speak TLS on this port?",
                      term.stderr)
        self.assert_restored(term)

    def test_an_unverified_connection_works_and_warns_in_light_red(self):
        # Neither the authority nor the name would pass a check.
        term = self.start_client([self.settings("warnkim", Server="127.0.0.2", TLSCAFile=None,
                                                TLSVerify="No", Channel=None)])
        self.expect_row(term, 4, (WARNING, LIGHT_RED))
        peer = self.peer("warnpeer")
        self.wait_registered(peer, "warnkim")
        peer.send("PRIVMSG warnkim :the session works")
        self.expect_row(term, 5, ("[warnpeer]", LIGHT_MAGENTA), (" the session works", WHITE))
        self.quit(term)

    def test_a_client_certificate_shows_in_whois(self):
        log = os.path.join(self.dir.name, "cert.log")
        term = self.start_client([self.settings("certkim", TLSCert=SERVER.cert("client.pem"),
                                                Channel=None, LogIt="Yes", LogFile=log)])
        self.wait_registered(self.peer("certpeer"), "certkim")
        # Only the user and operators see the fingerprint.
        self.type_line(term, "WHOIS certkim")
        time.sleep(1)
        self.quit(term)
        reply = ":irc.vimo.test 276 certkim certkim :has client certificate fingerprint "
        self.assertIn((b"R", (reply + fingerprint(SERVER.cert("client.pem"))).encode()),
                      self.log_records(log))

    def test_the_server_closing_a_tls_connection_ends_the_client_at_once(self):
        term = self.start_client([self.settings("killkim", Channel=None)])
        operator = self.peer("tlsop")
        self.wait_registered(operator, "killkim")
        operator.send("OPER op oppass")
        operator.expect(" 381 ")
        operator.send("KILL killkim :enough")
        killed = time.monotonic()
        self.assertEqual(term.wait(5), 0)
        self.assertLess(time.monotonic() - killed, 3)
        self.assert_restored(term)

    def test_ipv6_loopback_plain_and_tls(self):
        for tls in (False, True):
            name = "v6tls" if tls else "v6plain"
            with self.subTest(name):
                peer = self.peer(name[:2] + "peer" + name[2], "#v6")
                term = self.start_client([self.settings(name, tls=tls, Server="::1", Channel="#v6")])
                peer.expect(r"^:%s!~kimuser@\S+ JOIN :?#v6" % name)
                peer.send("WHOIS " + name)
                self.assertRegex(peer.expect(" 311 "), r" 311 \S+ %s ~kimuser \[0::1\] " % name)
                self.type_line(term, "over IPv6")
                peer.expect(r"^:%s!\S+ PRIVMSG #v6 :over IPv6$" % name)
                self.quit(term)
                peer.close()


if __name__ == "__main__":
    unittest.main()
