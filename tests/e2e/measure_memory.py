"""Measures how much memory the client holds as received lines pile up.

Runs the client (logging on) in a pseudo-terminal against the fake server,
which sends a busy channel's traffic: messages of every length, actions,
notices, private messages, arrivals and departures (each answered by the
server's names list), CTCP queries. At each checkpoint it waits until the
client has dealt with every line, then reads VmRSS (memory held now) and
VmHWM (the most ever held) from /proc/<pid>/status, and prints a table.

    /usr/bin/python3 tests/e2e/measure_memory.py [BINARY] [--checkpoints 1000,10000,100000]

BINARY defaults to build/vimo (`make`, a Release build).
"""

import argparse
import os
import random
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vt  # noqa: E402
from fake_ircd import FakeIrcd  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETTINGS = ("[Vimo]\nServer=127.0.0.1\nPort={port}\nLoginName=kim\nUserNick=kim\nUserName=Kim\n"
            "LogIt=Yes\nLogFile={log}\nChannel=#vimo\nNumLines=25\n")
PEERS = ["bob", "alice", "carol", "dave", "eve"]


def traffic(count, rng):
    """`count` received lines of a busy channel, as bytes with CR LF."""
    lines = []
    for n in range(count):
        nick = PEERS[n % len(PEERS)].encode()
        prefix = b":%s!%s@peer.test " % (nick, nick)
        text = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz      .,!?")
                     for _ in range(rng.randrange(1, 400)))
        if n % 500 == 0:
            lines.append(prefix + (b"JOIN :#vimo" if n % 1000 == 0 else b"PART #vimo :later"))
        elif n % 200 == 0:
            lines.append(prefix + b"PRIVMSG kim :\x01VERSION\x01")
        elif n % 50 == 0:
            lines.append(prefix + b"PRIVMSG #vimo :\x01ACTION " + text + b"\x01")
        elif n % 30 == 0:
            lines.append(prefix + b"NOTICE kim :" + text)
        elif n % 20 == 0:
            lines.append(prefix + b"PRIVMSG kim :" + text)
        else:
            lines.append(prefix + b"PRIVMSG #vimo :" + text)
    return b"".join(line + b"\r\n" for line in lines)


def memory_kib(pid):
    """(VmRSS, VmHWM) of the process, in KiB."""
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


def client_pid(process):
    """The client's own pid (setsid may have forked)."""
    pid = process.pid
    with open("/proc/%d/comm" % pid) as comm:
        if comm.read().strip() == "setsid":
            with open("/proc/%d/task/%d/children" % (pid, pid)) as children:
                pid = int(children.read().split()[0])
    return pid


class Session:
    """The client registered with the fake server and in #vimo."""

    def __init__(self, binary, directory):
        self.server = FakeIrcd(behave=True, names=["kim"] + PEERS, motd=False)
        self.server.start()
        settings = os.path.join(directory, "Vimo.INI")
        self.log = os.path.join(directory, "session.log")
        with open(settings, "w") as file:
            file.write(SETTINGS.format(port=self.server.port, log=self.log))
        self.term = vt.start([binary, settings], cwd=directory)
        self.server.expect("^USER ", 10)
        self.server.join("kim", "#vimo")
        self.term.expect(lambda t: t.row(3).startswith("─#vimo─"), 10, "#vimo joined")
        self.pid = client_pid(self.term.process)
        self.sent = 0
        self.syncs = 0

    def feed(self, data, lines):
        if not self.server.send_raw(data, timeout=120):
            raise RuntimeError("the client stopped taking lines")
        self.sent += lines

    def sync(self):
        """Returns once the client has dealt with every line sent so far."""
        self.syncs += 1
        token = "sync%d" % self.syncs
        self.server.send("PING :" + token)
        self.server.expect("^PONG :%s$" % token, 120)

    def close(self):
        self.term.send(b"\x1bx")
        code = self.term.wait(10)
        self.term.close()
        self.server.stop()
        return code


def measure(binary, checkpoints, seed=1):
    """[(lines received, VmRSS KiB, VmHWM KiB)] at the start and at each
    checkpoint, the seconds the run took, and the client's standard error."""
    rng = random.Random(seed)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="vimo-memory-") as directory:
        session = Session(binary, directory)
        try:
            session.sync()
            rows = [(0,) + memory_kib(session.pid)]
            for target in checkpoints:
                while session.sent < target:
                    count = min(5000, target - session.sent)
                    session.feed(traffic(count, rng), count)
                session.sync()
                rows.append((target,) + memory_kib(session.pid))
            if not session.term.wait_for(lambda t: t.row(3).startswith("─#vimo─"), 5):
                raise RuntimeError("the session screen is gone:\n" + session.term.dump())
        finally:
            code = session.close()
        if code != 0:
            raise RuntimeError("the client ended with %r: %s" % (code, session.term.stderr))
    return rows, time.monotonic() - started, session.term.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary", nargs="?", default=os.path.join(SOURCE_DIR, "build", "vimo"))
    parser.add_argument("--checkpoints", default="1000,10000,100000",
                        help="received-line counts at which to measure (default %(default)s)")
    args = parser.parse_args()
    checkpoints = [int(n) for n in args.checkpoints.split(",")]
    rows, seconds, _ = measure(os.path.abspath(args.binary), checkpoints)
    print("client: %s" % args.binary)
    print("%16s %12s %12s" % ("lines received", "VmRSS KiB", "VmHWM KiB"))
    for lines, rss, hwm in rows:
        print("%16d %12d %12d" % (lines, rss, hwm))
    first = next(row for row in rows if row[0] == checkpoints[0])
    print("growth from %d to %d lines: VmRSS %+d KiB, VmHWM %+d KiB (%.0f s)" % (
        first[0], rows[-1][0], rows[-1][1] - first[1], rows[-1][2] - first[2], seconds))


if __name__ == "__main__":
    main()
