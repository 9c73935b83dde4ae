#!/usr/bin/env python3
"""A JSON-RPC node that answers in the shapes real nodes rarely or never produce.

The request path picks the behaviour, so one server serves every case. It
listens on 127.0.0.1 with ports the system picks: plain HTTP, and HTTPS with a
self-signed certificate that no public root vouches for. Once both listen it
prints {"url": ..., "tls_url": ...} on one stdout line. It runs until SIGTERM,
or until its standard input reaches end of file when that is a pipe, so a test
process that dies takes the server with it.
"""

import gzip
import json
import os
import re
import signal
import ssl
import stat
import struct
import sys
import threading
import time
import urllib.error
import urllib.request
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

MIB = 1 << 20
HERE = os.path.dirname(os.path.abspath(__file__))
FOREVER = threading.Event()  # never set: handlers that wait on it hang until exit


def rpc(**members):
    return json.dumps({"jsonrpc": "2.0", "id": 1, **members}, separators=(",", ":")).encode()


def padded(size, **members):
    """A reply with the given members and a "pad" member making it `size` bytes."""
    body = rpc(**members, pad="")
    return body[:-2] + b"a" * (size - len(body)) + body[-2:]


OVERSIZED = padded(17 * MIB, result="too big to read")
GZIP_BOMB = gzip.compress(OVERSIZED, compresslevel=9)
DEEP = b'{"jsonrpc":"2.0","id":1,"result":' + b"[" * 100000 + b"]" * 100000 + b"}"
JSON = "application/json"

# A 1 GiB reply, made of one reused piece as it is sent: the server never holds
# more than a mebibyte of it.
GIB = 1 << 30
GIB_HEAD = b'{"jsonrpc":"2.0","id":1,"result":"'
GIB_TAIL = b'"}'
FILLER = b"a" * MIB


