// The user leaving the bar while a voice note records ends the recording: it is sent and the bar hides.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { withSession } from '../harness/session.mjs';
import { startVoiceNote } from '../harness/voice.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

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
