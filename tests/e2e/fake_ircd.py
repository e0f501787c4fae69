"""A scripted IRC server on 127.0.0.1 for end-to-end tests.

It records every line a client sends (with a time stamp), sends whatever
the test tells it to, and can behave like a small real server: a welcome
and the end of the MOTD after NICK and USER, PONG, NAMES replies, JOIN
and PART echoed back.  It also misbehaves on request: closes or resets
the connection, stops reading, trickles single bytes, sends huge or
random lines.  With a flood limit it cuts off a client that sends too
fast, as servers of the hybrid and solanum families do.  With sasl it
offers the sasl capability, takes a PLAIN login (kept in sasl_answers)
and holds the welcome until CAP END.

Run on /usr/bin/python3.  Use as a context manager, or call stop().
"""

import base64
import collections
import random
import re
import select
import socket
import struct
import threading
import time

Line = collections.namedtuple("Line", "time data crlf")
Line.text = property(lambda line: line.data.decode("utf-8", "surrogateescape"))
Line.text.__doc__ = "The line as text (undecodable bytes kept as surrogates)."

SERVER = "irc.test"
PEER_HOST = "peer.test"


def to_bytes(text):
    return text if isinstance(text, bytes) else text.encode("utf-8")


class FakeIrcd:
    """One listening socket; the latest client connection is 'the' client."""

    def __init__(self, behave=False, echo_join=False, join_colon=True,
                 names=("bob", "alice"), motd=True, host="127.0.0.1", port=0,
                 flood_limit=None, sasl=False):
        """flood_limit: (burst, lines a second, most unparsed): the server
        parses a burst of lines at once, then so many a second; once more
        than `most unparsed` lines wait to be parsed it sends ERROR
        (Excess Flood) and closes the connection."""
        self.behave = behave
        self.sasl = sasl
        self.sasl_answers = []
        self._capping = False
        self.flood_limit = flood_limit
        self.flooded = False
        self._backlog = 0.0
        self._backlog_time = time.monotonic()
        self.echo_join = echo_join
        self.join_colon = join_colon
        self.names = list(names)
        self.motd = motd
        self.nick = None
        self._lines = []
        self._raw = bytearray()
        self._sent = bytearray()
        self._cond = threading.Condition()
        self._send_lock = threading.Lock()
        self._stopping = threading.Event()
        self._reading = threading.Event()
        self._reading.set()
        self._read_gate = threading.Lock()
        self._conn = None
        self._connections = 0
        self._client_closed = False
        self._registered = False
        self._user_seen = False
        self._threads = []
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.create_server((host, port), family=family)
        self.port = self._listener.getsockname()[1]

    # -- life cycle ---------------------------------------------------------
    def start(self):
        """Starts accepting; returns the port."""
        self._spawn(self._accept_loop)
        return self.port

    def stop(self):
        """Closes everything and joins the threads; safe to call twice."""
        self._stopping.set()
        self._drop_connection()
        self._listener.close()
        for thread in self._threads:
            thread.join(2.0)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, target, *args):
        thread = threading.Thread(target=target, args=args, daemon=True)
        self._threads.append(thread)
        thread.start()

    def _accept_loop(self):
        self._listener.settimeout(0.05)
        while not self._stopping.is_set():
            try:
                conn, _ = self._listener.accept()
            except (socket.timeout, OSError):
                continue
            conn.setblocking(False)
            with self._cond:
                self._conn = conn
                self._connections += 1
                self._client_closed = False
                self.nick = None
                self._registered = False
                self._user_seen = False
                self._capping = False
                self.flooded = False
                self._backlog = 0.0
                self._cond.notify_all()
            self._spawn(self._read_loop, conn)

    def _read_loop(self, conn):
        pending = b""
        while not self._stopping.is_set():
            if not self._reading.is_set():
                time.sleep(0.02)
                continue
            try:
                ready, _, _ = select.select([conn], [], [], 0.05)
                if not ready:
                    continue
                with self._read_gate:
                    if not self._reading.is_set():
                        continue
                    data = conn.recv(65536)
            except BlockingIOError:
                continue
            except (OSError, ValueError):
                return
            if not data:
                with self._cond:
                    if conn is self._conn:
                        self._client_closed = True
                    self._cond.notify_all()
                return
            with self._cond:
                self._raw += data
            pending = self._take_lines(pending + data)

    def _take_lines(self, data):
        *complete, rest = data.split(b"\n")
        for chunk in complete:
            crlf = chunk.endswith(b"\r")
            line = Line(time.monotonic(), chunk[:-1] if crlf else chunk, crlf)
            with self._cond:
                self._lines.append(line)
                self._cond.notify_all()
            if self._excess_flood(line.time):
                return b""
            self._answer(line.data)
        return rest

    def _excess_flood(self, now):
        """Counts one more line against the flood limit; True when it was
        one too many and the client was cut off."""
        if self.flood_limit is None or self.flooded:
            return self.flooded
        burst, per_second, most_unparsed = self.flood_limit
        self._backlog = max(0.0, self._backlog - (now - self._backlog_time) * per_second) + 1
        self._backlog_time = now
        if self._backlog - burst <= most_unparsed:
            return False
        self.flooded = True
        self.send("ERROR :Closing Link: %s (Excess Flood)" % (self.nick or "kim"))
        self.close()
        return True

    # -- what the client sent -------------------------------------------------
    def lines(self):
        """Every line received so far: Line(time, data without CR LF, crlf)."""
        with self._cond:
            return list(self._lines)

    def texts(self):
        return [line.text for line in self.lines()]

    def raw(self):
        """Every byte received so far."""
        with self._cond:
            return bytes(self._raw)

    def sent(self):
        """Every byte sent to clients so far."""
        with self._cond:
            return bytes(self._sent)

    def mark(self):
        """The number of lines so far: pass it as `start` to wait_for."""
        with self._cond:
            return len(self._lines)

    def wait_for(self, pattern, timeout=5.0, start=0):
        """The first match (re.search) of a received line from index
        `start` on, waiting up to `timeout`; None when none came."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        index = start
        with self._cond:
            while True:
                for line in self._lines[index:]:
                    match = regex.search(line.data if isinstance(pattern, bytes) else line.text)
                    if match:
                        return match
                index = max(index, len(self._lines))
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._cond.wait(remaining)

    def expect(self, pattern, timeout=5.0, start=0):
        """wait_for, raising AssertionError with every line on a timeout."""
        match = self.wait_for(pattern, timeout, start)
        if match is None:
            raise AssertionError("fake ircd: no line matching %r within %.1f s; got:\n%s" % (
                pattern, timeout, "\n".join(repr(line.data) for line in self.lines())))
        return match

    def wait_connected(self, timeout=5.0):
        return self._wait(lambda: self._conn is not None, timeout)

    def wait_client_closed(self, timeout=5.0):
        """True once the client closed its end of the connection."""
        return self._wait(lambda: self._client_closed, timeout)

    def _wait(self, predicate, timeout):
        with self._cond:
            return self._cond.wait_for(predicate, timeout)

    def client_port(self):
        """The port of the client's end of the connection, None without one."""
        conn = self._conn
        try:
            return conn.getpeername()[1] if conn is not None else None
        except OSError:
            return None

    @property
    def connections(self):
        """How many connections were accepted."""
        return self._connections

    # -- sending ----------------------------------------------------------------
    def send(self, *lines):
        """Sends each line with CR LF (str as UTF-8, bytes as they are)."""
        self.send_raw(b"".join(to_bytes(line) + b"\r\n" for line in lines))

    def send_raw(self, data, timeout=30.0):
        """Sends bytes as they are; False when the connection is gone or
        the client did not take them within the timeout."""
        conn = self._conn
        if conn is None:
            return False
        view = memoryview(to_bytes(data))
        deadline = time.monotonic() + timeout
        with self._send_lock:
            while view:
                try:
                    sent = conn.send(view)
                    with self._cond:
                        self._sent += view[:sent]
                    view = view[sent:]
                except BlockingIOError:
                    remaining = deadline - time.monotonic()
                    if remaining <= 0:
                        return False
                    select.select([], [conn], [], min(remaining, 0.1))
                except (OSError, ValueError):
                    return False
        return True

    def send_slowly(self, data, pause=0.05):
        """Sends one byte at a time with a pause after each."""
        for byte in to_bytes(data):
            if not self.send_raw(bytes([byte])):
                return False
            time.sleep(pause)
        return True

    def from_server(self, rest):
        """Sends ':irc.test ' + rest."""
        self.send(b":" + SERVER.encode() + b" " + to_bytes(rest))

    def from_user(self, nick, rest):
        """Sends ':nick!nick@peer.test ' + rest."""
        self.send(b":%s!%s@%s " % (to_bytes(nick), to_bytes(nick), PEER_HOST.encode())
                  + to_bytes(rest))

    def privmsg(self, nick, target, text):
        self.from_user(nick, b"PRIVMSG " + to_bytes(target) + b" :" + to_bytes(text))

    def welcome(self, nick):
        """001 to 004, then the MOTD (375, 372) and its end (376)."""
        self.send(*self.welcome_lines(nick))

    def welcome_lines(self, nick):
        lines = ["001 {0} :Welcome to the test network {0}", "002 {0} :Your host is " + SERVER,
                 "003 {0} :This server was created today", "004 {0} %s fake-1.0 io ov" % SERVER]
        if self.motd:
            lines += ["375 {0} :- %s Message of the day -" % SERVER, "372 {0} :- hello",
                      "376 {0} :End of MOTD command"]
        return [":%s %s" % (SERVER, line.format(nick)) for line in lines]

    def join(self, nick, channel, colon=None):
        """Sends the JOIN of nick to channel, with or without the colon."""
        colon = self.join_colon if colon is None else colon
        self.from_user(nick, "JOIN " + (":" if colon else "") + channel)

    def names_reply(self, nick, channel, names=None):
        names = self.names if names is None else names
        self.send(":%s 353 %s = %s :%s" % (SERVER, nick, channel, " ".join(names)),
                  ":%s 366 %s %s :End of NAMES list" % (SERVER, nick, channel))

    def send_huge(self, size=100_000, target="#vimo"):
        """One PRIVMSG whose text is `size` bytes long."""
        return self.send_raw(b":bob!bob@peer.test PRIVMSG %s :%s\r\n" % (
            to_bytes(target), b"x" * size))

    def send_random_lines(self, count=10_000, max_length=600, seed=1):
        """`count` lines of random bytes (any byte but LF, CR and NUL
        included), each ended with CR LF."""
        rng = random.Random(seed)
        lines = (bytes(rng.randrange(256) for _ in range(rng.randrange(max_length)))
                 .replace(b"\n", b"") for _ in range(count))
        return self.send_raw(b"".join(line + b"\r\n" for line in lines), timeout=60.0)

    # -- faults -----------------------------------------------------------------
    def close(self):
        """Closes the connection in order (the client sees end of file)."""
        self._drop_connection()

    def reset(self):
        """Resets the connection (the client sees ECONNRESET)."""
        conn = self._conn
        if conn is not None:
            try:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            with self._cond:
                self._conn = None
            conn.close()

    def stop_reading(self):
        """Stops taking bytes from the socket, so the client's sends back up."""
        with self._read_gate:
            self._reading.clear()

    def resume_reading(self):
        self._reading.set()

    def _drop_connection(self):
        with self._cond:
            conn, self._conn = self._conn, None
        if conn is not None:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    # -- behaving like a server -------------------------------------------------
    def _answer(self, data):
        words = data.decode("utf-8", "surrogateescape").split(" ")
        command = words[0].upper()
        arg = words[1] if len(words) > 1 else ""
        if self.behave:
            self._answer_as_server(command, arg, data)
        if self.echo_join and command == "JOIN" and arg:
            self.join(self.nick or "kim", arg)

    def _answer_sasl(self, command, arg, data):
        """The capability and SASL lines; True when the line was one."""
        if command == "CAP" and arg == "LS":
            self._capping = True
            self.send(":%s CAP * LS :sasl" % SERVER)
        elif command == "CAP" and arg == "REQ":
            self.send(":%s CAP * ACK :%s" % (SERVER, data.split(b":", 1)[-1].decode()))
        elif command == "CAP" and arg == "END":
            self._capping = False
            self._welcome_once()
        elif command == "AUTHENTICATE" and arg == "PLAIN":
            self.send("AUTHENTICATE +")
        elif command == "AUTHENTICATE":
            self.sasl_answers.append(base64.b64decode(arg))
            self.send(":%s 900 %s %s!u@h acct :You are now logged in as acct" %
                      (SERVER, self.nick or "*", self.nick or "*"))
            self.send(":%s 903 %s :SASL authentication successful" % (SERVER, self.nick or "*"))
        else:
            return False
        return True

    def _welcome_once(self):
        if self.nick and self._user_seen and not self._capping and not self._registered:
            self._registered = True
            self.welcome(self.nick)

    def _answer_as_server(self, command, arg, data):
        if self.sasl and self._answer_sasl(command, arg, data):
            return
        if command == "NICK":
            self.nick = arg
        elif command == "USER" and self.nick and not self._registered:
            self._user_seen = True
            self._welcome_once()
        elif command == "PING":
            self.send(":%s PONG %s :%s" % (SERVER, SERVER, data.split(b" ", 1)[-1].lstrip(b":")
                                            .decode("utf-8", "replace")))
        elif command == "NAMES" and arg:
            self.names_reply(self.nick or "kim", arg)
        elif command == "PART" and arg:
            rest = data.split(b" ", 2)[2] if data.count(b" ") >= 2 else b""
            self.from_user(self.nick or "kim", b"PART " + to_bytes(arg) + (b" " + rest if rest else b""))
        elif command == "QUIT":
            self.send("ERROR :Closing Link: %s (Quit)" % (self.nick or "kim"))
            self.close()
