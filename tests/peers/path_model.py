#!/usr/bin/env python3
"""A TCP proxy that models the network path to a distant node.

    python3 path_model.py --target http://127.0.0.1:P --rtt-ms 100 [--port 0]

Every connection it accepts is held for two round trips before its first byte
goes on, as the TCP and TLS 1.3 handshakes of a real connection would hold it;
after that every chunk, either way, arrives half a round trip after it was
sent, in order. Bytes pass unchanged, so HTTP keep-alive, HTTP/2 and JSON-RPC
batches reach the target as the client sent them, and a client that keeps its
connections open pays the handshakes once.

Once listening it prints {"url": "http://127.0.0.1:<port>", "control":
<port>} on one line. A connection to the control port gets one JSON line,
{"connections": <n>}, the connections accepted so far, and is closed. It
stops on SIGTERM, or when its standard input closes if that is a pipe.
Standard library only.
"""

import argparse
import asyncio
import json
import os
import signal
import stat
import sys
import urllib.parse

HANDSHAKE_ROUND_TRIPS = 2
READ_SIZE = 64 * 1024


class PathModel:
    def __init__(self, host, port, rtt_s):
        self.host = host
        self.port = port
        self.rtt_s = rtt_s
        self.connections = 0

    async def relay(self, reader, writer, not_before):
        """Copies one direction: each chunk leaves half a round trip after it
        arrived (and after `not_before`), end of stream included."""
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    break
                writer.write(data)
                await writer.drain()

        sender = asyncio.create_task(deliver())
        try:
            while True:
                data = await reader.read(READ_SIZE)
                queue.put_nowait((max(loop.time(), not_before) + self.rtt_s / 2, data))
                if not data:
                    break
            await sender
        except (ConnectionError, OSError):
            sender.cancel()
        finally:
            writer.close()

    async def serve(self, client_reader, client_writer):
        self.connections += 1
        loop = asyncio.get_running_loop()
        handshaken = loop.time() + HANDSHAKE_ROUND_TRIPS * self.rtt_s
        try:
            node_reader, node_writer = await asyncio.open_connection(self.host, self.port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(self.relay(client_reader, node_writer, handshaken),
                             self.relay(node_reader, client_writer, 0.0),
                             return_exceptions=True)

    async def report(self, _reader, writer):
        writer.write(json.dumps({"connections": self.connections}).encode() + b"\n")
        await writer.drain()
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True)
    parser.add_argument("--rtt-ms", type=float, default=100.0)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--exit-with-stdin", action="store_true")
    opts = parser.parse_args()
    target = urllib.parse.urlsplit(opts.target)
    if target.scheme != "http" or not target.hostname or opts.rtt_ms < 0:
        sys.exit("path_model: --target must be http://host:port and --rtt-ms not negative")

    model = PathModel(target.hostname, target.port or 80, opts.rtt_ms / 1000)
    relay = await asyncio.start_server(model.serve, "127.0.0.1", opts.port)
    control = await asyncio.start_server(model.report, "127.0.0.1", 0)
    port = relay.sockets[0].getsockname()[1]
    control_port = control.sockets[0].getsockname()[1]
    print(json.dumps({"url": f"http://127.0.0.1:{port}", "control": control_port}), flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        loop.add_signal_handler(sig, stop.set)
    if opts.exit_with_stdin and stat.S_ISFIFO(os.fstat(0).st_mode):
        loop.add_reader(0, lambda: os.read(0, 4096) or stop.set())
    await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
