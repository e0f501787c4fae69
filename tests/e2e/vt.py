"""A terminal for end-to-end tests.

Runs a program in a pseudo-terminal and renders what it writes with pyte,
so a test reads back rows, colours, the title and the cursor as a user
would see them on an xterm.  pyte 0.8.0 gets several things wrong that
ncurses relies on under TERM=xterm-256color; VtScreen and VtStream put
them right (background-colour erase, REP, SU/SD, DECSTBM defaults, the
DEC line-drawing set in UTF-8 mode, the alternate screen, bright colours)
and an odd sequence never stops the screen.

Must run on /usr/bin/python3 (Debian's, with python3-pyte).
"""

import collections
import fcntl
import os
import re
import signal
import struct
import subprocess
import termios
import threading
import time
import unicodedata

import pyte
from pyte import modes as mo
from pyte.screens import Char, Margins, StaticDefaultDict
from wcwidth import wcwidth

ESC, BEL, CAN, SUB = "\x1b", "\x07", "\x18", "\x1a"
CSI_C1, OSC_C1, ST_C1, DCS_C1 = "\x9b", "\x9d", "\x9c", "\x90"

# ANSI colour index (as in SGR 30-37) -> colour number of the PC text screen.
_ANSI_TO_PC = (0, 4, 2, 6, 1, 5, 3, 7)

DEFAULT_FG, DEFAULT_BG = 7, 0

Cell = collections.namedtuple("Cell", "char fg bg bold reverse")


def pc_colour(value, default):
    """Maps a colour as stored in a cell to 0-15, or None for colours
    outside the 16 (256-colour cube, true colour)."""
    if value == "default":
        return default
    if isinstance(value, int) and 0 <= value < 16:
        return _ANSI_TO_PC[value % 8] + (8 if value >= 8 else 0)
    return None


