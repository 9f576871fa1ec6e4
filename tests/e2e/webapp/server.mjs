#!/usr/bin/env node
// The stand-in web app: what Quillo's main window shows in tests and in the demo, served over HTTPS on
// loopback with the test certificate. Its page talks to Quillo only through the page bridge
// (window.__QUILLO__) and the dispatch entry point (window.__quilloDesktop), reports everything it sees
// back here, and does what the test tells it.
//
//   node server.mjs --cert CERT --key KEY [--port 47443] [--frame-port PORT+1] [--host 127.0.0.1] [--log FILE]
//
// Prints one JSON line {"event":"listening",...} once both ports listen.
//
// Two origins: the web app on --port, and a second one on --frame-port that serves a cross-origin frame for
// the web app page to embed (/with-frame). Paths:
//   web app      GET  /  /index.html  /with-frame  /slow?ms=N   the page (the last after a delay)
//                GET  /app.js  /app.css
//                POST /__page/record    a report from the page (dispatches, invoke answers, loads)
//                GET  /__page/config    how the page should behave at start
//                POST /__page/verdict   what to do with one capture dispatch (pops the verdict queue; a verdict
//                                       with `hold: NAME` is answered only once the test releases NAME)
//                GET  /__page/next      long poll: the next command from the test
//   control      GET  /__control/records?since=N   POST /__control/config   POST /__control/verdicts
//                POST /__control/command           GET /__control/state     POST /__control/reset
//                POST /__control/release {name}
//   frame origin GET  /frame.html  /frame.js       POST /__frame/record
import { readFileSync, appendFileSync } from 'node:fs';
import https from 'node:https';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const { values: options } = parseArgs({
  options: {
    cert: { type: 'string' },
    key: { type: 'string' },
    port: { type: 'string', default: '47443' },
    'frame-port': { type: 'string' },
    host: { type: 'string', default: '127.0.0.1' },
    log: { type: 'string' },
  },
});
if (!options.cert || !options.key) {
  process.stderr.write('usage: server.mjs --cert CERT --key KEY [--port N] [--frame-port N] [--log FILE]\n');
  process.exit(2);
}
const port = Number(options.port);
const framePort = Number(options['frame-port'] ?? port + 1);
const host = options.host;
const tls = { cert: readFileSync(options.cert), key: readFileSync(options.key) };
const webOrigin = `https://${host}:${port}`;
const frameOrigin = `https://${host}:${framePort}`;

const asset = (name) => readFileSync(join(here, name), 'utf8');
const DEFAULT_CONFIG = {
  // The page's set_ui argument at start.
  ui: { signedIn: true, strings: {}, phrases: [] },
  // set_ui, desktop_info and web_ready at start; false leaves the page idle until told.
  autoStart: true,
  webReadyDelayMs: 0,
  // What the page answers to a capture dispatch when the verdict queue is empty.
  defaultVerdict: { verdict: 'ok' },
  // Delay before answering a request that is not a navigation of "/" (the boot page's reachability probe).
  probeDelayMs: 0,
  // How long a poll of the page waits for a command before it answers empty.
  pollMs: 20000,
};

let config = structuredClone(DEFAULT_CONFIG);
let verdicts = [];
let records = [];
let nextSeq = 1;
let commands = [];
let nextCommandId = 1;
// Held verdicts by name: each name is released once, before or after its verdict is asked for.
const held = new Map();
const released = new Set();
const pollers = new Set();

function record(type, data) {
  const entry = { seq: nextSeq++, type, t_ns: process.hrtime.bigint().toString(), wall_ms: Date.now(), ...data };
  records.push(entry);
  if (options.log) appendFileSync(options.log, JSON.stringify(entry) + '\n');
  return entry;
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > 16 << 20) {  // a 6 MiB note's dispatch report, with room to spare
        reject(new Error('body too large'));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

async function readJson(request) {
  const text = await readBody(request);
  return text ? JSON.parse(text) : {};
}

function send(response, status, type, body, extraHeaders = {}) {
  response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...extraHeaders });
  response.end(body);
}
const sendJson = (response, value, status = 200) => send(response, status, 'application/json', JSON.stringify(value));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function pageHtml({ withFrame }) {
  const frame = withFrame ? `<iframe id="foreign" src="${frameOrigin}/frame.html" title="foreign"></iframe>` : '';
  return asset('page.html').replace('<!--FRAME-->', frame);
}

function deliverCommands() {
  for (const poller of pollers) {
    if (commands.length === 0) return;
    pollers.delete(poller);
    poller(commands.shift());
  }
}

function headerSummary(request) {
  const h = request.headers;
  return {
    accept: h.accept ?? null,
    secFetchMode: h['sec-fetch-mode'] ?? null,
    secFetchDest: h['sec-fetch-dest'] ?? null,
    userAgent: h['user-agent'] ?? null,
  };
}

// A top-level navigation asks for HTML; the boot page's no-cors probe asks for anything.
const isNavigation = (request) => (request.headers.accept ?? '').includes('text/html');

