"""The demo's pieces: its ngircd configuration, the talking peer, the
script's refusals, and the client in the demo session."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vt  # noqa: E402
from test_client import MISSING, VIMO, free_port  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO = os.path.join(SOURCE_DIR, "demo")
NGIRCD = "/usr/sbin/ngircd"
PYTHON = "/usr/bin/python3"


class DemoServer:
    """ngircd with the demo configuration on ports of its own, and the peer."""

    def __init__(self, action_every=None):
        self.dir = tempfile.TemporaryDirectory(prefix="vimo-demo-test-")
        run = self.dir.name
        self.port, self.tls_port = free_port(), free_port()
        os.mkdir(os.path.join(run, "conf.d"))
        subprocess.run([os.path.join(SOURCE_DIR, "scripts", "make-certs"), os.path.join(run, "certs")],
                       check=True)
        with open(os.path.join(DEMO, "ngircd.motd")) as motd:
            with open(os.path.join(run, "ngircd.motd"), "w") as copy:
                copy.write(motd.read())
        with open(os.path.join(run, "ngircd.conf"), "w") as file:
            file.write(self.fill(os.path.join(DEMO, "ngircd.conf")))
        self.server = subprocess.Popen([NGIRCD, "-n", "-f", os.path.join(run, "ngircd.conf")],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        connect(self.port).close()
        options = ["--action-every", str(action_every)] if action_every else []
        self.peer = subprocess.Popen([PYTHON, os.path.join(DEMO, "peer.py"), "--port", str(self.port)]
                                     + options,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.peer_ready = self.peer.stdout.readline().decode().strip()

    def fill(self, template):
        """The template with this run's values, as scripts/demo fills it."""
        with open(template, newline="") as file:
            return (file.read().replace("@RUN@", self.dir.name).replace("@PORT@", str(self.port))
                    .replace("@TLS_PORT@", str(self.tls_port))
                    .replace("@USER@", str(os.getuid())).replace("@GROUP@", str(os.getgid())))

    def stop_server(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(5)

    def close(self):
        self.stop_server()
        if self.peer.poll() is None:
            self.peer.kill()
        self.peer.wait(5)
        self.peer.stdout.close()
        self.dir.cleanup()


def connect(port):
    for _ in range(50):
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.1)
    raise AssertionError("ngircd with the demo configuration did not start")


class IrcUser:
    def __init__(self, port, nick):
        self.sock = connect(port)
        self.file = self.sock.makefile("rb")
        self.lines, self.matched = [], set()
        self.send("NICK %s\r\nUSER %s 0 * :test user" % (nick, nick))

    def send(self, text):
        self.sock.sendall(text.encode() + b"\r\n")

    def expect(self, pattern, timeout=5.0):
        """The first line not matched before that matches, waiting for more."""
        deadline = time.monotonic() + timeout
        index = 0
        while True:
            for index in range(index, len(self.lines)):
                if index not in self.matched and re.search(pattern, self.lines[index]):
                    self.matched.add(index)
                    return self.lines[index]
            index = len(self.lines)
            if time.monotonic() >= deadline or not self.read_line(deadline):
                raise AssertionError("no line matching %r; got:\n%s" % (pattern, "\n".join(self.lines)))

    def read_line(self, deadline):
        self.sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            line = self.file.readline().decode("utf-8", "replace").rstrip("\r\n")
        except socket.timeout:
            return False
        if line.startswith("PING"):
            self.send("PONG" + line[4:])
        self.lines.append(line)
        return bool(line)

    def close(self):
        self.file.close()
        self.sock.close()


class DemoTest(unittest.TestCase):
    def start_demo(self, action_every=None):
        demo = DemoServer(action_every)
        self.addCleanup(demo.close)
        self.assertEqual(demo.peer_ready, "peer: in #vimo")
        return demo

    def test_peer_greets_answers_acts_and_ends_with_the_server(self):
        demo = self.start_demo(action_every=1.0)
        user = IrcUser(demo.port, "kim")
        self.addCleanup(user.close)
        user.expect(" 376 ")
        user.send("JOIN #vimo")
        user.expect(r"^:vimobot!\S+ PRIVMSG #vimo :Welcome to #vimo, kim!")
        user.send("PRIVMSG #vimo :hi vimobot")
        user.expect(r"^:vimobot!\S+ PRIVMSG #vimo :.*kim")
        user.send("PRIVMSG vimobot :psst")
        user.expect(r"^:vimobot!\S+ PRIVMSG kim :.*kim")
        user.expect(r"^:vimobot!\S+ PRIVMSG #vimo :\x01ACTION .+\x01$")
        demo.stop_server()
        self.assertIsNotNone(demo.peer.wait(5))

    def test_script_refuses_without_a_terminal_and_on_a_busy_port(self):
        script = os.path.join(SOURCE_DIR, "scripts", "demo")
        result = subprocess.run([script], stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"not a terminal", result.stdout)
        with socket.socket() as busy:
            busy.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                busy.bind(("127.0.0.1", 16667))
                busy.listen()
            except OSError:
                pass  # busy already: a demo runs on this machine
            term = vt.start([script], env={"VIMO_BIN": "/bin/true"})
            self.addCleanup(term.close)
            self.assertEqual(term.wait(10), 1)
        self.assertIn(b"16667", term.stderr)
        self.assertIn(b"busy", term.stderr)

    def test_settings_files_hold_only_known_keys(self):
        # A comment holding "=" would be read as a setting.
        keys = {"Server", "Port", "LoginName", "UserNick", "UserPass", "UserName", "LogFile",
                "LogIt", "FingerString", "UserInfoString", "PartString", "Login", "Channel",
                "NumLines", "TLS", "TLSVerify", "TLSCAFile", "TLSCert", "SASLUser", "SASLPass",
                "SASLMech", "SASLRequired", "Columns", "Bell", "Timestamps"}
        for path in (os.path.join(DEMO, "Vimo.INI"), os.path.join(SOURCE_DIR, "examples", "Vimo.INI")):
            with self.subTest(path), open(path, "rb") as file:
                text = file.read().decode("ascii")
                self.assertNotIn("\n", text.replace("\r\n", ""), "CR LF line ends")
                names = [line.split("=")[0] for line in text.split("\r\n") if "=" in line]
                self.assertLessEqual(set(names), keys)
                self.assertEqual(len(names), len(set(names)))
                self.assertLessEqual({"Server", "Port", "UserNick", "Channel"}, set(names))

    @unittest.skipIf(MISSING, "client binary %s not built yet" % VIMO)
    def test_client_in_the_demo_session(self):
        demo = self.start_demo()
        # The demo's settings as the script fills them, with the test's TLS port.
        settings = os.path.join(demo.dir.name, "Vimo.INI")
        text = demo.fill(os.path.join(DEMO, "Vimo.INI")).replace("Port=16697",
                                                                 "Port=%d" % demo.tls_port)
        with open(settings, "w", newline="") as file:
            file.write(text)
        term = vt.start([VIMO, settings], cwd=demo.dir.name)
        self.addCleanup(term.close)
        term.expect("vimobot: Welcome to #vimo, demo!", 10)
        term.expect(lambda t: t.row(3).startswith("─#vimo─"), 2, "#vimo on row 3")
        term.expect(lambda t: "vimobot" in t.row(1), 5, "the names")
        term.send(b"hi vimobot\r")
        term.expect("demo: hi vimobot", 5)
        term.expect(lambda t: sum("vimobot:" in row for row in t.rows()) >= 2, 5, "the answer")
        term.send(b"\x1bx")
        self.assertEqual(term.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
