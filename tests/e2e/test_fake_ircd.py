"""Checks of the fake IRC server with a raw socket client."""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_ircd import FakeIrcd  # noqa: E402


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def read_lines(self, count):
        while self.buffer.count(b"\r\n") < count:
            data = self.sock.recv(65536)
            if not data:
                break
            self.buffer += data
        *lines, self.buffer = self.buffer.split(b"\r\n", count)
        return lines

    def read_to_end(self):
        chunks = [self.buffer]
        while True:
            data = self.sock.recv(65536)
            if not data:
                return b"".join(chunks)
            chunks.append(data)


class FakeIrcdTest(unittest.TestCase):
    def server(self, **options):
        server = FakeIrcd(**options)
        server.start()
        self.addCleanup(server.stop)
        client = Client(server.port)
        self.addCleanup(client.sock.close)
        self.assertTrue(server.wait_connected())
        return server, client

    def test_behaves_like_a_server_for_registration_names_and_quit(self):
        server, client = self.server(behave=True, echo_join=True, names=["kim", "bob"])
        client.send(b"PASS \r\nNICK kim\r\nUSER kim host server :Kim K\r\n")
        welcome = client.read_lines(7)
        self.assertEqual([line.split(b" ")[1] for line in welcome],
                         [b"001", b"002", b"003", b"004", b"375", b"372", b"376"])
        self.assertEqual(server.texts(), ["PASS ", "NICK kim", "USER kim host server :Kim K"])
        client.send(b"JOIN #vimo\r\nNAMES #vimo\r\nPING :tok\r\n")
        self.assertEqual(client.read_lines(4), [
            b":kim!kim@peer.test JOIN :#vimo",
            b":irc.test 353 kim = #vimo :kim bob",
            b":irc.test 366 kim #vimo :End of NAMES list",
            b":irc.test PONG irc.test :tok"])
        self.assertTrue(server.sent().startswith(b"".join(line + b"\r\n" for line in welcome)))
        client.send(b"PART #vimo :bye\r\nQUIT\r\n")
        rest = client.read_to_end()
        self.assertEqual(rest, b":kim!kim@peer.test PART #vimo :bye\r\n"
                               b"ERROR :Closing Link: kim (Quit)\r\n")

    def test_records_lines_with_their_framing_and_times(self):
        server, client = self.server(echo_join=True, join_colon=False)
        client.send(b"JOIN #a\r\nPRIVMSG #a :h")
        time.sleep(0.05)
        client.send("é\nNICK x\r\n".encode())
        self.assertIsNotNone(server.wait_for(r"^NICK x$"))
        lines = server.lines()
        self.assertEqual([(line.text, line.crlf) for line in lines],
                         [("JOIN #a", True), ("PRIVMSG #a :hé", False), ("NICK x", True)])
        self.assertLessEqual(lines[0].time, lines[1].time)
        self.assertEqual(client.read_lines(1), [b":kim!kim@peer.test JOIN #a"])
        self.assertEqual(server.raw(), "JOIN #a\r\nPRIVMSG #a :hé\nNICK x\r\n".encode())

    def test_wait_for_times_out_and_expect_names_the_lines(self):
        server, client = self.server()
        client.send(b"NICK kim\r\n")
        start = time.monotonic()
        self.assertIsNone(server.wait_for("^USER", timeout=0.2))
        self.assertGreaterEqual(time.monotonic() - start, 0.2)
        self.assertIsNone(server.wait_for("^NICK", timeout=0.1, start=server.mark()))
        with self.assertRaisesRegex(AssertionError, "NICK kim"):
            server.expect("^USER", timeout=0.1)

    def test_sends_slowly_huge_and_random_lines(self):
        server, client = self.server()
        start = time.monotonic()
        server.send_slowly(b"PING :x\r\n", pause=0.02)
        self.assertGreaterEqual(time.monotonic() - start, 0.18)
        self.assertEqual(client.read_lines(1), [b"PING :x"])
        reader = Client.read_to_end
        server.send_huge(100_000)
        server.send_random_lines(50, seed=7)
        server.close()
        data = reader(client)
        self.assertEqual(len(data.split(b"\r\n")[0]), len(b":bob!bob@peer.test PRIVMSG #vimo :") + 100_000)
        self.assertEqual(data.count(b"\n"), 51)

    def test_close_is_end_of_file_and_reset_is_an_error(self):
        server, client = self.server()
        server.close()
        self.assertEqual(client.sock.recv(10), b"")
        self.assertFalse(server.send("PING :late"))
        second = Client(server.port)
        self.addCleanup(second.sock.close)
        self.assertTrue(server.wait_connected())
        time.sleep(0.05)
        self.assertEqual(server.connections, 2)
        server.reset()
        with self.assertRaises(ConnectionResetError):
            second.sock.recv(10)

    def test_stop_reading_backs_the_client_up_until_resumed(self):
        server, client = self.server()
        server.stop_reading()
        client.sock.setblocking(False)
        sent = 0
        try:
            for _ in range(10_000):
                sent += client.sock.send(b"PRIVMSG #a :" + b"y" * 1000 + b"\r\n")
        except BlockingIOError:
            pass
        self.assertLess(sent, 10_000 * 1014)
        self.assertEqual(server.lines(), [])
        server.resume_reading()
        self.assertIsNotNone(server.wait_for("y$", timeout=5))
        deadline = time.monotonic() + 5
        while len(server.raw()) < sent and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(len(server.raw()), sent)

    def test_flood_limit_cuts_off_a_client_that_sends_too_fast(self):
        server, client = self.server(flood_limit=(5, 1, 10))
        for n in range(5):  # the burst, then one line a second
            client.send(b"PRIVMSG #a :%d\r\n" % n)
        for n in range(5, 8):
            time.sleep(1.0)
            client.send(b"PRIVMSG #a :%d\r\n" % n)
        self.assertIsNotNone(server.wait_for("^PRIVMSG #a :7$"))
        self.assertFalse(server.flooded)
        flooder = Client(server.port)  # a new connection has its whole burst
        self.addCleanup(flooder.sock.close)
        flooder.send(b"".join(b"PRIVMSG #a :x%d\r\n" % n for n in range(20)))
        self.assertEqual(flooder.read_to_end(), b"ERROR :Closing Link: kim (Excess Flood)\r\n")
        self.assertTrue(server.flooded)
        self.assertEqual(server.texts()[-1], "PRIVMSG #a :x15", "cut off at the 16th line at once")

    def test_client_close_is_noticed_and_stop_joins_every_thread(self):
        server, client = self.server()
        client.sock.close()
        self.assertTrue(server.wait_client_closed(2))
        server.stop()
        self.assertFalse(any(thread.is_alive() for thread in server._threads))


if __name__ == "__main__":
    unittest.main()
