// A voice note from the tray: the first "Quil by voice" opens the bar recording (from WebKit's synthetic
// microphone in test builds), the second stops it; the recording reaches the web app as audio.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';

test('a voice note recorded in the bar reaches the web app', { timeout: 120000 }, () =>
  withSession({ name: 'voice note' }, async (s) => {
    await s.waitWebReady();
    await s.trayClick('Quil by voice');
    await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown for recording' });
    await sleep(2500);
    await s.screenshot('recording');
    await s.trayClick('Quil by voice');

    const dispatch = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 20000, what: 'capture_voice' });
    const match = /^data:(audio\/[a-z0-9.+-]+);base64,(.+)$/.exec(dispatch.payload.dataUrl);
    assert.ok(match, `an audio data URL: ${dispatch.payload.dataUrl.slice(0, 60)}`);
    assert.ok(Buffer.from(match[2], 'base64').length > 100, 'a recording of some length');
    const verdict = await s.web.waitFor(isInvoke('capture_result'));
    assert.equal(verdict.ok, true, verdict.error);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
    await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden' });
  }));
