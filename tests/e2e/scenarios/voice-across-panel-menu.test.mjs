// "Quil by voice" chosen twice from a desktop panel: the panel holds the keyboard while its menu is open, so
// between the two choices the bar hears of another client taking the keyboard and letting go. That is not the
// user leaving the bar: the second choice ends the one recording, which reaches the web app as the only voice
// note, and the bar is hidden with the microphone closed. The user really leaving the bar still ends and sends the
// recording.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { assertMicrophoneClosed, holdKeyboard, startVoiceNote } from '../harness/voice.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';

test('a panel menu holding the keyboard between the two voice choices does not end the recording', { timeout: 150000 }, () =>
  withSession({ name: 'voice across a panel menu' }, async (s) => {
    await s.waitWebReady();
    await startVoiceNote(s);

    // The menu opens (the panel takes the keyboard) and the item is chosen (it lets go), about 0.7 s later.
    await holdKeyboard(s, 700, { whileHeld: () => s.screenshot('menu holding the keyboard') });
    await s.trayClick('Quil by voice');

    const voice = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 20000, what: 'capture_voice' });
    assert.match(voice.payload.dataUrl, /^data:audio\/[a-z0-9.+-]+;base64,./);
    const verdict = await s.web.waitFor(isInvoke('capture_result'));
    assert.equal(verdict.ok, true, verdict.error);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
    await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden after the second choice' });
    await s.screenshot('after the second choice');

    await assertMicrophoneClosed(s, voice, 'after the voice note');
  }));

// The user really leaving the bar still ends the recording: it is sent and the bar hides.
const leaving = [
  ['another window is activated', async (s) => s.xdotool('windowactivate', '--sync', String((await s.window('main')).id))],
  // The window manager holds the keyboard while it switches, then gives the focus away.
  ['the window manager switches windows (Alt+Tab)', (s) => s.xdotool('key', 'alt+Tab')],
];

for (const [way, leave] of leaving) {
  test(`a recording is sent when ${way}`, { timeout: 150000 }, () =>
    withSession({ name: `voice when ${way}` }, async (s) => {
      await s.waitWebReady();
      const bar = await startVoiceNote(s);
      // The user speaks: the page keeps only recordings of 0.7 s or more.
      await sleep(1500);
      await leave(s);

      await s.waitWindow('bar', (w) => !w.viewable, { what: 'the bar hidden when the user left it' });
      const voice = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 20000, what: 'capture_voice' });
      assert.match(voice.payload.dataUrl, /^data:audio\/[a-z0-9.+-]+;base64,./);
      assert.notEqual(await s.focusedWindow(), bar.id);
    }));
}
