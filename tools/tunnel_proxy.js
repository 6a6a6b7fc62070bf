#!/usr/bin/env node
// A stand-in for the quick tunnel in tests: an https server with a test certificate whose
// WebSockets on /zepa are forwarded, message by message, either to a ws:// address or as
// datagrams from 127.0.0.2 to a UDP port on 127.0.0.1. Other requests get 404.
//   tunnel_proxy.js --cert FILE --key FILE --port N (--ws URL | --udp PORT) [--silent]
// --silent accepts TCP and never speaks TLS. Prints "listening PORT" once ready.
"use strict";
const dgram = require("dgram");
const fs = require("fs");
const https = require("https");
const net = require("net");
const { WebSocket, WebSocketServer } = require("ws");

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
if (process.argv.includes("--silent")) args.silent = true;

function ready(server) {
  server.listen(Number(args.port || 0), "127.0.0.1", () => console.log(`listening ${server.address().port}`));
}

if (args.silent) {
  const held = [];
  ready(net.createServer((socket) => held.push(socket)));
} else {
  const server = https.createServer({ cert: fs.readFileSync(args.cert), key: fs.readFileSync(args.key) }, (req, res) => {
    res.writeHead(404);
    res.end();
  });
  const wss = new WebSocketServer({ server, path: "/zepa", maxPayload: 65536 });
  wss.on("connection", (player) => (args.ws ? toWebSocket(player) : toDatagrams(player)));
  ready(server);
}

function toWebSocket(player) {
  const host = new WebSocket(args.ws, { maxPayload: 65536 });
  const early = [];
  host.on("open", () => early.splice(0).forEach((m) => host.send(m)));
  host.on("message", (data) => player.readyState === WebSocket.OPEN && player.send(data, { binary: true }));
  host.on("close", () => player.terminate());
  host.on("error", () => player.terminate());
  player.on("message", (data) => (host.readyState === WebSocket.OPEN ? host.send(data) : early.push(data)));
  player.on("close", () => host.terminate());
}

function toDatagrams(player) {
  const socket = dgram.createSocket("udp4");
  socket.bind(0, "127.0.0.2");
  socket.on("message", (data) => player.readyState === WebSocket.OPEN && player.send(data, { binary: true }));
  player.on("message", (data) => socket.send(data, Number(args.udp), "127.0.0.1"));
  player.on("close", () => socket.close());
}
