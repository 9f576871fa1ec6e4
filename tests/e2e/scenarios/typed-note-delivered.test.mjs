// The main road: the tray's "New quil" shows the bar on the pointer's monitor, the typed words go to the
// outbox on Return, the toast confirms them, and the web app receives them and takes them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { SCREEN, withSession, until } from '../harness/session.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';

const TEXT = 'Buy oat milk & call Zoë — 3 × 2 "quoted"';

// xdotool types a character missing from the keymap by binding it to a spare key, pressing that key and
// unbinding it at once; a client that reads the press only after that finds no character on the key. So each
// such character of `text` gets a key of its own first. The keymap change reaches Quillo before the presses
// do, and xdotool reads the keymap when it starts.
async function giveKeysTo(s, text) {
  const missing = [...new Set(text)].filter((c) => c.codePointAt(0) > 0x7e);
  const keysym = (c) => `U${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`;
  const result = await s.x('xmodmap', missing.flatMap((c) => ['-e', `keycode any = ${keysym(c)}`]));
  assert.equal(result.code, 0, `xmodmap: ${result.stderr}`);
}

test('a typed note goes from the bar through the outbox to the web app', { timeout: 120000 }, () =>
  withSession({ name: 'typed note' }, async (s) => {
    await s.waitWebReady();
    await s.xdotool('mousemove', '1500', '900');
    await s.trayClick('New quil');
    const bar = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown' });
    // Centred horizontally on the pointer's monitor, its top 22 % down the screen.
    assert.equal(bar.x, Math.round((SCREEN.width - 720) / 2));
    assert.equal(bar.y, Math.round(0.22 * SCREEN.height));
    assert.equal(bar.width, 720);
    await s.barHoldsKeyboard(bar);
    await giveKeysTo(s, TEXT);
    await s.xdotool('type', '--delay', '15', TEXT);
    await s.screenshot('bar with text');

    // The toast is up only briefly: what it shows is recorded while it is up, to look at afterwards.
    const watch = await s.watchWindow('toast', 'toast');
    await s.xdotool('key', 'Return');
    const toast = await watch.mapped;
    // The toast takes the bar's place, and the bar is gone.
    assert.deepEqual([toast.x, toast.y], [bar.x, bar.y]);
    await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden' });

    const dispatch = await s.web.waitFor(isDispatch('capture_text'), { what: 'capture_text' });
    assert.deepEqual(Object.keys(dispatch.payload), ['id', 'text']);
    assert.equal(dispatch.payload.text, TEXT);
    assert.match(dispatch.payload.id, /^d\d+-1$/);
    const verdict = await s.web.waitFor(isInvoke('capture_result'));
    assert.equal(verdict.ok, true, verdict.error);
    assert.equal(verdict.value, null);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
    // The toast goes away by itself.
    await s.waitWindow('toast', (w) => !w.viewable, { timeoutMs: 30000, what: 'the toast hidden again' });
    assert.ok((await watch.frames).length > 0, 'the toast was seen on screen');
    assert.deepEqual(await s.trayLabels(), ['New quil', 'Quil by voice', 'Quil a screenshot', 'Open Quillo', 'Quit Quillo']);
  }));
