// Voice notes seen from outside: whether the bar's page is recording, another client holding the keyboard, and a
// screen locker.
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { SETTINGS, until } from './session.mjs';
import { isDispatch } from './webapp-client.mjs';

const isCapture = (r) => isDispatch()(r) && r.name.startsWith('capture_');

// The bar's "listening" label in the light theme's text colour. It is faded while the page waits for the
// microphone and drawn at full strength once the recorder runs.
const LISTENING_LABEL = '0a0a0a';

// Resolves once the bar `bar` (a window from Session.window) shows a recording in progress.
export function waitRecording(s, bar, { timeoutMs = 30000 } = {}) {
  return until(
    async () => {
      const found = (await s.lookFor([LISTENING_LABEL])).colors[LISTENING_LABEL];
      if (found.count < 60 || !found.box) return false;
      const [x0, y0, x1, y1] = found.box;
      return x0 >= bar.x && x1 < bar.x + bar.width && y0 >= bar.y && y1 < bar.y + bar.height;
    },
    { timeoutMs, intervalMs: 250, what: 'the bar recording (its label at full strength)' },
  );
}

// Chooses "Quil by voice" in the tray; resolves with the bar once it holds the keyboard and records.
export async function startVoiceNote(s) {
  await s.trayClick('Quil by voice');
  const bar = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown for recording' });
  await s.barHoldsKeyboard(bar);
  await waitRecording(s, bar);
  return bar;
}

// Checks that nothing records in the hidden bar once the voice note `voice` (its record) was sent: words typed
// into the bar next are sent as text. A page still recording would ignore the typing and send a second voice
// note on Return.
export async function assertMicrophoneClosed(s, voice, text) {
  await s.captureNote(text);
  const next = await s.web.waitFor((r) => isCapture(r) && r.seq > voice.seq, { timeoutMs: 20000, what: 'the next capture' });
  assert.equal(next.name, 'capture_text', `the note after the recording was ${next.name}: the microphone stayed open`);
  assert.equal(next.payload.text, text);
  const captures = (await s.web.records()).filter(isCapture).map((r) => r.name);
  assert.deepEqual(captures, ['capture_voice', 'capture_text']);
}

// Another client takes the keyboard, as a desktop panel does while its menu is open, for `ms`; resolves once
// it has let go.
export async function holdKeyboard(s, ms, { whileHeld } = {}) {
  const menu = s.spawn('grab-keyboard', join(SETTINGS.tools, 'grab-keyboard'), [String(ms)]);
  await menu.waitForLine((line) => line === 'grabbed', { timeoutMs: 15000, what: 'that it holds the keyboard' });
  if (whileHeld) await whileHeld();
  await menu.waitForLine((line) => line === 'released', { timeoutMs: 15000, what: 'that it let go of the keyboard' });
}

// Locks the screen with a real screen locker, as a user does when they step away: `i3lock -n` (a window over the
// whole screen, the keyboard and the pointer held). Resolves with the locker once its window is up; stopping
// it unlocks.
export async function lockScreen(s) {
  const locker = s.spawn('i3lock', 'i3lock', ['-n']);
  await until(
    async () => {
      if (!locker.running) throw new Error('i3lock ended at start; see i3lock.log');
      const found = await s.x('xdotool', ['search', '--onlyvisible', '--name', '^i3lock$']);
      return found.stdout.trim() !== '';
    },
    { what: 'the screen locked' },
  );
  return locker;
}