async function handleWebApp(request, response) {
  const url = new URL(request.url, webOrigin);
  const path = url.pathname;
  const method = request.method;

  if (!path.startsWith('/__control/') && !path.startsWith('/__page/')) {
    record('request', { method, path: url.pathname + url.search, navigation: isNavigation(request), ...headerSummary(request) });
  }

  if (method === 'GET' && (path === '/' || path === '/index.html' || path === '/with-frame')) {
    if (!isNavigation(request) && config.probeDelayMs > 0) await sleep(config.probeDelayMs);
    return send(response, 200, 'text/html; charset=utf-8', pageHtml({ withFrame: path === '/with-frame' }));
  }
  if (method === 'GET' && path === '/slow') {
    await sleep(Math.min(Number(url.searchParams.get('ms') ?? 2000), 30000));
    return send(response, 200, 'text/html; charset=utf-8', pageHtml({ withFrame: false }));
  }
  if (method === 'GET' && path === '/app.js') return send(response, 200, 'text/javascript; charset=utf-8', asset('app.js'));
  if (method === 'GET' && path === '/app.css') return send(response, 200, 'text/css; charset=utf-8', asset('app.css'));

  // The page's side.
  if (method === 'POST' && path === '/__page/record') {
    const body = await readJson(request);
    const { type, ...rest } = body;
    record(`page:${type}`, rest);
    return sendJson(response, { ok: true });
  }
  if (method === 'GET' && path === '/__page/config') return sendJson(response, config);
  if (method === 'POST' && path === '/__page/verdict') {
    const body = await readJson(request);
    const action = verdicts.length > 0 ? verdicts.shift() : config.defaultVerdict;
    record('verdict', { page: body.page, name: body.name, id: body.payload?.id ?? null, action });
    // A held verdict keeps Quillo's state as it is (the note in flight) until the test has looked at it.
    if (action.hold && !released.has(action.hold)) {
      held.set(action.hold, () => sendJson(response, action));
      return;
    }
    return sendJson(response, action);
  }
  if (method === 'GET' && path === '/__page/next') {
    if (commands.length > 0) return sendJson(response, commands.shift());
    let settled = false;
    const poller = (command) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      // A poll that ran out takes no command meant for the next one.
      pollers.delete(poller);
      sendJson(response, command);
    };
    const timer = setTimeout(() => poller({}), config.pollMs);
    request.on('close', () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      pollers.delete(poller);
    });
    pollers.add(poller);
    return;
  }

  // The test's side.
  if (method === 'GET' && path === '/__control/records') {
    const since = Number(url.searchParams.get('since') ?? 0);
    return sendJson(response, records.filter((r) => r.seq > since));
  }
  if (method === 'POST' && path === '/__control/config') {
    config = { ...config, ...(await readJson(request)) };
    return sendJson(response, config);
  }
  if (method === 'POST' && path === '/__control/verdicts') {
    const body = await readJson(request);
    if (body.set) verdicts = [...body.set];
    if (body.push) verdicts.push(...body.push);
    return sendJson(response, { queued: verdicts.length });
  }
  if (method === 'POST' && path === '/__control/command') {
    const command = { ...(await readJson(request)), id: nextCommandId++ };
    commands.push(command);
    deliverCommands();
    return sendJson(response, { id: command.id });
  }
  if (method === 'POST' && path === '/__control/release') {
    const { name } = await readJson(request);
    released.add(name);
    const answer = held.get(name);
    held.delete(name);
    answer?.();
    return sendJson(response, { answered: Boolean(answer) });
  }
  if (method === 'GET' && path === '/__control/state') {
    return sendJson(response, { config, verdicts, commands, pollers: pollers.size, port, framePort });
  }
  if (method === 'POST' && path === '/__control/reset') {
    config = structuredClone(DEFAULT_CONFIG);
    verdicts = [];
    commands = [];
    released.clear();
    return sendJson(response, { ok: true });
  }
  return send(response, 404, 'text/plain', 'not found');
}

async function handleFrameOrigin(request, response) {
  const url = new URL(request.url, frameOrigin);
  if (request.method === 'GET' && url.pathname === '/frame.html') return send(response, 200, 'text/html; charset=utf-8', asset('frame.html'));
  if (request.method === 'GET' && url.pathname === '/frame.js') return send(response, 200, 'text/javascript; charset=utf-8', asset('frame.js'));
  if (request.method === 'POST' && url.pathname === '/__frame/record') {
    const { type, ...rest } = await readJson(request);
    record(`frame:${type}`, rest);
    return sendJson(response, { ok: true });
  }
  return send(response, 404, 'text/plain', 'not found');
}

function serve(handler) {
  return https.createServer(tls, (request, response) => {
    handler(request, response).catch((error) => {
      if (!response.headersSent) send(response, 500, 'text/plain', String(error?.stack ?? error));
    });
  });
}

const listen = (server, listenPort) =>
  new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(listenPort, host, resolve);
  });

const servers = [serve(handleWebApp), serve(handleFrameOrigin)];
try {
  await listen(servers[0], port);
  await listen(servers[1], framePort);
} catch (error) {
  process.stderr.write(`stand-in web app: cannot listen: ${error.message}\n`);
  process.exit(1);
}
process.stdout.write(JSON.stringify({ event: 'listening', origin: webOrigin, frameOrigin, pid: process.pid }) + '\n');

const stop = () => {
  for (const server of servers) {
    server.close();
    server.closeAllConnections();
  }
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