def deflate_block(data):
    """Raw deflate of `data` ending in a full flush: byte-aligned, not final and
    referring to nothing before it, so such blocks can follow one another."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush(zlib.Z_FULL_FLUSH)


FILLER_DEFLATED = deflate_block(FILLER)

# Dripped replies: the head at once, then one byte every DRIP_SECONDS.
DRIP_SECONDS = 2.5
DRIP_DONE = rpc(result="0x1")  # its last 10 bytes take 25 s
DRIP_TAIL_BYTES = 10
# A JSON-RPC error whose message is markup, for pages that must show it as text.
MARKUP_MESSAGE = '<img src=x onerror="window.__pwned=1">node <b>down</b>'

# path -> (status, body, content type)
FIXED = {
    "/null-result": (200, rpc(result=None), JSON),
    "/id-7": (200, json.dumps({"jsonrpc": "2.0", "id": 7, "result": "seven"}).encode(), JSON),
    "/error-and-result": (
        200,
        rpc(error={"code": -32000, "message": "node says no"}, result=1),
        JSON,
    ),
    "/error-null": (200, rpc(error=None), JSON),
    "/error-string": (200, rpc(error="plain text"), JSON),
    "/error-empty-message": (200, rpc(error={"code": -32000, "message": ""}), JSON),
    "/error-no-message": (200, rpc(error={"code": -32601}), JSON),
    "/http-429-text": (429, b"Too Many Requests", "text/plain"),
    "/http-500-rpc-error": (
        500,
        rpc(error={"code": -32603, "message": "internal failure"}),
        JSON,
    ),
    "/http-500-html": (500, b"<html><body>Internal Server Error</body></html>", "text/html"),
    "/http-503-huge": (
        503,
        padded(11 * MIB, error={"code": -32005, "message": "node is busy"}),
        JSON,
    ),
    "/html-200": (200, b"<html><body>It works</body></html>", "text/html"),
    "/not-object": (200, b"[1,2]", JSON),
    "/no-result-no-error": (200, rpc(), JSON),
    "/deep": (200, DEEP, JSON),
    # The largest reply read: exactly 16 MiB, of which "result" is 3 bytes.
    "/at-cap": (200, padded(16 * MIB, result="0x1"), JSON),
    "/error-markup": (200, rpc(error={"code": -32000, "message": MARKUP_MESSAGE}), JSON),
}

# A mainnet node that takes any transaction and answers sendTransaction with
# the value given here instead of the transaction's signature.
SOLANA_SEND_ANSWERS = {
    "/solana-other-signature": "abc",
    "/solana-empty-signature": "",
    "/solana-null-signature": None,
}
# A cluster that has seen every signature asked about at one commitment level,
# in slot 7: /solana-status-confirmed, /solana-status-finalized. LiteSVM only
# ever reports "finalized".
SOLANA_STATUS_LEVELS = {"/solana-status-confirmed": "confirmed",
                        "/solana-status-finalized": "finalized"}
SOLANA_MAINNET_GENESIS = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d"
SOLANA_BLOCKHASH = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG"

# Fee replies a local EVM node never gives: path -> {method: (status, reply
# members)}; methods not listed get "method not found".
ONE_GWEI_BLOCK = {"number": "0x1", "baseFeePerGas": "0x3b9aca00"}
BY_METHOD = {
    "/fees-no-tip": {"eth_getBlockByNumber": (200, {"result": ONE_GWEI_BLOCK})},
    "/fees-bad-tip": {
        "eth_getBlockByNumber": (200, {"result": ONE_GWEI_BLOCK}),
        "eth_maxPriorityFeePerGas": (200, {"result": "0xzz"}),
    },
    "/fees-tip-http-503": {
        "eth_getBlockByNumber": (200, {"result": ONE_GWEI_BLOCK}),
        "eth_maxPriorityFeePerGas": (503, {"error": {"code": -32005, "message": "node is busy"}}),
    },
    "/fees-max-base": {
        "eth_getBlockByNumber": (200, {"result": {"baseFeePerGas": "0x" + "f" * 32}}),
        "eth_maxPriorityFeePerGas": (200, {"result": "0x1"}),
    },
    "/fees-legacy-no-price": {"eth_getBlockByNumber": (200, {"result": {"number": "0x1"}})},
}
METHOD_NOT_FOUND = (200, {"error": {"code": -32601, "message": "Method not found"}})

# An EVM node on chain 1 on which a plain transfer from any account can be
# prepared. /evm-answers?<method>=<result>&... replaces the result of the
# methods named, e.g. a nonce beyond 2^128; "drip" as the result drips that
# reply instead.
EVM_ANSWERS = {
    "eth_chainId": "0x1",
    "eth_getCode": "0x",
    "eth_getBalance": "0xde0b6b3a7640000",  # 1 ether
    "eth_getTransactionCount": "0x0",
    "eth_estimateGas": "0x5208",
    "eth_getBlockByNumber": ONE_GWEI_BLOCK,
    "eth_maxPriorityFeePerGas": "0x3b9aca00",
    "eth_gasPrice": "0x3b9aca00",
}

# A real node with one method broken: /fail-one?port=<p>&method=<m>&message=<text>
# answers <m> with a JSON-RPC error carrying <text> and forwards every other
# request to the node listening on 127.0.0.1:<p>, relaying its reply. In a
# batch, the calls of <m> get the error and the rest go on as a batch.
# /answer-one?port=<p>&method=<m>&result=<json> answers <m> with that result
# instead, in a shape the real node never gives.
FORWARD_TIMEOUT_S = 60

# In front of a real node: /gateway-502?port=<p>&method=<m> passes a request
# for <m> on to the node but answers HTTP 502 with a JSON-RPC error, as a
# gateway whose upstream answered too late; /twice?port=<p>&method=<m> passes
# a request for <m> on twice and relays the second answer, as a client that
# sent it again after its connection died. Other requests are forwarded.
GATEWAY_TIMEOUT = {"code": -32000, "message": "upstream request timeout"}

# A node that answers every call alone with {"method", "params", "alone": true}
# and answers batches in the shape /batch?shape=<shape> names, its answers
# carrying "alone": false:
#   reversed    every answer, last call first
#   missing     no answer for the call with id 2
#   repeated    the answer for id 2 twice
#   extra       every answer, plus one for id 99, one with id "1", a bare number
#   errors      a JSON-RPC error for id 1, an answer without result for id 2
#   refused     one error object instead of an array
#   no-ids      every answer with its id as a string
#   http-413    status 413 with a JSON-RPC error

# /together?n=<n>: each request waits until <n> requests are in, then all
# answer "together"; one that waits TOGETHER_WAIT_S in vain answers "apart".
# So a client's requests answer "together" only when it makes them side by side.
TOGETHER_WAIT_S = 10
together_lock = threading.Lock()
together_barriers = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # headers and body go out as separate writes

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        path = self.path
        try:
            if path in FIXED:
                self.reply(*FIXED[path])
            elif path in BY_METHOD:
                self.by_method(BY_METHOD[path], body)
            elif path == "/ok-result":
                self.echo(body)
            elif path.startswith("/evm-answers"):
                self.evm_answers(body)
            elif path.startswith("/fail-one?") or path.startswith("/answer-one?"):
                self.fail_one(body)
            elif path.startswith("/gateway-502?") or path.startswith("/twice?"):
                self.in_front(body)
            elif path.startswith("/batch?"):
                self.batch(body)
            elif m := re.fullmatch(r"/together\?n=(\d+)", path):
                self.together(int(m.group(1)))
            elif path == "/gib":
                self.gib()
            elif path == "/gib-gzip":
                self.gib_gzip()
            elif path == "/drip-forever":
                self.drip(b"", forever=True)
            elif path == "/drip-25s":
                self.drip(DRIP_DONE)
            elif path in SOLANA_SEND_ANSWERS:
                self.solana(body, SOLANA_SEND_ANSWERS[path])
            elif path in SOLANA_STATUS_LEVELS:
                self.solana(body, None, SOLANA_STATUS_LEVELS[path])
            elif m := re.fullmatch(r"/redirect-(\d+)", path):
                left = int(m.group(1))
                self.redirect("/ok-result" if left <= 1 else f"/redirect-{left - 1}")
            elif m := re.fullmatch(r"/redirect-to-http\?port=(\d+)", path):
                self.redirect(f"http://127.0.0.1:{m.group(1)}/ok-result")
            elif path == "/redirect-to-ftp":
                # libcurl follows ftp: by default; we must not.
                self.redirect("ftp://127.0.0.1:1/reply")
            elif path == "/gzip":
                self.reply(200, gzip.compress(rpc(result="compressed reply")), JSON, gzipped=True)
            elif path == "/gzip-bomb":
                self.reply(200, GZIP_BOMB, JSON, gzipped=True)
            elif path == "/oversized":
                self.stream(200, OVERSIZED)
            elif path == "/cut-short":
                self.partial(200)
                self.close_connection = True
            elif path == "/never-ends":
                self.partial(200)
                FOREVER.wait()
            elif path == "/http-502-never-ends":
                self.partial(502)
                FOREVER.wait()
            elif path == "/no-answer":
                FOREVER.wait()
            else:
                self.reply(404, b"no such behaviour", "text/plain")
        except (BrokenPipeError, ConnectionResetError):
            # The client gave up reading, which is what several cases expect.
            self.close_connection = True

    def by_method(self, replies, body):
        try:
            method = json.loads(body).get("method")
        except (ValueError, AttributeError):
            method = None
        status, members = replies.get(method, METHOD_NOT_FOUND)
        self.reply(status, rpc(**members), JSON)

    def evm_answers(self, body):
        answers = dict(EVM_ANSWERS)
        for method, text in parse_qsl(urlsplit(self.path).query, keep_blank_values=True):
            try:
                answers[method] = json.loads(text)  # a block object, null, ...
            except ValueError:
                answers[method] = text  # a bare hex quantity
        try:
            method = json.loads(body).get("method")
        except (ValueError, AttributeError):
            method = None
        if method not in answers:
            status, members = METHOD_NOT_FOUND
            self.reply(status, rpc(**members), JSON)
        elif answers[method] == "drip":
            self.drip(b"", forever=True)
        else:
            self.reply(200, rpc(result=answers[method]), JSON)

    def fail_one(self, body):
        query = dict(parse_qsl(urlsplit(self.path).query, keep_blank_values=True))
        if "result" in query:
            answer = {"result": json.loads(query["result"])}
        else:
            answer = {"error": {"code": -32000, "message": query.get("message", "")}}
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        if isinstance(request, list) and request:
            failed = [c for c in request if isinstance(c, dict) and c.get("method") == query.get("method")]
            rest = [c for c in request if c not in failed]
            answers = [{"jsonrpc": "2.0", "id": c.get("id"), **answer} for c in failed]
            if rest:
                status, reply = self.forward(query["port"], json.dumps(rest).encode())
                if status != 200:
                    self.reply(status, reply, JSON)
                    return
                answers = json.loads(reply) + answers
            self.reply(200, json.dumps(answers).encode(), JSON)
            return
        if isinstance(request, dict) and request.get("method") == query.get("method"):
            self.reply(200, rpc(**answer), JSON)
            return
        self.reply(*self.forward(query["port"], body), JSON)

    def in_front(self, body):
        query = dict(parse_qsl(urlsplit(self.path).query, keep_blank_values=True))
        try:
            request = json.loads(body)
        except ValueError:
            request = None
        chosen = isinstance(request, dict) and request.get("method") == query.get("method")
        status, reply = self.forward(query["port"], body)
        if chosen and self.path.startswith("/gateway-502?"):
            self.reply(502, rpc(error=GATEWAY_TIMEOUT), JSON)
            return
        if chosen:
            status, reply = self.forward(query["port"], body)
        self.reply(status, reply, JSON)

    @staticmethod
    def forward(port, body):
        request = urllib.request.Request(
            f"http://127.0.0.1:{int(port)}/",
            data=body,
            headers={"Content-Type": JSON},
            method="POST",
        )
        try:
            with urllib.request.urlopen(request, timeout=FORWARD_TIMEOUT_S) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def together(self, n):
        with together_lock:
            barrier = together_barriers.get(n)
            if barrier is None or barrier.broken:
                barrier = together_barriers[n] = threading.Barrier(n)
        try:
            barrier.wait(TOGETHER_WAIT_S)
            result = "together"
        except threading.BrokenBarrierError:
            result = "apart"
        self.reply(200, rpc(result=result), JSON)

    def batch(self, body):
        shape = dict(parse_qsl(urlsplit(self.path).query)).get("shape")
        request = json.loads(body)

        def answer(call, alone):
            result = {"method": call["method"], "params": call["params"], "alone": alone}
            return {"jsonrpc": "2.0", "id": call["id"], "result": result}

        if not isinstance(request, list):
            self.reply(200, json.dumps(answer(request, True)).encode(), JSON)
            return
        answers = [answer(call, False) for call in request]
        if shape == "reversed":
            answers.reverse()
        elif shape == "missing":
            answers = [a for a in answers if a["id"] != 2]
        elif shape == "repeated":
            answers += [a for a in answers if a["id"] == 2]
        elif shape == "extra":
            answers = [{"jsonrpc": "2.0", "id": 99, "result": "stray"},
                       {"jsonrpc": "2.0", "id": "1", "result": "stray"}, 7, *answers]
        elif shape == "errors":
            answers[0] = {"jsonrpc": "2.0", "id": 1, "error": {"code": -32000, "message": "no"}}
            answers[1] = {"jsonrpc": "2.0", "id": 2}
        elif shape == "refused":
            self.reply(200, rpc(error={"code": -32600, "message": "batches not served"}), JSON)
            return
        elif shape == "no-ids":
            for a in answers:
                a["id"] = str(a["id"])
        elif shape == "http-413":
            self.reply(413, rpc(error={"code": -32600, "message": "batch too large"}), JSON)
            return
        self.reply(200, json.dumps(answers).encode(), JSON)

    def gib(self):
        """1 GiB of valid JSON with its length announced, streamed piece by piece."""
        self.head(200, GIB)
        self.wfile.write(GIB_HEAD)
        left = GIB - len(GIB_HEAD) - len(GIB_TAIL)
        while left > 0:
            piece = FILLER[: min(left, len(FILLER))]
            self.wfile.write(piece)
            left -= len(piece)
        self.wfile.write(GIB_TAIL)

    def gib_gzip(self):
        """The same 1 GiB gzip-encoded, in chunks: about 1 MB on the wire, so only
        the decoded size can stop a client. Each mebibyte is the same deflate
        block ended by a full flush, compressed once at start-up."""
        self.send_response(200)
        self.send_header("Content-Type", JSON)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def chunk(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

        chunk(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + deflate_block(GIB_HEAD))
        crc = zlib.crc32(GIB_HEAD)
        left = GIB - len(GIB_HEAD) - len(GIB_TAIL)
        while left > 0:
            piece = FILLER[: min(left, len(FILLER))]
            chunk(FILLER_DEFLATED if len(piece) == len(FILLER) else deflate_block(piece))
            crc = zlib.crc32(piece, crc)
            left -= len(piece)
        end = zlib.compressobj(9, zlib.DEFLATED, -15)
        crc = zlib.crc32(GIB_TAIL, crc)
        chunk(end.compress(GIB_TAIL) + end.flush() + struct.pack("<II", crc, GIB % (1 << 32)))
        self.wfile.write(b"0\r\n\r\n")

    def drip(self, body, forever=False):
        """Sends `body` but its last DRIP_TAIL_BYTES one every DRIP_SECONDS; with
        `forever`, announces 1 GiB and drips spaces until the client hangs up."""
        self.head(200, GIB if forever else len(body))
        at = len(body) - DRIP_TAIL_BYTES if not forever else 0
        self.wfile.write(body[:at])
        self.wfile.flush()
        while forever or at < len(body):
            time.sleep(DRIP_SECONDS)
            self.wfile.write(b" " if forever else body[at : at + 1])
            self.wfile.flush()
            at += 1

    def echo(self, body):
        """Returns exactly what arrived, so a test can check the bytes sent, and
        the client's port, so it can tell a kept connection from a new one."""
        self.reply(
            200,
            rpc(
                result={
                    "method": self.command,
                    "path": self.path,
                    "headers": [[k.lower(), v] for k, v in self.headers.items()],
                    "body": body.decode("utf-8", "replace"),
                    "client_port": self.client_address[1],
                }
            ),
            JSON,
        )

    def solana(self, body, send_answer, status_level=None):
        try:
            method = json.loads(body).get("method")
        except (ValueError, AttributeError):
            method = None
        if method == "getGenesisHash":
            reply = rpc(result=SOLANA_MAINNET_GENESIS)
        elif method == "getLatestBlockhash":
            value = {"blockhash": SOLANA_BLOCKHASH, "lastValidBlockHeight": 151}
            reply = rpc(result={"context": {"slot": 1}, "value": value})
        elif method == "sendTransaction":
            reply = rpc(result=send_answer)
        elif method == "getSignatureStatuses" and status_level:
            status = {"slot": 7, "confirmations": None, "err": None, "status": {"Ok": None},
                      "confirmationStatus": status_level}
            reply = rpc(result={"context": {"slot": 9}, "value": [status]})
        elif method == "isBlockhashValid" and status_level:
            reply = rpc(result={"context": {"slot": 9}, "value": True})
        else:
            reply = rpc(error={"code": -32601, "message": "Method not found"})
        self.reply(200, reply, JSON)

    def head(self, status, length, content_type=JSON, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()

    def reply(self, status, body, content_type, gzipped=False):
        extra = [("Content-Encoding", "gzip")] if gzipped else []
        self.head(status, len(body), content_type, extra)
        self.wfile.write(body)

    def redirect(self, location):
        # A body on the redirect too: a client that mixed it into the final
        # reply would no longer read valid JSON.
        body = b"moved"
        self.head(307, len(body), "text/plain", [("Location", location)])
        self.wfile.write(body)

    def stream(self, status, body):
        self.head(status, len(body))
        for at in range(0, len(body), 64 * 1024):
            self.wfile.write(body[at : at + 64 * 1024])

    def partial(self, status):
        self.head(status, 1000)
        self.wfile.write(b'{"jsonrpc":"2.0","id":1,"result":')
        self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64  # many clients connect at once

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the test cases


class TlsServer(Server):
    def __init__(self, *args):
        super().__init__(*args)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(
            os.path.join(HERE, "self_signed_cert.pem"), os.path.join(HERE, "self_signed_key.pem")
        )

    def get_request(self):
        sock, address = super().get_request()
        # The handshake happens in the handler thread, not the accept loop.
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address



def exit_when_stdin_closes():
    if stat.S_ISFIFO(os.fstat(0).st_mode):
        while os.read(0, 4096):
            pass
        os._exit(0)


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    plain = Server(("127.0.0.1", 0), Handler)
    tls = TlsServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=tls.serve_forever, daemon=True).start()
    threading.Thread(target=exit_when_stdin_closes, daemon=True).start()
    port, tls_port = plain.server_address[1], tls.server_address[1]
    ready = {"url": f"http://127.0.0.1:{port}", "tls_url": f"https://127.0.0.1:{tls_port}"}
    print(json.dumps(ready), flush=True)
    plain.serve_forever()


if __name__ == "__main__":
    main()
