// A screen locker taking the keyboard while a voice note records: the user has left the bar. The recording is
// sent while the screen is still locked, the bar hides, and the microphone is closed: words typed into the bar
// after the lock are sent as text, not swallowed by a recording that went on.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { assertMicrophoneClosed, lockScreen, startVoiceNote } from '../harness/voice.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';

test('a screen locked while a voice note records sends the recording and closes the microphone', { timeout: 150000 }, () =>
  withSession({ name: 'voice under a screen lock' }, async (s) => {
    await s.waitWebReady();
    await startVoiceNote(s);
    // The user speaks: the page keeps only recordings of 0.7 s or more.
    await sleep(1500);

    const locker = await lockScreen(s);
    const voice = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 20000, what: 'capture_voice while the screen is locked' });
    assert.match(voice.payload.dataUrl, /^data:audio\/[a-z0-9.+-]+;base64,./);
    const verdict = await s.web.waitFor(isInvoke('capture_result'));
    assert.equal(verdict.ok, true, verdict.error);
    await s.waitWindow('bar', (w) => !w.mapped, { what: 'the bar hidden while the screen is locked' });
    await s.screenshot('locked');
    assert.ok(locker.running, 'the screen was still locked');
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });

    await locker.stop();
    await assertMicrophoneClosed(s, voice, 'after the lock');
  }));
