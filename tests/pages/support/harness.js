// Shared pieces of the page tests: a static server for ui/, headless Chromium, and a stub of the
// page bridge that records every invoke, answers as a test says and fires events on demand.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

const UI_DIR = path.resolve(__dirname, '..', '..', '..', 'ui');
const OUTPUT_DIR = process.env.QUILLO_PAGES_OUTPUT || path.resolve(__dirname, '..', 'output');
const CHROMIUM = process.env.QUILLO_CHROMIUM || '/usr/bin/chromium';
// The build writes the configured web app origin into the pages in place of this marker; the server
// here writes this one, which belongs to no product build.
const ORIGIN_MARKER = '@QUILLO_WEB_APP_ORIGIN@';
const WEB_APP_ORIGIN = 'https://web-app.quillo.test';
// Where a page's fake clock starts (ms since the epoch).
const CLOCK_START = 1_000_000;

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

// Starts an HTTP server on 127.0.0.1 with a random port; `handle(request, response)` answers.
async function startServer(handle) {
  const server = http.createServer(handle);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Serves the files of ui/ as the build embeds them: exactly as they are, with the origin filled in.
function startUiServer() {
  return startServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(UI_DIR, name);
    if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {
      'content-type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream',
      'cache-control': 'no-store',
    });
    const bytes = fs.readFileSync(file);
    response.end(
      CONTENT_TYPES[path.extname(file)]?.startsWith('text/')
        ? bytes.toString('utf8').replaceAll(ORIGIN_MARKER, WEB_APP_ORIGIN)
        : bytes,
    );
  });
}

function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--use-fake-device-for-media-stream',
      // The bar's level meter needs its audio context running without a click first.
      '--autoplay-policy=no-user-gesture-required',
      ...extraArgs,
    ],
  });
}

// For a test file: the ui/ server and a browser, started before its tests and closed after them.
function useUiBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startUiServer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

