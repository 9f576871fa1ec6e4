// A user who calls up the bar and types at once loses nothing: every key typed from the moment the bar holds
// the keyboard reaches its field, in order, and Return sends them, whether the bar came from the tray or the
// shortcut, the first time or again. Words kept from before are replaced by what is typed next.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { until, withSession } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

const ROUNDS = [
  { from: 'tray', text: 'Quick one 1' },
  { from: 'shortcut', text: 'typed straight away 2' },
  { from: 'tray', text: 'no key lost 3' },
  { from: 'shortcut', text: 'Another at once 4' },
  { from: 'tray', text: 'and the last 5' },
];

async function showBar(s, from) {
  if (from === 'tray') await s.trayClick('New quil');
  else await s.xdotool('key', 'ctrl+alt+space');
  const bar = await s.waitWindow('bar', (w) => w.viewable, { what: `the bar shown from the ${from}` });
  // As a user does: the keys follow as soon as the bar has the keyboard.
  await until(async () => (await s.focusedWindow()) === bar.id, { intervalMs: 10, what: `the bar from the ${from} taking the keyboard` });
  return bar;
}

async function sent(s, count, text) {
  const all = await s.web.waitFor(isDispatch('capture_text'), { count, timeoutMs: 60000, what: `capture_text number ${count} ("${text}")` });
  return all.at(-1).payload.text;
}

test('keys typed as soon as the bar has the keyboard all arrive', { timeout: 240000 }, () =>
  withSession({ name: 'keys at once' }, async (s) => {
    await s.waitWebReady();
    let count = 0;
    for (const { from, text } of ROUNDS) {
      await showBar(s, from);
      await s.xdotool('type', '--delay', '15', text);
      await s.xdotool('key', 'Return');
      assert.equal(await sent(s, ++count, text), text, `the words typed at once into the bar from the ${from}`);
      await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden after sending' });
    }

  }));
