"""The terminal emulator of the benchmark, in a process of its own.

The benchmark reads the client's pseudo-terminal as fast as the client
writes and passes every chunk here with the time it was read.  This
process renders the chunks with the end-to-end tests' pyte terminal
(tests/e2e/vt.py), in order and in full, at the lowest priority, so that
rendering neither holds the client back (a full pty blocks its writes) nor
takes a core from it during a flood.  Because each chunk keeps its read
time, "when did the screen first show X" is answered with the time the
terminal had the bytes, however far behind the rendering runs.

Frames on standard input (integers little-endian):
  D <f64 read time> <u32 n> <n bytes>   bytes from the pty
  W <u32 n> <n bytes of UTF-8>          watch for this text on the screen
  Q <u32 id>                            answer once everything before is rendered
Each answer is one JSON line on standard output:
  {"id": id, "rows": [...], "seen": {text: read time}, "fed": bytes, "errors": n}

Run on /usr/bin/python3.
"""

import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import vt  # noqa: E402


def read_exactly(stream, count):
    data = stream.read(count)
    if len(data) < count:
        raise EOFError
    return data


def main():
    rows, cols = int(sys.argv[1]), int(sys.argv[2])
    os.nice(19)
    screen = vt.Emulator(rows, cols)
    source, answers = sys.stdin.buffer, sys.stdout
    watched, seen, fed = [], {}, 0
    while True:
        try:
            kind = read_exactly(source, 1)
            if kind == b"D":
                when, size = struct.unpack("<dI", read_exactly(source, 12))
                data = read_exactly(source, size)
                screen.feed(data)
                fed += size
                if watched:
                    shown = "\n".join(screen.rows())
                    for text in [t for t in watched if t in shown]:
                        seen[text] = when
                        watched.remove(text)
            elif kind == b"W":
                (size,) = struct.unpack("<I", read_exactly(source, 4))
                watched.append(read_exactly(source, size).decode("utf-8"))
            elif kind == b"Q":
                (ident,) = struct.unpack("<I", read_exactly(source, 4))
                answers.write(json.dumps({"id": ident, "rows": screen.rows(), "seen": seen,
                                          "fed": fed, "errors": len(screen.errors)}) + "\n")
                answers.flush()
        except EOFError:
            return


if __name__ == "__main__":
    main()
