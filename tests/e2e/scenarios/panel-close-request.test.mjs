// The window manager's close request (Alt+F4 in openbox) on the capture bar only hides it: the tray's
// "New quil" brings the same bar back with the words the user had typed, and Return sends them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

const TEXT = 'Half a thought';

test('a close request hides the bar and keeps its words', { timeout: 120000 }, () =>
  withSession({ name: 'panel close request' }, async (s) => {
    await s.waitWebReady();
    const bar = await s.openBar();
    await s.xdotool('type', '--delay', '40', TEXT);
    await s.screenshot('bar with words');

    await s.xdotool('key', 'alt+F4');
    await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden by the close request' });
    assert.ok(s.quillo.running, 'Quillo goes on running');
    assert.equal((await s.web.records()).filter(isDispatch('capture_text')).length, 0, 'nothing was sent');

    await s.trayClick('New quil');
    const again = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown again' });
    assert.equal(again.id, bar.id, 'the same window, not a new one');
    await until(async () => (await s.focusedWindow()) === again.id, { what: 'the bar taking the keyboard again' });
    await s.screenshot('bar shown again');
    await s.xdotool('key', 'Return');
    const sent = await s.web.waitFor(isDispatch('capture_text'), { what: 'the kept words sent' });
    assert.equal(sent.payload.text, TEXT);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
