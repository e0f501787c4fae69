"""The benchmark: vimo and irssi side by side against the same fake server.

Each run starts the fake IRC server of the end-to-end tests on 127.0.0.1,
then each client in an 80x25 pseudo-terminal whose output a terminal
emulator renders, and measures:

  start-up  process start (its first program running, in the new pty) to
            the NICK line at the server; the harness's own fork and exec
            before it are shown apart
  idle      wake-ups (context switches) and CPU over 30 s, joined and quiet
  flood     30,000 channel messages of 127 bytes, then PING :done; lines a
            second up to PONG :done, CPU per line, and how long after the
            PONG the screen showed the flood's last line
  memory    VmRSS and VmHWM after joining, after the flood (it fills the
            2,000 rows of vimo's history many times over), after a second one
  PgUp      after the second flood: ms from the PgUp key to the screen
            showing older messages, and the terminal updates (bursts of
            output) from the key until the output stops
  echo      20 keys typed one at a time, each once the one before shows:
            ms from writing the key to the pty to the screen showing it,
            median and worst, first while the server has stalled in the
            middle of a line, then while it has stopped reading and the
            client's outgoing data has filled the connection (PONGs to a
            stream of long PINGs until the bytes buffered stop growing)
  TLS       a second session of each client over TLS (a TLS front with a
            throw-away certificate authority, made by scripts/make-certs,
            before the same fake server): start-up, memory after joining,
            one flood

It prints every run, then the median, minimum and maximum of each figure,
the ratio vimo/irssi and the targets, and the micro-benchmarks' output.

The terminal: a thread reads the pty as fast as the client writes and
stamps each chunk with the time it was read; the end-to-end tests' pyte
terminal renders every chunk, in order, in a process of its own at the
lowest priority (bench/screen_feed.py).  pyte renders irssi's output far
more slowly than irssi writes it; rendered in the reading thread it would
hold irssi back through a full pty and take a core from the clients.  The
screen's "when did X show" is the read time of the chunk after which the
rendered screen first showed X.

    /usr/bin/python3 bench/run_bench.py [--client build/vimo] [--runs 3] ...
"""

import argparse
import collections
import fcntl
import json
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import types

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import vt  # noqa: E402
from fake_ircd import FakeIrcd  # noqa: E402
from tls_proxy import TlsProxy  # noqa: E402

PYTHON = "/usr/bin/python3"
ROWS, COLS = 25, 80
CHANNEL = "#bench"
NAMES = ("bob", "alice", "carol")
LINE_BYTES = 127  # each flood line, CR LF included
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE_UP, PAGE_DOWN, BACKSPACE = b"\x1b[5~", b"\x1b[6~", b"\x7f"
ECHO_KEYS = "abcdefghijklmnopqrstuvwxyz"
ECHO_PAUSE = 0.1  # seconds between an echo and the next key, as a fast typist
PING_BYTES = 400  # each PING that makes the client send a PONG as long
UPDATE_GAP = 0.005  # seconds of silence on the terminal between two updates


# -- the terminal ------------------------------------------------------------------


