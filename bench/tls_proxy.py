"""A TLS front for the benchmark's fake server.

Listens on 127.0.0.1 with a certificate, takes each client's TLS
connection and relays the plain bytes both ways to the fake server's port,
so that the same fake server serves a client over TLS.  Each direction
passes on what it reads and waits until the other side has taken it
before it reads more, so a client or server that stops reading holds the
other back as a direct connection would.  asyncio on OpenSSL (the ssl
module of /usr/bin/python3), in a thread of its own.
"""

import asyncio
import ssl
import threading

CHUNK = 65536


class TlsProxy:
    def __init__(self, backend_port, certfile, keyfile):
        self.backend_port = backend_port
        self.certfile, self.keyfile = certfile, keyfile
        self.port = None
        self._loop = None
        self._stopping = None
        self._relays = set()
        self._thread = None

    def start(self):
        """Starts listening; returns the port."""
        ready = threading.Event()
        failure = []
        self._thread = threading.Thread(target=self._run, args=(ready, failure), daemon=True)
        self._thread.start()
        ready.wait(10)
        if failure:
            raise failure[0]
        if self.port is None:
            raise RuntimeError("the TLS proxy did not start")
        return self.port

    def stop(self):
        """Closes the listener and every relayed connection."""
        if self._loop is not None and self._thread.is_alive():
            self._loop.call_soon_threadsafe(self._stopping.set)
        if self._thread is not None:
            self._thread.join(5)

    def _run(self, ready, failure):
        try:
            asyncio.run(self._serve(ready))
        except Exception as error:  # noqa: BLE001 - handed to start()
            failure.append(error)
            ready.set()

    async def _serve(self, ready):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.certfile, self.keyfile)
        self._loop = asyncio.get_running_loop()
        self._stopping = asyncio.Event()
        server = await asyncio.start_server(self._relay, "127.0.0.1", 0, ssl=context)
        self.port = server.sockets[0].getsockname()[1]
        ready.set()
        async with server:
            await self._stopping.wait()
            server.close()
            for relay in list(self._relays):
                relay.cancel()
            await asyncio.gather(*self._relays, return_exceptions=True)

    async def _relay(self, client_in, client_out):
        relay = asyncio.current_task()
        self._relays.add(relay)
        server_out = None
        try:
            server_in, server_out = await asyncio.open_connection("127.0.0.1",
                                                                  self.backend_port)
            pumps = [asyncio.create_task(self._pump(client_in, server_out)),
                     asyncio.create_task(self._pump(server_in, client_out))]
            try:
                # One side closing ends the connection.
                await asyncio.wait(pumps, return_when=asyncio.FIRST_COMPLETED)
            finally:
                for pump in pumps:
                    pump.cancel()
                await asyncio.gather(*pumps, return_exceptions=True)
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            for writer in (client_out, server_out):
                if writer is not None:
                    writer.close()
            self._relays.discard(relay)

    @staticmethod
    async def _pump(reader, writer):
        try:
            while True:
                data = await reader.read(CHUNK)
                if not data:
                    return
                writer.write(data)
                await writer.drain()
        except (OSError, ConnectionError):
            return
