// The bar is made ready for its first show after start without the user ever seeing it: it is mapped out of
// sight, outside the window manager, and unmapped again; the first press of the shortcut then shows it in its
// place, with the keyboard, as every later press does.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { SCREEN, SETTINGS, withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

const onScreen = (e) => e.x < SCREEN.width && e.y < SCREEN.height && e.x + e.width > 0 && e.y + e.height > 0;

test('the bar is warmed up unseen, and the first press shows it ready for typing', { timeout: 150000 }, () =>
  withSession({ name: 'bar first show', quillo: false }, async (s) => {
    const log = s.spawn('map-log', join(SETTINGS.tools, 'map-log'), []);
    await log.waitForLine((line) => line === 'ready', { timeoutMs: 15000, what: 'map-log listening' });
    const events = () => log.lines.filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
    await s.startQuillo();
    await s.waitWebReady();

    // The bar's and the toast's windows are alike in size; only the bar is shown at all before a note is taken.
    const barSized = (e) => e.event === 'map' && e.width === 720 && e.height === 72;
    await until(() => events().some(barSized), { timeoutMs: 60000, what: 'the bar mapped after start' });
    const id = events().find(barSized).window;
    const ofBar = () => events().filter((e) => e.window === id);
    await until(() => ofBar().some((e) => e.event === 'unmap'), {
      timeoutMs: 60000,
      what: 'the bar unmapped again after its warm-up',
    });
    assert.equal((await s.window('bar'))?.id, id, 'the window warmed up is the bar');
    const warmUp = ofBar();
    assert.deepEqual(warmUp.map((e) => e.event), ['map', 'unmap'], 'one map and one unmap');
    assert.equal(warmUp[0].override_redirect, 1, 'outside the window manager: never placed, focused or listed');
    assert.ok(!onScreen(warmUp[0]), `mapped out of sight, not at ${warmUp[0].x},${warmUp[0].y}`);
    assert.equal((await s.window('bar')).mapped, false, 'hidden again');

    await s.xdotool('key', 'ctrl+alt+space');
    const shown = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown by the first press' });
    assert.equal(shown.x, Math.round((SCREEN.width - 720) / 2));
    assert.equal(shown.y, Math.round(0.22 * SCREEN.height));
    const firstShow = ofBar().slice(warmUp.length);
    assert.equal(firstShow[0]?.event, 'map');
    assert.equal(firstShow[0].override_redirect, 0, 'shown as a window the window manager handles');
    await until(async () => (await s.focusedWindow()) === shown.id, { what: 'the bar taking the keyboard' });
    await s.xdotool('type', '--delay', '15', 'First press');
    await s.xdotool('key', 'Return');
    const sent = await s.web.waitFor(isDispatch('capture_text'), { timeoutMs: 30000, what: 'the note sent' });
    assert.equal(sent.payload.text, 'First press');
  }));
