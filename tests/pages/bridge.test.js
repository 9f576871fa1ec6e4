'use strict';

// The page bridge injected into every window, run against a stand-in window whose native side answers when
// the test says so.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { readFileSync } = require('node:fs');
const { join } = require('node:path');
const vm = require('node:vm');

const SOURCE = readFileSync(join(__dirname, '../../src/platform/gtk/bridge_scripts.cpp'), 'utf8');
const BRIDGE = /kPageBridgeScript = R"JS\(([\s\S]*?)\)JS";/.exec(SOURCE)[1];

function loadBridge() {
  const requests = [];
  const receivers = [];
  const window = {
    postMessage(data) {
      if (data.startsWith('__quillo_request:')) requests.push(JSON.parse(data.slice('__quillo_request:'.length)));
    },
    addEventListener(type, receiver) {
      if (type === 'message') receivers.push(receiver);
    },
  };
  const context = vm.createContext({ window, console });
  vm.runInContext(BRIDGE, context);
  // The native side answers one call; the answer reaches the page as a message, as through the relay.
  const answer = (request, value = null) => {
    const data = '__quillo_answer:' + JSON.stringify({ id: request.id, ok: true, value: JSON.stringify(value) });
    for (const receiver of receivers) receiver({ source: window, data });
  };
  return { bridge: window.__QUILLO__, requests, answer };
}

const settled = () => new Promise((resolve) => setImmediate(resolve));

test('an event sent while its listen call is being answered reaches the handler once it is in place', async () => {
  const { bridge, requests, answer } = loadBridge();
  const heard = [];
  const listening = bridge.listen('voice_start', (event) => heard.push([event.event, event.payload]));
  assert.equal(requests.length, 1);
  assert.equal(requests[0].command, 'listen');
  bridge.deliver('voice_start', null);
  answer(requests[0]);
  await listening;
  await settled();
  assert.deepEqual(heard, [['voice_start', null]]);
  bridge.deliver('voice_start', 2);
  assert.deepEqual(heard, [['voice_start', null], ['voice_start', 2]]);
});

test('an event for no listen call in progress is not kept for a later listener', async () => {
  const { bridge, requests, answer } = loadBridge();
  bridge.deliver('ui', 1);
  const heard = [];
  const listening = bridge.listen('ui', (event) => heard.push(event.payload));
  answer(requests[0]);
  await listening;
  await settled();
  assert.deepEqual(heard, []);
});
