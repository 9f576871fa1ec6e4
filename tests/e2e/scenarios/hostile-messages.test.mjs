// The web app sends what no sane page would: calls nested tens of thousands of levels deep, a command name
// and texts with a NUL inside. Every call is answered, nothing is cut short, and Quillo keeps running.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BUILT_IN_TRAY, withSession } from '../harness/session.mjs';

// Settles one call within a few seconds, or says that no answer came.
const settle = (command, argsCode) => `
  ${argsCode}
  const answer = api.bridge.invoke(${JSON.stringify(command)}, args).then(
      (value) => ({ answered: true, value: JSON.stringify(value).slice(0, 100) }),
      (e) => ({ refused: api.errorText(e).slice(0, 200) }));
  const late = new Promise((resolve) => setTimeout(() => resolve({ noAnswer: true }), 8000));
  return await Promise.race([answer, late]);`;

const deepArgs = (depth) => `
  let deep = 1;
  for (let i = 0; i < ${depth}; i++) deep = [deep];
  const args = { ui: { signedIn: true, phrases: deep } };`;

// Posts the relay's request text by hand, as a page may, with the arguments written out as text, so no
// JSON.stringify of the page limits their depth; waits for the relay's answer to that id.
const postedByHand = (depth) => `
  const id = 900000 + ${depth};
  const text = '__quillo_request:{"id":' + id + ',"command":"set_ui","args":{"ui":{"phrases":' +
      '['.repeat(${depth}) + ']'.repeat(${depth}) + '}}}';
  return await new Promise((resolve) => {
    const late = setTimeout(() => resolve({ noAnswer: true }), 8000);
    addEventListener('message', (e) => {
      if (typeof e.data !== 'string' || !e.data.startsWith('__quillo_answer:')) return;
      const answer = JSON.parse(e.data.slice('__quillo_answer:'.length));
      if (answer.id !== id) return;
      clearTimeout(late);
      resolve({ ok: answer.ok, error: answer.error });
    });
    postMessage(text, '*');
  });`;

test('hostile messages from the web app are answered and kept whole', { timeout: 120000 }, () =>
  withSession({ name: 'hostile messages' }, async (s) => {
    await s.waitWebReady();

    for (const depth of [1000, 50000]) {
      const outcome = await s.web.eval(settle('set_ui', deepArgs(depth)), { timeoutMs: 30000 });
      assert.equal(outcome.noAnswer, undefined, `a call nested ${depth} deep is answered`);
      assert.equal(outcome.answered, undefined, `a call nested ${depth} deep is refused`);
    }

    for (const depth of [1000, 50000, 100000]) {
      const outcome = await s.web.eval(postedByHand(depth), { timeoutMs: 30000 });
      assert.equal(outcome.noAnswer, undefined, `a request text nested ${depth} deep is answered`);
      assert.equal(outcome.ok, false, `a request text nested ${depth} deep is refused`);
    }

    const nulCommand = await s.web.eval(settle('set_ui\u0000x', 'const args = {};'));
    assert.deepEqual(nulCommand, { refused: 'bridge message with a NUL in its command name' });

    const nulUrl = await s.web.invoke('open_external', { url: 'https://a.example/\u0000@b.example/' });
    assert.equal(nulUrl.ok, true);
    assert.equal(nulUrl.value, false, 'a URL with a NUL is not opened');

    assert.equal((await s.web.invoke('set_ui', { ui: { signedIn: true, strings: { tray_new: 'New\u0000 quil here' } } })).ok, true);
    assert.deepEqual(await s.trayLabels(), ['New\uFFFD quil here', ...BUILT_IN_TRAY.slice(1)]);

    // Still alive and answering.
    assert.equal((await s.web.invoke('get_autostart')).value, false);
    assert.deepEqual(s.opened(), [], 'nothing was opened');
  }));