// Runs in the page before any of its scripts. `answers` maps a command to
// {value} (resolve), {reject: text} or {hold: true} (pending until the test releases it).
function installBridgeStub(answers) {
  const calls = [];
  const handlers = {};
  const held = [];
  const streams = [];
  const fetches = [];
  let micGate = null;

  const stub = {
    calls,
    held,
    streams,
    fetches,
    fetchesSettled: 0,
    keyups: 0,
    answers: Object.assign({}, answers),
    answer(command, value) {
      stub.answers[command] = { value };
    },
    reject(command, text) {
      stub.answers[command] = { reject: text };
    },
    hold(command) {
      stub.answers[command] = { hold: true };
    },
    release(command, outcome) {
      const index = held.findIndex((entry) => entry.command === command);
      if (index < 0) throw new Error('nothing held for ' + command);
      const [entry] = held.splice(index, 1);
      if ('reject' in outcome) entry.reject(outcome.reject);
      else entry.resolve(outcome.value);
    },
    emit(event, payload) {
      (handlers[event] || []).slice().forEach((handler) => handler({ event, payload }));
    },
    emitWithoutPayload(event) {
      (handlers[event] || []).slice().forEach((handler) => handler({ event }));
    },
    listening(event) {
      return (handlers[event] || []).length;
    },
    callsOf(command) {
      return calls.filter((call) => call.command === command);
    },
    // Keeps the microphone "starting" until openMic() is called.
    holdMic() {
      let open;
      micGate = { promise: new Promise((resolve) => (open = resolve)), open };
    },
    openMic() {
      const gate = micGate;
      micGate = null;
      if (gate) gate.open();
    },
    liveTracks() {
      return streams.reduce(
        (count, stream) => count + stream.getTracks().filter((t) => t.readyState === 'live').length,
        0,
      );
    },
  };

  // Records what a page asks fetch for, then fetches as usual, and counts the answers (and failures) that
  // came back. The count goes up before the page's own handlers run, and they run in the same turn: a
  // test that sees the count has seen the page deal with the answer.
  const realFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    fetches.push({
      url: String(input),
      init: init === undefined ? undefined : JSON.parse(JSON.stringify(init)),
    });
    const asked = realFetch(input, init);
    const settled = () => {
      stub.fetchesSettled += 1;
    };
    asked.then(settled, settled);
    return asked;
  };

  const media = navigator.mediaDevices;
  if (media && media.getUserMedia) {
    const realGetUserMedia = media.getUserMedia.bind(media);
    media.getUserMedia = async (constraints) => {
      if (micGate) await micGate.promise;
      const stream = await realGetUserMedia(constraints);
      streams.push(stream);
      return stream;
    };
  }

  // Key releases the page has seen: each comes after the press before it has been handled.
  window.addEventListener('keyup', () => {
    stub.keyups += 1;
  }, true);

  window.__QUILLO__ = {
    invoke(command, args) {
      calls.push({ command, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      const answer = stub.answers[command] || { value: null };
      if (answer.hold) {
        return new Promise((resolve, reject) => held.push({ command, resolve, reject }));
      }
      if ('reject' in answer) return Promise.reject(answer.reject);
      return Promise.resolve(answer.value === undefined ? null : JSON.parse(JSON.stringify(answer.value)));
    },
    listen(event, handler) {
      (handlers[event] = handlers[event] || []).push(handler);
      return Promise.resolve(() => {
        handlers[event] = handlers[event].filter((h) => h !== handler);
      });
    },
  };
  Object.defineProperty(window, '__bridgeStub', { value: stub });
}

// A fresh page with the stub installed. Options: answers, viewport, colorScheme, reducedMotion,
// microphone (grant the permission), clock (install a paused fake clock before loading).
async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 720, height: 200 },
    colorScheme: options.colorScheme || 'light',
    reducedMotion: options.reducedMotion || 'no-preference',
  });
  if (options.microphone) {
    await context.grantPermissions(['microphone']);
  }
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  if (options.clock) {
    // The fake clock runs in real time from install until pauseAt jumps it forward and stops it; a pause
    // point that real time has already passed is refused. An hour lies beyond any test's time limit, so
    // however slowly the two calls come on a loaded machine, the pause is still ahead.
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(CLOCK_START + 3_600_000);
  }
  await page.addInitScript(installBridgeStub, options.answers || {});
  if (options.beforeLoad) {
    await options.beforeLoad(page, context);
  }
  await page.goto(url);
  return { page, context, problems };
}

function calls(page, command) {
  return page.evaluate((name) => window.__bridgeStub.callsOf(name), command);
}

function waitForCalls(page, command, count = 1) {
  return page.waitForFunction(
    ([name, n]) => window.__bridgeStub.callsOf(name).length >= n,
    [command, count],
    { polling: 20 },
  );
}

// Presses a key and waits until the page has handled its release, and with it the press: what the press
// was going to do (or not do) has been done.
async function press(page, key) {
  const before = await page.evaluate(() => window.__bridgeStub.keyups);
  await page.keyboard.press(key);
  await page.waitForFunction((n) => window.__bridgeStub.keyups > n, before, { polling: 20 });
}

function emit(page, event, payload) {
  return page.evaluate(([name, value]) => window.__bridgeStub.emit(name, value), [event, payload]);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A picture for a person to look at. Running animations (the mascot's endless ones) are held at their
// start while it is taken, so the picture does not depend on when it was taken.
async function screenshot(page, name, options = {}) {
  fs.mkdirSync(OUTPUT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(OUTPUT_DIR, name + '.png'), animations: 'disabled', ...options });
}

module.exports = {
  UI_DIR,
  WEB_APP_ORIGIN,
  OUTPUT_DIR,
  startServer,
  startUiServer,
  launchBrowser,
  useUiBrowser,
  openPage,
  calls,
  waitForCalls,
  press,
  emit,
  sleep,
  screenshot,
};
