// "Quil by voice" chosen twice from a desktop panel: the panel holds the keyboard while its menu is open, so
// between the two choices the bar hears of another client taking the keyboard and letting go. That is not the
// user leaving the bar: the second choice ends the one recording, which reaches the web app as the only voice
// note, and the bar is hidden with the microphone closed. The user really leaving the bar still ends and sends the
// recording (voice-when-leaving-the-bar, voice-screen-locked).
import assert from 'node:assert/strict';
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