class VtScreen(pyte.Screen):
    """pyte.Screen with the behaviour of xterm where ncurses depends on it."""

    ALT_MODES = (47, 1047, 1049)

    def reset(self):
        super().reset()
        self.alt_active = False
        self._inactive = self._new_buffer()
        self._alt_cursor = None
        self.title_stack = []
        self.titles = []
        self.bells = 0
        self._last_char = None

    def _new_buffer(self):
        return collections.defaultdict(lambda: StaticDefaultDict(self.default_char))

    # -- background-colour erase ------------------------------------------
    def _blank(self):
        attrs = self.cursor.attrs
        return Char(" ", fg=attrs.fg, bg=attrs.bg)

    def _blank_row(self):
        return StaticDefaultDict(self._blank())

    def _region(self):
        return self.margins or Margins(0, self.lines - 1)

    def erase_in_display(self, how=0, *rest, private=False):
        y = self.cursor.y
        if how == 0:
            self.erase_in_line(0)
            rows = range(y + 1, self.lines)
        elif how == 1:
            self.erase_in_line(1)
            rows = range(0, y)
        else:
            rows = range(self.lines)
        for row in rows:
            self.buffer[row] = self._blank_row()
        self.dirty.update(range(self.lines))

    def erase_in_line(self, how=0, *rest, private=False):
        x = min(self.cursor.x, self.columns - 1)
        if how == 2:
            self.buffer[self.cursor.y] = self._blank_row()
            return
        cells = range(x, self.columns) if how == 0 else range(0, x + 1)
        line = self.buffer[self.cursor.y]
        blank = self._blank()
        for col in cells:
            line[col] = blank

    def erase_characters(self, count=None, *rest):
        x = min(self.cursor.x, self.columns - 1)
        line = self.buffer[self.cursor.y]
        blank = self._blank()
        for col in range(x, min(x + (count or 1), self.columns)):
            line[col] = blank

    def insert_characters(self, count=None, *rest):
        count = count or 1
        x = min(self.cursor.x, self.columns - 1)
        line = self.buffer[self.cursor.y]
        for col in range(self.columns - 1, x + count - 1, -1):
            line[col] = line[col - count]
        blank = self._blank()
        for col in range(x, min(x + count, self.columns)):
            line[col] = blank

    def delete_characters(self, count=None, *rest):
        count = count or 1
        x = min(self.cursor.x, self.columns - 1)
        line = self.buffer[self.cursor.y]
        for col in range(x, self.columns - count):
            line[col] = line[col + count]
        blank = self._blank()
        for col in range(max(x, self.columns - count), self.columns):
            line[col] = blank

    def scroll_up(self, count=None, *rest):
        top, bottom = self._region()
        for _ in range(min(count or 1, bottom - top + 1)):
            for row in range(top, bottom):
                self.buffer[row] = self.buffer[row + 1]
            self.buffer[bottom] = self._blank_row()
        self.dirty.update(range(self.lines))

    def scroll_down(self, count=None, *rest):
        top, bottom = self._region()
        for _ in range(min(count or 1, bottom - top + 1)):
            for row in range(bottom, top, -1):
                self.buffer[row] = self.buffer[row - 1]
            self.buffer[top] = self._blank_row()
        self.dirty.update(range(self.lines))

    def index(self):
        top, bottom = self._region()
        if self.cursor.y == bottom:
            self.scroll_up(1)
        elif self.cursor.y < self.lines - 1:
            self.cursor.y += 1

    def next_line(self):
        self.carriage_return()
        self.index()

    def reverse_index(self):
        top, bottom = self._region()
        if self.cursor.y == top:
            self.scroll_down(1)
        elif self.cursor.y > 0:
            self.cursor.y -= 1

    def _move_rows(self, count, inserting):
        top, bottom = self._region()
        y = self.cursor.y
        if not top <= y <= bottom:
            return
        count = min(count or 1, bottom - y + 1)
        if inserting:
            for row in range(bottom, y + count - 1, -1):
                self.buffer[row] = self.buffer[row - count]
            fresh = range(y, y + count)
        else:
            for row in range(y, bottom - count + 1):
                self.buffer[row] = self.buffer[row + count]
            fresh = range(bottom - count + 1, bottom + 1)
        for row in fresh:
            self.buffer[row] = self._blank_row()
        self.carriage_return()
        self.dirty.update(range(self.lines))

    def insert_lines(self, count=None, *rest):
        self._move_rows(count, inserting=True)

    def delete_lines(self, count=None, *rest):
        self._move_rows(count, inserting=False)

    def set_margins(self, top=None, bottom=None, *rest):
        # "CSI r" and "CSI 0;0 r" mean the whole screen.
        top = (top or 1) - 1
        bottom = (bottom or self.lines) - 1
        bottom = min(bottom, self.lines - 1)
        if top == 0 and bottom == self.lines - 1:
            self.margins = None
        elif bottom > top:
            self.margins = Margins(top, bottom)
        else:
            return
        self.cursor_position()

    # -- characters ---------------------------------------------------------
    def draw(self, data):
        self._put(data.translate(self.g1_charset if self.charset else self.g0_charset))

    def _put(self, text):
        for char in text:
            width = wcwidth(char)
            if width < 0:
                continue
            if width == 0:
                self._combine(char)
                continue
            if self.cursor.x + width > self.columns:
                if mo.DECAWM in self.mode:
                    self.carriage_return()
                    self.index()
                else:
                    self.cursor.x = self.columns - width
            if mo.IRM in self.mode:
                self.insert_characters(width)
            line = self.buffer[self.cursor.y]
            line[self.cursor.x] = self.cursor.attrs._replace(data=char)
            if width == 2:
                line[self.cursor.x + 1] = self.cursor.attrs._replace(data="")
            self.cursor.x += width
            self._last_char = char
        self.dirty.add(self.cursor.y)

    def _combine(self, char):
        if not unicodedata.combining(char) or self.cursor.x == 0:
            return
        line = self.buffer[self.cursor.y]
        x = self.cursor.x - 1
        if line[x].data == "" and x > 0:
            x -= 1
        line[x] = line[x]._replace(data=unicodedata.normalize("NFC", line[x].data + char))

    def repeat_last(self, count=None, *rest):
        if self._last_char is not None:
            self._put(self._last_char * (count or 1))

    def bell(self, *args):
        self.bells += 1

    # -- colours --------------------------------------------------------------
    def select_graphic_rendition(self, *params, private=False):
        attrs = self.cursor.attrs
        params = list(params) or [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                attrs = Char(" ")
            elif p in (38, 48) and i + 1 < len(params):
                colour, used = self._extended_colour(params[i + 1:])
                i += used
                if colour is not None:
                    attrs = attrs._replace(**{"fg" if p == 38 else "bg": colour})
            elif p in _SGR_FLAGS:
                name, value = _SGR_FLAGS[p]
                attrs = attrs._replace(**{name: value})
            elif 30 <= p <= 37:
                attrs = attrs._replace(fg=p - 30)
            elif 40 <= p <= 47:
                attrs = attrs._replace(bg=p - 40)
            elif 90 <= p <= 97:
                attrs = attrs._replace(fg=p - 90 + 8)
            elif 100 <= p <= 107:
                attrs = attrs._replace(bg=p - 100 + 8)
            elif p == 39:
                attrs = attrs._replace(fg="default")
            elif p == 49:
                attrs = attrs._replace(bg="default")
            i += 1
        self.cursor.attrs = attrs

    @staticmethod
    def _extended_colour(rest):
        """Reads "5;N" or "2;R;G;B"; returns (colour, parameters used)."""
        if rest[0] == 5 and len(rest) >= 2:
            return rest[1], 2
        if rest[0] == 2 and len(rest) >= 4:
            return "#%02x%02x%02x" % tuple(v & 255 for v in rest[1:4]), 4
        return None, len(rest)

    # -- modes: alternate screen, cursor --------------------------------------
    def set_mode(self, *modes, private=False):
        if private and any(m in self.ALT_MODES for m in modes):
            for m in modes:
                if m in self.ALT_MODES:
                    self._enter_alt(m)
            modes = [m for m in modes if m not in self.ALT_MODES]
        super().set_mode(*modes, private=private)

    def reset_mode(self, *modes, private=False):
        if private and any(m in self.ALT_MODES for m in modes):
            for m in modes:
                if m in self.ALT_MODES:
                    self._leave_alt(m)
            modes = [m for m in modes if m not in self.ALT_MODES]
        super().reset_mode(*modes, private=private)

    def _swap_buffers(self):
        self.buffer, self._inactive = self._inactive, self.buffer
        self.alt_active = not self.alt_active
        self.dirty.update(range(self.lines))

    def _enter_alt(self, mode):
        if self.alt_active:
            return
        if mode == 1049:
            self.save_cursor()
        self._swap_buffers()
        if mode == 1049:
            self.buffer = self._new_buffer()

    def _leave_alt(self, mode):
        if not self.alt_active:
            return
        if mode == 1047:
            self.buffer = self._new_buffer()
        self._swap_buffers()
        if mode == 1049:
            self.restore_cursor()

    def restore_cursor(self):
        # DECRC brings back the position and attributes, never the
        # cursor's visibility (pyte's Cursor carries it; xterm does not).
        hidden = self.cursor.hidden
        super().restore_cursor()
        self.cursor.hidden = hidden

    @property
    def cursor_visible(self):
        return mo.DECTCEM in self.mode

    def main_buffer(self):
        return self._inactive if self.alt_active else self.buffer

    # -- title ----------------------------------------------------------------
    def set_title(self, param):
        self.title = param
        self.titles.append(param)

    def window_op(self, *params, private=False):
        # 22 pushes the title on the stack, 23 pops it (xterm).
        if params and params[0] == 22:
            self.title_stack.append((self.title, self.icon_name))
        elif params and params[0] == 23 and self.title_stack:
            self.title, self.icon_name = self.title_stack.pop()
            self.titles.append(self.title)

    def write_process_input(self, data):
        if self.reply is not None:
            self.reply(data.encode("utf-8"))

    reply = None


_SGR_FLAGS = {
    1: ("bold", True), 22: ("bold", False),
    3: ("italics", True), 23: ("italics", False),
    4: ("underscore", True), 24: ("underscore", False),
    7: ("reverse", True), 27: ("reverse", False),
    9: ("strikethrough", True), 29: ("strikethrough", False),
}


class VtStream(pyte.ByteStream):
    """A parser in the manner of xterm's: every sequence is consumed whole,
    including the ones pyte does not know, and a fault in one handler is
    recorded in `errors` instead of stopping the screen."""

    basic = dict(pyte.Stream.basic)
    csi = dict(pyte.Stream.csi, b="repeat_last", S="scroll_up", T="scroll_down",
               t="window_op", s="save_cursor", u="restore_cursor")
    escape = dict(pyte.Stream.escape, E="next_line")
    # C1 controls arriving as characters (UTF-8 encoded U+0080-U+009F).
    c1 = {"\x84": "index", "\x85": "linefeed", "\x8d": "reverse_index"}

    _text = re.compile("[^\x00-\x1f\x7f-\x9f]+")

    def __init__(self, screen):
        self.errors = []
        self.unknown = collections.Counter()
        super().__init__(screen, strict=False)

    def feed(self, data):
        send = self._parser.send
        text = self.utf8_decoder.decode(bytes(data))
        plain = self._taking_plain_text
        offset, length = 0, len(text)
        while offset < length:
            if plain:
                match = self._text.match(text, offset)
                if match:
                    self._call("draw", match.group())
                    offset = match.end()
                    continue
                plain = False
            plain = send(text[offset])
            offset += 1
        self._taking_plain_text = plain

    def _call(self, name, *args, **kwargs):
        handler = getattr(self.listener, name, None)
        if handler is None:
            self.unknown[name] += 1
            return
        try:
            handler(*args, **kwargs)
        except Exception as error:  # one odd sequence must not stop the screen
            self.errors.append("%s%r: %r" % (name, args, error))

    def _parser_fsm(self):
        while True:
            char = yield True
            if char == ESC:
                char = yield
                if char == "[":
                    char = CSI_C1
                elif char == "]":
                    char = OSC_C1
                elif char in "P_^X":
                    yield from self._skip_string()
                    continue
                else:
                    yield from self._escape(char)
                    continue
            if char == CSI_C1:
                yield from self._csi()
            elif char == OSC_C1:
                yield from self._osc()
            elif char == DCS_C1:
                yield from self._skip_string()
            elif char in self.basic:
                self._call(self.basic[char])
            elif char in self.c1:
                self._call(self.c1[char])
                if char == "\x85":
                    self._call("carriage_return")
            elif char >= " " and char not in "\x7f" and not "\x80" <= char <= "\x9f":
                self._call("draw", char)

    def _escape(self, char):
        if char in "()*+":
            code = yield
            if char in "()":
                self._call("define_charset", code, char)
        elif char == "#":
            code = yield
            if code == "8":
                self._call("alignment_display")
        elif char in "% ":
            yield
        elif char in self.escape:
            self._call(self.escape[char])
        else:
            self.unknown["ESC " + char] += 1

    def _csi(self):
        params, prefix, inter = "", "", ""
        while True:
            char = yield
            if char in "\x07\x08\x09\x0a\x0b\x0c\x0d":
                self._call(self.basic.get(char, "linefeed"))
            elif char in (CAN, SUB, ESC):
                return
            elif "0" <= char <= "9" or char in ";:":
                params += char
            elif char in "<=>?":
                prefix += char
            elif " " <= char <= "/":
                inter += char
            elif "@" <= char <= "~":
                break
            else:
                return
        args = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else []
        args = [min(a, 9999) for a in args]
        if inter or prefix not in ("", "?") or char not in self.csi:
            self.unknown["CSI %s%s%s" % (prefix, inter, char)] += 1
        elif prefix == "?":
            self._call(self.csi[char], *args, private=True)
        else:
            self._call(self.csi[char], *args)

    def _osc(self):
        data = ""
        while True:
            char = yield
            if char in (BEL, ST_C1):
                break
            if char == ESC:
                yield
                break
            if char in (CAN, SUB):
                return
            data += char
        code, _, text = data.partition(";")
        if code in ("0", "1"):
            self._call("set_icon_name", text)
        if code in ("0", "2"):
            self._call("set_title", text)

    def _skip_string(self):
        # DCS, APC, PM and SOS strings end with ST.
        while True:
            char = yield
            if char == ST_C1:
                return
            if char == ESC:
                yield
                return


class Emulator:
    """A screen fed with bytes; all positions count from 1."""

    def __init__(self, rows=25, cols=80):
        self.screen = VtScreen(cols, rows)
        self.stream = VtStream(self.screen)
        self._raw = bytearray()
        self.lock = threading.RLock()

    def feed(self, data):
        with self.lock:
            self._raw += data
            self.stream.feed(data)

    @property
    def rows_count(self):
        return self.screen.lines

    @property
    def cols_count(self):
        return self.screen.columns

    def raw(self):
        """Every byte received so far."""
        with self.lock:
            return bytes(self._raw)

    def rows(self):
        """The visible rows as text (a wide character counts once)."""
        with self.lock:
            return list(self.screen.display)

    def row(self, n):
        return self.rows()[n - 1]

    def text(self):
        return "\n".join(self.rows())

    def main_rows(self):
        """The rows of the main (normal) screen, also while the alternate
        screen is shown."""
        with self.lock:
            buffer = self.screen.main_buffer()
            return [self._render(buffer[y]) for y in range(self.screen.lines)]

    def _render(self, line):
        return "".join(line[x].data for x in range(self.screen.columns))

    def cell(self, row, col):
        with self.lock:
            char = self.screen.buffer[row - 1][col - 1]
        fg = pc_colour(char.fg, DEFAULT_FG)
        bg = pc_colour(char.bg, DEFAULT_BG)
        if char.reverse:
            fg, bg = bg, fg
        return Cell(char.data, fg, bg, char.bold, char.reverse)

    def colours(self, row):
        """(fg, bg) as PC colour numbers 0-15 for each cell of the row."""
        return [self.cell(row, col)[1:3] for col in range(1, self.screen.columns + 1)]

    def colour_runs(self, row):
        """The row as runs [(first column, last column, fg, bg)]."""
        runs = []
        for col, colour in enumerate(self.colours(row), start=1):
            if runs and runs[-1][2:] == colour:
                runs[-1] = (runs[-1][0], col) + colour
            else:
                runs.append((col, col) + colour)
        return runs

    def find(self, text):
        """(row, column) of the first place the text shows, or None."""
        for number, line in enumerate(self.rows(), start=1):
            col = line.find(text)
            if col >= 0:
                return number, len(line[:col]) + 1 + _wide_before(line, col)
        return None

    @property
    def cursor(self):
        with self.lock:
            return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    @property
    def cursor_visible(self):
        return self.screen.cursor_visible

    @property
    def alt_screen(self):
        return self.screen.alt_active

    @property
    def title(self):
        return self.screen.title

    @property
    def titles(self):
        """Every title set, in order (OSC 0/2 and pops of the stack)."""
        return list(self.screen.titles)

    @property
    def title_stack(self):
        return [title for title, _ in self.screen.title_stack]

    @property
    def errors(self):
        return list(self.stream.errors)

    @property
    def unknown(self):
        return dict(self.stream.unknown)

    def dump(self):
        """The screen with row numbers, for failure messages."""
        lines = ["%2d|%s|" % (n, line) for n, line in enumerate(self.rows(), start=1)]
        state = "cursor %s visible=%s alt=%s title=%r" % (
            self.cursor, self.cursor_visible, self.alt_screen, self.title)
        return "\n".join(lines + [state])


def _wide_before(line, index):
    return sum(1 for ch in line[:index] if wcwidth(ch) == 2)


def clean_environment(extra=None):
    """A clean environment: UTF-8 locale, xterm-256color, a fixed zone."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.environ.get("HOME", "/tmp"),
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "TERM": "xterm-256color",
        "TZ": "UTC",
    }
    for key, value in os.environ.items():
        if key.startswith(("ASAN_", "UBSAN_", "LSAN_")):
            env[key] = value
    env.update(extra or {})
    return env


class Terminal(Emulator):
    """A program running in a pseudo-terminal of its own."""

    def __init__(self, argv, rows=25, cols=80, env=None, cwd=None, stderr_to_tty=False,
                 title=None):
        super().__init__(rows, cols)
        self.argv = list(argv)
        self._stderr = bytearray()
        if title is not None:  # as if the shell had set it
            self.stream.feed(b"\x1b]2;" + title.encode() + b"\x07")
        self.master, slave = os.openpty()
        _set_size(slave, rows, cols)
        self.initial_modes = termios.tcgetattr(slave)
        self.screen.reply = self.send
        err = subprocess.STDOUT if stderr_to_tty else subprocess.PIPE
        # setsid -c makes the pty the program's controlling terminal, so
        # Ctrl+C, SIGWINCH and the hang-up on close behave as in a real one.
        self.process = subprocess.Popen(
            ["setsid", "-c"] + self.argv, stdin=slave, stdout=slave, stderr=err,
            env=clean_environment(env), cwd=cwd, close_fds=True)
        os.close(slave)
        self._readers = [threading.Thread(target=self._read_tty, daemon=True)]
        if not stderr_to_tty:
            self._readers.append(threading.Thread(target=self._read_stderr, daemon=True))
        for reader in self._readers:
            reader.start()

    @classmethod
    def start(cls, argv, rows=25, cols=80, env=None, cwd=None, stderr_to_tty=False, title=None):
        return cls(argv, rows, cols, env, cwd, stderr_to_tty, title)

    def _read_tty(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.feed(data)

    def _read_stderr(self):
        for chunk in iter(lambda: self.process.stderr.read1(65536), b""):
            with self.lock:
                self._stderr += chunk

    @property
    def stderr(self):
        """What the program wrote to its standard error (a pipe)."""
        with self.lock:
            return bytes(self._stderr)

    def send(self, data):
        """Types bytes (a str is sent as UTF-8)."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        try:
            os.write(self.master, data)
        except OSError:
            pass

    def modes(self):
        """The terminal's termios attributes now (compare with
        initial_modes to see that a program restored them)."""
        return termios.tcgetattr(self.master)

    def resize(self, rows, cols):
        with self.lock:
            self.screen.resize(rows, cols)
        _set_size(self.master, rows, cols)

    def wait_for(self, condition, timeout=5.0):
        """True once the condition holds: a text anywhere on the screen or
        a predicate called with this terminal."""
        if isinstance(condition, str):
            text = condition
            condition = lambda term: any(text in line for line in term.rows())
        deadline = time.monotonic() + timeout
        while True:
            if condition(self):
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.02)

    def expect(self, condition, timeout=5.0, what=None):
        """wait_for, raising AssertionError with the screen on a timeout."""
        if not self.wait_for(condition, timeout):
            raise AssertionError("terminal: no %s within %.1f s\n%s" % (
                what or repr(condition), timeout, self.dump()))

    def wait(self, timeout=10.0):
        """The exit code once the program ended (negative: the signal), or
        None when it still runs after the timeout."""
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        for reader in self._readers:
            reader.join(2.0)
        return code

    @property
    def exit_code(self):
        return self.process.poll()

    @property
    def running(self):
        return self.process.poll() is None

    def signal(self, number=signal.SIGTERM):
        if self.running:
            self.process.send_signal(number)

    def close(self):
        if self.running:
            self.process.kill()
            self.process.wait(5)
        for reader in self._readers:
            reader.join(2.0)
        if self.master is not None:
            os.close(self.master)
            self.master = None
        if self.process.stderr:
            self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _set_size(fd, rows, cols):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def start(argv, rows=25, cols=80, env=None, cwd=None, stderr_to_tty=False, title=None):
    """Starts the program in a new terminal of rows x cols; `title` is the
    terminal's title before the program runs."""
    return Terminal(argv, rows, cols, env, cwd, stderr_to_tty, title)
