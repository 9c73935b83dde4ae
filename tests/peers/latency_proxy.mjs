#!/usr/bin/env node
// An HTTP proxy that holds every request for a fixed delay, then forwards it
// unchanged to one target and relays the answer, so a benchmark can measure
// client behaviour against a node that is some milliseconds away.
//
//   node latency_proxy.mjs --target URL [--delay-ms 50] [--port P] [--drop-answer-of METHOD]
//
// --delay-only METHOD[,METHOD…]: hold only JSON-RPC requests for these
// methods (a batch when any of its calls is one); every other request is
// forwarded at once.
// --drop-answer-of: a JSON-RPC request for METHOD (or a batch holding one) is
// forwarded and takes effect on the target, but its answer is dropped and the
// connection cut, as when a network fails after the request went out.
//
// --port 0 (the default) lets the system pick a port. Prints one JSON line
// {"url":"http://127.0.0.1:P"} on stdout once it listens. Requests are
// delayed independently (concurrent requests overlap). SIGTERM or SIGINT
// closes it.
import http from "node:http";
import https from "node:https";
import { parseArgs } from "node:util";

const { values: opts } = parseArgs({
  options: {
    target: { type: "string" },
    "delay-ms": { type: "string", default: "50" },
    port: { type: "string", default: "0" },
    "exit-with-stdin": { type: "boolean", default: false },
    "drop-answer-of": { type: "string" },
    "delay-only": { type: "string" },
  },
});
const delay = Number(opts["delay-ms"]);
const port = Number(opts.port);
let target;
try {
  target = new URL(opts.target);
} catch {
  process.stderr.write("latency_proxy: --target must be an http(s) URL\n");
  process.exit(2);
}
if (!Number.isFinite(delay) || delay < 0 || !Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write("latency_proxy: bad --delay-ms or --port\n");
  process.exit(2);
}
const client = target.protocol === "https:" ? https : http;
const agent = new client.Agent({ keepAlive: true });
const HOP_BY_HOP = new Set(["connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "host", "te", "trailer"]);

// The methods of a request, or of every call in a batch.
function methodsOf(body) {
  try {
    const request = JSON.parse(body.toString("utf8"));
    return (Array.isArray(request) ? request : [request]).map((r) => r?.method);
  } catch {
    return [];
  }
}

function forward(req, res, body) {
  const headers = {};
  for (const [k, v] of Object.entries(req.headers)) if (!HOP_BY_HOP.has(k)) headers[k] = v;
  headers["content-length"] = String(body.length);
  const path = target.pathname.replace(/\/$/, "") + (req.url === "/" && target.pathname !== "/" ? "" : req.url);
  const upstream = client.request(
    { protocol: target.protocol, hostname: target.hostname, port: target.port, method: req.method, path: path || "/", headers, agent },
    (answer) => {
      if (opts["drop-answer-of"] && methodsOf(body).includes(opts["drop-answer-of"])) {
        answer.resume();
        answer.on("end", () => res.destroy());
        return;
      }
      const out = {};
      for (const [k, v] of Object.entries(answer.headers)) if (!HOP_BY_HOP.has(k)) out[k] = v;
      res.writeHead(answer.statusCode, out);
      answer.pipe(res);
    },
  );
  upstream.on("error", (e) => {
    if (!res.headersSent) res.writeHead(502, { "content-type": "text/plain" });
    res.end(`latency_proxy: ${e.message}\n`);
  });
  upstream.end(body);
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    const body = Buffer.concat(chunks);
    const delayed = opts["delay-only"]?.split(",");
    const held = !delayed || methodsOf(body).some((m) => delayed.includes(m));
    setTimeout(() => forward(req, res, body), held ? delay : 0);
  });
});

function shutdown() {
  server.close(() => process.exit(0));
  server.closeAllConnections();
  agent.destroy();
  setTimeout(() => process.exit(0), 2000).unref();
}
process.on("SIGTERM", shutdown);
process.on("SIGINT", shutdown);
process.on("SIGHUP", shutdown);
// --exit-with-stdin: also close when standard input closes (the test process
// holding the other end died), so no peer outlives a killed test run.
if (opts["exit-with-stdin"]) {
  process.stdin.on("end", shutdown);
  process.stdin.on("error", shutdown);
  process.stdin.resume();
}

server.listen(port, "127.0.0.1", () => {
  process.stdout.write(JSON.stringify({ url: `http://127.0.0.1:${server.address().port}` }) + "\n");
});
