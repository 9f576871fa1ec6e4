// A voice note from the tray or the shortcut Ctrl+Alt+V: the first "Quil by voice" (or press) opens the bar
// recording (from WebKit's synthetic microphone in test builds), the second stops it; the recording reaches the
// web app as audio.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { waitRecording } from '../harness/voice.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';

const ways = [
  ['the tray', (s) => s.trayClick('Quil by voice')],
  ['the shortcut', (s) => s.xdotool('key', 'ctrl+alt+v')],
];

for (const [way, toggle] of ways) {
  test(`a voice note recorded in the bar from ${way} reaches the web app`, { timeout: 120000 }, () =>
    withSession({ name: `voice note from ${way}` }, async (s) => {
      await s.waitWebReady();
      await toggle(s);
      const bar = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown for recording' });
      // A stop while the microphone is still starting closes the bar without a recording (the page's rule), and
      // on a loaded machine the synthetic microphone and the recorder take a few seconds to start.
      await waitRecording(s, bar, { timeoutMs: 60000 });
      // The user speaks for a moment: a recording shorter than 0.7 s is not kept.
      await sleep(1500);
      await s.screenshot('recording');
      await toggle(s);

      const dispatch = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 20000, what: 'capture_voice' });
      const match = /^data:(audio\/[a-z0-9.+-]+);base64,(.+)$/.exec(dispatch.payload.dataUrl);
      assert.ok(match, `an audio data URL: ${dispatch.payload.dataUrl.slice(0, 60)}`);
      assert.ok(Buffer.from(match[2], 'base64').length > 100, 'a recording of some length');
      const verdict = await s.web.waitFor(isInvoke('capture_result'));
      assert.equal(verdict.ok, true, verdict.error);
      await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
      await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden' });
    }));
}

// Right after start the bar's page may still be loading: a "Quil by voice" chosen then still records.
test('a voice note chosen as soon as the tray is up is recorded', { timeout: 120000 }, () =>
  withSession({ name: 'voice note at start' }, async (s) => {
    await s.trayClick('Quil by voice');
    const bar = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown for recording' });
    await waitRecording(s, bar, { timeoutMs: 60000 });
    await sleep(1500);
    await s.trayClick('Quil by voice');
    const dispatch = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 60000, what: 'capture_voice' });
    assert.match(dispatch.payload.dataUrl, /^data:audio\/[a-z0-9.+-]+;base64,./);
    await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden' });
  }));