class ScreenFeeder:
    """Feeds pty bytes, with the time each was read, to bench/screen_feed.py
    and asks it what the screen shows."""

    def __init__(self):
        self.process = subprocess.Popen(
            [PYTHON, "-B", os.path.join(BENCH_DIR, "screen_feed.py"), str(ROWS), str(COLS)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._frames = collections.deque()
        self._answers = {}
        self._next_id = 0
        self._cond = threading.Condition()
        self._closed = False
        self._threads = [threading.Thread(target=self._write_frames, daemon=True),
                         threading.Thread(target=self._read_answers, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _put(self, frame):
        with self._cond:
            self._frames.append(frame)
            self._cond.notify_all()

    def data(self, when, data):
        self._put(b"D" + struct.pack("<dI", when, len(data)) + data)

    def watch(self, text):
        """The screen is to note when `text` first shows."""
        encoded = text.encode("utf-8")
        self._put(b"W" + struct.pack("<I", len(encoded)) + encoded)

    def query(self, timeout=120.0):
        """The screen once every byte read so far is rendered, or None."""
        with self._cond:
            ident = self._next_id
            self._next_id += 1
        self._put(b"Q" + struct.pack("<I", ident))
        with self._cond:
            self._cond.wait_for(lambda: ident in self._answers or self._closed, timeout)
            return self._answers.pop(ident, None)

    def _write_frames(self):
        while True:
            with self._cond:
                self._cond.wait_for(lambda: self._frames or self._closed)
                if not self._frames:
                    return
                batch = b"".join(self._frames)
                self._frames.clear()
            try:
                self.process.stdin.write(batch)
                self.process.stdin.flush()
            except (BrokenPipeError, ValueError):
                return

    def _read_answers(self):
        for line in self.process.stdout:
            answer = json.loads(line)
            with self._cond:
                self._answers[answer["id"]] = answer
                self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def close(self):
        with self._cond:
            self._closed = True
            self._cond.notify_all()
        self._threads[0].join(5)
        self.process.stdin.close()
        self.process.wait(10)
        self._threads[1].join(5)


class TimedPopen(subprocess.Popen):
    """Popen noting when it forked and when the child ran its program: the
    constructor returns once the exec has succeeded."""

    def __init__(self, *args, **kwargs):
        self.forked_at = time.monotonic()
        super().__init__(*args, **kwargs)
        self.running_at = time.monotonic()


# vt starts the client through this module's Popen.
vt.subprocess = types.SimpleNamespace(**dict(vars(subprocess), Popen=TimedPopen))


class RenderedTerminal(vt.Terminal):
    """vt.Terminal whose reader only reads and time-stamps: the rendering
    happens in the ScreenFeeder's process."""

    def __init__(self, argv, env, cwd, feeder):
        self.feeder = feeder
        self.read_times = None
        super().__init__(argv, ROWS, COLS, env=env, cwd=cwd)

    def feed(self, data):
        now = time.monotonic()
        if self.read_times is not None:
            self.read_times.append(now)
        self.feeder.data(now, bytes(data))

    def record_reads(self):
        """From now on the read time of every chunk goes into read_times."""
        self.read_times = []

    def rows(self):
        answer = self.feeder.query()
        return answer["rows"] if answer else []

    def close(self):
        super().close()
        self.feeder.close()


# -- the process -------------------------------------------------------------------


def read_proc(path):
    try:
        with open(path) as file:
            return file.read()
    except OSError:
        return ""


def task_ids(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def context_switches(pid):
    """Voluntary and involuntary context switches of every thread."""
    total = 0
    for tid in task_ids(pid):
        for line in read_proc("/proc/%d/task/%s/status" % (pid, tid)).splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def cpu_ticks(pid):
    """utime + stime of /proc/<pid>/stat, in clock ticks (all threads)."""
    fields = read_proc("/proc/%d/stat" % pid).rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_ns(pid):
    """Time on a CPU from /proc/<pid>/task/*/schedstat, in nanoseconds."""
    return sum(int(read_proc("/proc/%d/task/%s/schedstat" % (pid, tid)).split()[0] or 0)
               for tid in task_ids(pid))


def memory_kb(pid):
    values = {}
    for line in read_proc("/proc/%d/status" % pid).splitlines():
        key, _, rest = line.partition(":")
        if key in ("VmRSS", "VmHWM"):
            values[key] = int(rest.split()[0])
    return values["VmRSS"], values["VmHWM"]


class Sample:
    def __init__(self, pid):
        self.when = time.monotonic()
        self.switches = context_switches(pid)
        self.ticks = cpu_ticks(pid)
        self.ns = cpu_ns(pid)


# -- the clients ---------------------------------------------------------------------


class Vimo:
    name = "vimo"
    nick = "vimo"

    def __init__(self, binary):
        self.binary = binary

    def prepare(self, home, port, certs=None):
        settings = {"Server": "127.0.0.1", "Port": port, "LoginName": "bench",
                    "UserNick": self.nick, "UserName": "Bench", "LogIt": "No",
                    "Channel": CHANNEL, "NumLines": ROWS}
        if certs:
            settings.update({"TLS": "Yes", "TLSCAFile": certs.authority})
        with open(os.path.join(home, "Vimo.INI"), "w") as file:
            file.write("".join("%s=%s\r\n" % item for item in settings.items()))
        return [self.binary]

    def process_name(self):
        return os.path.basename(self.binary)[:15]

    def show_channel(self, term):
        """The channel is what vimo shows."""


class Irssi:
    name = "irssi"
    nick = "irssibench"

    def prepare(self, home, port, certs=None):
        os.makedirs(os.path.join(home, ".irssi"))
        # irssi checks a certificate's host names, not its addresses: over
        # TLS it connects to localhost, over IPv4 as everything here.
        server = {"address": "127.0.0.1", "tls": 'use_tls = "no";'}
        if certs:
            server = {"address": "localhost", "tls": 'use_tls = "yes"; tls_verify = "yes"; '
                      'tls_cafile = "%s";' % certs.authority}
        with open(os.path.join(home, ".irssi", "config"), "w") as file:
            file.write(IRSSI_CONFIG % dict(server, port=port, channel=CHANNEL, nick=self.nick))
        return ["irssi", "--home=" + os.path.join(home, ".irssi")]

    def process_name(self):
        return "irssi"

    def show_channel(self, term):
        """An autojoined channel opens in a window of its own, not shown."""
        term.send("/window goto %s\r" % CHANNEL)


IRSSI_CONFIG = """servers = (
  { address = "%(address)s"; chatnet = "bench"; port = "%(port)d"; family = "inet";
    %(tls)s autoconnect = "yes"; }
);
chatnets = { bench = { type = "IRC"; }; };
channels = ( { name = "%(channel)s"; chatnet = "bench"; autojoin = "yes"; } );
settings = {
  core = { real_name = "Bench"; user_name = "bench"; nick = "%(nick)s"; };
};
"""


class Certificates:
    """A throw-away certificate authority and a server certificate for
    localhost and 127.0.0.1, made by scripts/make-certs for this run."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vimo-bench-certs-")
        try:
            subprocess.run([os.path.join(SOURCE_DIR, "scripts", "make-certs"), self.folder],
                           check=True, stdout=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError) as error:
            self.remove()
            sys.exit("run_bench: cannot make the TLS certificates (%s); "
                     "scripts/install-deps installs openssl" % error)
        self.authority = os.path.join(self.folder, "ca.pem")
        self.server = os.path.join(self.folder, "server.pem")
        self.server_key = os.path.join(self.folder, "server.key")

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class BenchIrcd(FakeIrcd):
    """The fake server, also answering the capability query that irssi
    waits for before it registers (with no capabilities), and echoing only
    JOINs that name a channel, followed by the names as real servers do."""

    def _answer(self, data):
        words = data.decode("utf-8", "surrogateescape").split(" ")
        if words[0].upper() == "CAP" and len(words) > 1 and words[1].upper() == "LS":
            self.from_server("CAP * LS :")
            return
        joins = words[0].upper() == "JOIN"
        if joins and not (len(words) > 1 and words[1].startswith("#")):
            return
        super()._answer(data)
        if joins:  # as real servers do after a JOIN
            self.names_reply(self.nick, words[1])

    def unread_bytes(self):
        """Bytes from the client waiting in this end of the connection."""
        conn = self._conn
        if conn is None:
            return 0
        try:
            return struct.unpack("i", fcntl.ioctl(conn, termios.FIONREAD, b"\0" * 4))[0]
        except OSError:
            return 0

    def client_send_queue(self):
        """Bytes waiting in the client's end to be sent (/proc/net/tcp)."""
        conn = self._conn
        if conn is None:
            return 0
        try:
            ports = (conn.getpeername()[1], self.port)
        except OSError:
            return 0
        for line in read_proc("/proc/net/tcp").splitlines()[1:]:
            fields = line.split()
            local, remote = (int(address.split(":")[1], 16) for address in fields[1:3])
            if (local, remote) == ports:
                return int(fields[4].split(":")[0], 16)
        return 0

    def fill_from_client(self, batch=250, limit=40000):
        """Stops reading, then sends long PINGs in batches until the
        client's PONGs fill the connection: the bytes left unread here and
        those in the client's socket stayed the same over three batches.
        One more batch then overflows what the client queues itself.
        Returns those two byte counts."""
        self.stop_reading()
        state, steady, sent = None, 0, 0
        while steady < 3 and sent < limit:
            self.send_raw(self.pings(sent, batch), timeout=0.5)
            sent += batch
            time.sleep(0.2)
            now = (self.unread_bytes(), self.client_send_queue())
            steady = steady + 1 if now == state else 0
            state = now
        self.send_raw(self.pings(sent, 2 * batch), timeout=0.5)
        time.sleep(0.2)
        return self.unread_bytes(), self.client_send_queue()

    @staticmethod
    def pings(first, count):
        filler = b"x" * (PING_BYTES - 16)
        return b"".join(b"PING :p%07d%s\r\n" % (first + n, filler) for n in range(count))


# -- one run of one client -------------------------------------------------------------


def flood_bytes(flood):
    """--lines channel messages of LINE_BYTES bytes, and the last word of
    the last one: each message ends in a word of its own, so the screen can
    be watched for the last."""
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod "
             "tempor incididunt ut labore et dolore magna aliqua").split()
    lines = []
    for index in range(ARGS.lines):
        nick = "user%02d" % (index % 40)
        prefix = ":%s!~%s@host%02d.example.net PRIVMSG %s :" % (nick, nick, index % 40, CHANNEL)
        token = " f%dl%de" % (flood, index)
        room = LINE_BYTES - 2 - len(prefix) - len(token)
        text = ""
        at = index
        while len(text) < room:
            text += words[at % len(words)] + " "
            at += 7
        lines.append(prefix + text[:room].rstrip().ljust(room, ".") + token + "\r\n")
    data = "".join(lines).encode()
    assert len(data) == ARGS.lines * LINE_BYTES
    return data, "f%dl%de" % (flood, ARGS.lines - 1)


class ClientRun:
    """One session of one client: over plain TCP every figure; over TLS
    (with `certs`) start-up, memory after joining and one flood, each
    figure's name starting with tls_."""

    def __init__(self, client, certs=None):
        self.client = client
        self.certs = certs
        self.figures = {}
        self.home = tempfile.mkdtemp(prefix="vimo-bench-")
        self.server = BenchIrcd(behave=True, echo_join=True, names=NAMES)
        self.proxy = None
        self.term = None

    def run(self):
        try:
            port = self.server.start()
            if self.certs:
                self.proxy = TlsProxy(port, self.certs.server, self.certs.server_key)
                port = self.proxy.start()
            argv = self.client.prepare(self.home, port, self.certs)
            self.start(argv)
            self.wait_joined()
            if self.certs:
                self.measure_flood(1)
                return {"tls_" + key: value for key, value in self.figures.items()}
            self.measure_idle()
            for flood in (1, 2):
                self.measure_flood(flood)
            rss1 = self.figures["rss_flood1_kb"]
            self.figures["growth_pct"] = 100.0 * (self.figures["rss_flood2_kb"] - rss1) / rss1
            self.measure_page_up()
            self.measure_echo_while_stalled()
            self.measure_echo_while_not_read()
        finally:
            if self.term is not None:
                self.term.close()
            if self.proxy is not None:
                self.proxy.stop()
            self.server.stop()
            shutil.rmtree(self.home, ignore_errors=True)
        return self.figures

    def start(self, argv):
        env = {"HOME": self.home}
        feeder = ScreenFeeder()
        feeder.query()  # up and idle, so it takes no CPU from the start-up
        self.term = RenderedTerminal(argv, env, self.home, feeder)
        self.pid = self.term.process.pid
        if not self.server.wait_for(r"^NICK ", timeout=10):
            raise RuntimeError("%s sent no NICK" % self.client.name)
        nick = next(line for line in self.server.lines() if line.text.startswith("NICK "))
        process = self.term.process
        self.figures["startup_ms"] = (nick.time - process.running_at) * 1000
        self.figures["spawn_ms"] = (process.running_at - process.forked_at) * 1000
        comm = read_proc("/proc/%d/comm" % self.pid).strip()
        if comm != self.client.process_name():
            raise RuntimeError("pid %d is %r, not %s" % (self.pid, comm, self.client.name))

    def wait_joined(self):
        if not self.server.wait_for(r"^JOIN ", timeout=15):
            raise RuntimeError("%s did not join" % self.client.name)
        self.client.show_channel(self.term)
        if not self.term.wait_for(lambda term: any("alice" in row for row in term.rows()), 15):
            raise RuntimeError("%s shows no names:\n%s" % (self.client.name,
                                                           "\n".join(self.term.rows())))
        time.sleep(ARGS.settle)
        self.term.feeder.query()
        self.figures["rss_join_kb"], self.figures["hwm_join_kb"] = memory_kb(self.pid)

    def measure_idle(self):
        before = Sample(self.pid)
        time.sleep(ARGS.idle_seconds)
        after = Sample(self.pid)
        span = after.when - before.when
        self.figures["idle_wakeups_per_s"] = (after.switches - before.switches) / span
        self.figures["idle_cpu_pct"] = 100.0 * (after.ticks - before.ticks) / CLOCK_TICKS / span
        self.figures["idle_cpu_ns_pct"] = 100.0 * (after.ns - before.ns) / 1e9 / span

    def measure_flood(self, flood):
        data, last = flood_bytes(flood)
        token = "done%d" % flood
        self.term.feeder.watch(last)
        mark = self.server.mark()
        profiler = self.start_profiler(flood)
        before = Sample(self.pid)
        self.server.send_raw(data + b"PING :" + token.encode() + b"\r\n", timeout=600)
        if not self.server.wait_for(r"^PONG .*" + token, timeout=600, start=mark):
            raise RuntimeError("%s did not answer the PING after the flood" % self.client.name)
        if profiler is not None:
            profiler.send_signal(signal.SIGINT)
            profiler.wait(60)
        pong = next(line for line in self.server.lines()[mark:]
                    if line.text.startswith("PONG") and token in line.text)
        after = Sample(self.pid)
        rss, hwm = memory_kb(self.pid)
        elapsed = pong.time - before.when
        key = "flood%d" % flood
        self.figures[key + "_lines_per_s"] = ARGS.lines / elapsed
        self.figures[key + "_cpu_us_per_line"] = (after.ns - before.ns) / 1e3 / ARGS.lines
        self.figures[key + "_cpu_ticks"] = after.ticks - before.ticks
        self.figures["rss_%s_kb" % key], self.figures["hwm_%s_kb" % key] = rss, hwm
        self.figures[key + "_screen_ms"] = self.screen_delay(last, pong.time)

    def start_profiler(self, flood):
        """perf record on the client during its first flood, with --perf."""
        if not ARGS.perf or flood != 1 or self.certs or self.client.name != ARGS.perf_client:
            return None
        profiler = subprocess.Popen(["perf", "record", "-q", "-g", "-o", ARGS.perf, "-p",
                                     str(self.pid)] + ARGS.perf_args.split(),
                                    stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # perf is attached
        return profiler

    def screen_delay(self, text, since):
        """Ms from `since` until the terminal had the bytes that show `text`."""
        shown = self.shown_at(text, 300, 0.2)
        return None if shown is None else (shown - since) * 1000

    def shown_at(self, texts, timeout, pause):
        """The read time of the bytes after which the screen first showed
        one of `texts` (a text or a list, watched before), asking every
        `pause` seconds; None after `timeout`."""
        texts = [texts] if isinstance(texts, str) else texts
        deadline = time.monotonic() + timeout
        while True:
            answer = self.term.feeder.query()
            seen = [answer["seen"][text] for text in texts if answer and text in answer["seen"]]
            if seen:
                return min(seen)
            if time.monotonic() >= deadline:
                return None
            time.sleep(pause)

    def settle(self, quiet=0.5, timeout=60):
        """Waits until the client has written nothing for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        fed = None
        while time.monotonic() < deadline:
            answer = self.term.feeder.query()
            if answer is None or answer["fed"] == fed:
                return
            fed = answer["fed"]
            time.sleep(quiet)

    def measure_page_up(self):
        """PgUp after the second flood: the messages just above the window
        are to show (three, so that one whose mark was cut by the wrap at
        the right edge cannot hide the page).  Counted are the terminal
        updates from the key until the output stops: bursts of output with
        no pause of UPDATE_GAP inside (ncurses writes one update in a
        write call or so per row, all within a fraction of a millisecond)."""
        self.settle()
        rows = "\n".join(self.term.rows())
        shown = [int(n) for n in re.findall(r"\bf2l(\d+)e\b", rows)]
        if not shown:
            raise RuntimeError("%s shows no flood line:\n%s" % (self.client.name, rows))
        older = ["f2l%de" % n for n in range(min(shown) - 3, min(shown))]
        for text in older:
            self.term.feeder.watch(text)
        self.term.record_reads()
        pressed = time.monotonic()
        self.term.send(PAGE_UP)
        shown = self.shown_at(older, 10, 0.01)
        self.settle()
        reads, self.term.read_times = self.term.read_times, None
        gaps = sum(1 for before, after in zip(reads, reads[1:]) if after - before >= UPDATE_GAP)
        self.figures["pgup_updates"] = gaps + 1 if reads else 0
        self.figures["pgup_ms"] = None if shown is None else (shown - pressed) * 1000
        self.term.send(PAGE_DOWN)
        self.settle()

    def measure_echo_while_stalled(self):
        """Keys typed while the server has sent half a line and no more."""
        self.type_unmeasured("stall:")
        self.server.send_raw(b":bob!bob@peer.test PRIVMSG %s :this line stops half-"
                             % CHANNEL.encode())
        time.sleep(0.3)  # the client has the half line
        self.record_echo("echo_stall", self.echo_times("stall:"))
        self.server.send_raw(b"way\r\n")
        self.type_unmeasured(BACKSPACE * (len("stall:") + ARGS.echo_keys))

    def measure_echo_while_not_read(self):
        """Keys typed while the server reads nothing and the client's
        answers have filled the connection; its last figures."""
        unread, queued = self.server.fill_from_client()
        self.figures["unread_server_kb"] = unread / 1024
        self.figures["unread_client_socket_kb"] = queued / 1024
        self.type_unmeasured("full:", ARGS.echo_timeout)
        self.record_echo("echo_unread", self.echo_times("full:"))
        self.server.resume_reading()

    def type_unmeasured(self, text, timeout=10):
        """Types `text` and waits for the client to draw it, if it does."""
        self.term.send(text)
        self.settle(timeout=timeout)

    def echo_times(self, shown):
        """Types --echo-keys keys after `shown` (on the screen already), one
        at a time, each once the one before showed: the ms from each key's
        write to the pty to the screen showing it.  The series ends at a key
        not shown within --echo-timeout."""
        times = []
        for key in ECHO_KEYS[:ARGS.echo_keys]:
            shown += key
            self.term.feeder.watch(shown)
            written = time.monotonic()
            self.term.send(key)
            echoed = self.shown_at(shown, ARGS.echo_timeout, 0.005)
            if echoed is None:
                break
            times.append((echoed - written) * 1000)
            time.sleep(ECHO_PAUSE)
        return times

    def record_echo(self, key, times):
        """Median and worst; each key not shown counts as the time limit."""
        lost = ARGS.echo_keys - len(times)
        times = times + [ARGS.echo_timeout * 1000] * lost
        self.figures[key + "_median_ms"] = statistics.median(times)
        self.figures[key + "_worst_ms"] = max(times)
        self.figures[key + "_lost"] = lost


# -- the report ---------------------------------------------------------------------------

# (key, label, format, target, ratio shown); a target is for vimo alone
# ("vimo <=", limit) or for vimo / irssi ("ratio >=", limit), against irssi's
# figure of the same key or of the key named third.  A key None heads a group.
FIGURES = [
    (None, "Plain TCP", None, None, False),
    ("startup_ms", "start-up to NICK (ms)", "%.1f", ("vimo <=", 15.0), True),
    ("spawn_ms", "  harness's fork+exec before it (ms)", "%.1f", None, False),
    ("idle_wakeups_per_s", "idle wake-ups a second", "%.2f", ("vimo <=", 0.2), True),
    ("idle_cpu_pct", "idle CPU, % of a core (stat)", "%.3f", ("vimo <=", 0.0), True),
    ("idle_cpu_ns_pct", "idle CPU, % of a core (schedstat)", "%.4f", None, True),
    ("flood1_lines_per_s", "flood lines a second", "%.0f", ("ratio >=", 20.0), True),
    ("flood1_cpu_us_per_line", "flood CPU per line (us)", "%.2f", None, True),
    ("flood1_screen_ms", "last line on screen, ms after PONG", "%.1f", ("vimo <=", 50.0), False),
    ("flood2_lines_per_s", "second flood lines a second", "%.0f", None, True),
    ("flood2_cpu_us_per_line", "second flood CPU per line (us)", "%.2f", None, True),
    ("flood2_screen_ms", "second flood: last line, ms after PONG", "%.1f", ("vimo <=", 50.0),
     False),
    ("rss_join_kb", "VmRSS after joining (kB)", "%.0f", ("ratio <=", 1 / 3), True),
    ("hwm_join_kb", "VmHWM after joining (kB)", "%.0f", None, True),
    ("rss_flood1_kb", "VmRSS after flood, history full (kB)", "%.0f",
     ("ratio <=", 1 / 3, "rss_join_kb"), True),
    ("hwm_flood1_kb", "VmHWM after flood (kB)", "%.0f", None, True),
    ("rss_flood2_kb", "VmRSS after second flood (kB)", "%.0f", None, True),
    ("hwm_flood2_kb", "VmHWM after second flood (kB)", "%.0f", None, True),
    ("growth_pct", "VmRSS growth flood to flood (%)", "%.2f", ("vimo <=", 5.0), False),
    ("pgup_ms", "PgUp to older rows shown (ms)", "%.1f", None, True),
    ("pgup_updates", "PgUp: terminal updates", "%.0f", ("vimo <=", 1), False),
    (None, "Key to echo, server stalled mid-line", None, None, False),
    ("echo_stall_median_ms", "median of the keys (ms)", "%.1f", ("vimo <=", 50.0), True),
    ("echo_stall_worst_ms", "worst of the keys (ms)", "%.1f", ("vimo <=", 50.0), True),
    ("echo_stall_lost", "keys not shown within the limit", "%.0f", ("vimo <=", 0), False),
    (None, "Key to echo, server not reading", None, None, False),
    ("unread_server_kb", "  left unread at the server (kB)", "%.0f", None, False),
    ("unread_client_socket_kb", "  in the client's socket (kB)", "%.0f", None, False),
    ("echo_unread_median_ms", "median of the keys (ms)", "%.1f", ("vimo <=", 50.0), True),
    ("echo_unread_worst_ms", "worst of the keys (ms)", "%.1f", ("vimo <=", 50.0), True),
    ("echo_unread_lost", "keys not shown within the limit", "%.0f", ("vimo <=", 0), False),
    (None, "TLS", None, None, False),
    ("tls_startup_ms", "start-up to NICK (ms)", "%.1f", None, True),
    ("tls_rss_join_kb", "VmRSS after joining (kB)", "%.0f", ("ratio <=", 1 / 3), True),
    ("tls_flood1_lines_per_s", "flood lines a second", "%.0f", ("ratio >=", 10.0), True),
    ("tls_flood1_cpu_us_per_line", "flood CPU per line (us)", "%.2f", None, True),
    ("tls_flood1_screen_ms", "last line on screen, ms after PONG", "%.1f", ("vimo <=", 50.0),
     False),
    ("tls_rss_flood1_kb", "VmRSS after flood (kB)", "%.0f", None, True),
]


def spread(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "-", None
    median = statistics.median(values)
    text = "%s [%s-%s]" % (fmt % median, fmt % min(values), fmt % max(values))
    return text, median


def verdict(target, key, medians):
    """'target: met' or 'target: MISSED'; empty without a target or figure."""
    ours = medians["vimo"].get(key)
    if target is None or ours is None:
        return ""
    kind, limit = target[:2]
    if kind.startswith("ratio"):
        reference = target[2] if len(target) > 2 else key
        theirs = medians.get("irssi", {}).get(reference)
        if not theirs:
            return "-"
        value, shown = ours / theirs, "ratio %s %.2f" % (kind[6:], limit)
        if reference != key:
            shown += " of irssi's %s" % reference
    else:
        value, shown = ours, "%s %g" % (kind[5:], limit)
    met = value >= limit if ">=" in kind else value <= limit
    return "%s: %s" % (shown, "met" if met else "MISSED")


def report(results, clients):
    names = [client.name for client in clients]
    print("\nMedian [min-max] of %d runs; ratio = vimo / irssi." % ARGS.runs)
    header = "%-40s" % "figure" + "".join("%-26s" % name for name in names)
    print(header + ("%-9s" % "ratio" if "irssi" in names else "") + "target")
    texts = {name: {} for name in names}
    medians = {name: {} for name in ("vimo", "irssi")}
    for key, _, fmt, _, _ in FIGURES:
        for name in names:
            if key is not None:
                texts[name][key], medians[name][key] = spread(
                    [run.get(key) for run in results[name]], fmt)
    for key, label, _, target, ratio in FIGURES:
        if key is None:
            print("-- %s" % label)
            continue
        row = "%-40s" % label + "".join("%-26s" % texts[name][key] for name in names)
        ours, theirs = medians["vimo"].get(key), medians["irssi"].get(key)
        if "irssi" in names:
            shown = ratio and ours is not None and theirs
            row += "%-9s" % ("%.3g" % (ours / theirs) if shown else "-")
        print(row + verdict(target, key, medians))


def print_raw(name, index, figures):
    print("raw %s run %d: %s" % (name, index + 1, json.dumps(
        {key: round(value, 4) if isinstance(value, float) else value
         for key, value in figures.items()}, sort_keys=True)), flush=True)


def run_micro(path):
    if not path:
        return
    print("\nMicro-benchmarks (%s):" % path, flush=True)
    subprocess.run([path, "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                   check=True)


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\nThe terminal:")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--client", default=os.path.join(SOURCE_DIR, "build", "vimo"))
    parser.add_argument("--micro", help="the micro-benchmark program to run as well")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cols", type=int, default=COLS,
                        help="columns of each client's pseudo-terminal (vimo takes them all)")
    parser.add_argument("--lines", type=int, default=30000)
    parser.add_argument("--idle-seconds", type=float, default=30.0)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds between joining and the measurements")
    parser.add_argument("--only", choices=("vimo", "irssi"), help="measure one client alone")
    parser.add_argument("--no-tls", action="store_true", help="leave out the sessions over TLS")
    parser.add_argument("--echo-keys", type=int, default=20, choices=range(1, len(ECHO_KEYS) + 1),
                        metavar="N", help="keys typed for each echo figure (default 20)")
    parser.add_argument("--echo-timeout", type=float, default=65.0,
                        help="seconds a key may take to show before its series ends")
    parser.add_argument("--perf", metavar="FILE",
                        help="perf record of the first flood of each run (plain TCP) into FILE")
    parser.add_argument("--perf-client", choices=("vimo", "irssi"), default="vimo")
    parser.add_argument("--perf-args", default="-F 2999",
                        help="more perf record options, such as '-e sched:sched_switch'")
    return parser.parse_args()


def main():
    clients = [Vimo(os.path.abspath(ARGS.client)), Irssi()]
    if ARGS.only:
        clients = [client for client in clients if client.name == ARGS.only]
    if any(c.name == "irssi" for c in clients) and shutil.which("irssi") is None:
        sys.exit("run_bench: irssi is not installed (scripts/install-deps installs it)")
    certs = None if ARGS.no_tls else Certificates()
    results = {client.name: [] for client in clients}
    try:
        for index in range(ARGS.runs):
            for client in clients:
                figures = ClientRun(client).run()
                results[client.name].append(figures)
                print_raw(client.name, index, figures)
            for client in clients if certs else []:
                figures = ClientRun(client, certs).run()
                results[client.name][index].update(figures)
                print_raw(client.name, index, figures)
    finally:
        if certs:
            certs.remove()
    report(results, clients)
    run_micro(ARGS.micro)


ARGS = parse_args() if __name__ == "__main__" else None
if ARGS is not None:
    COLS = ARGS.cols

if __name__ == "__main__":
    main()
