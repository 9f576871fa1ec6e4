// Voice notes seen from outside: whether the bar's page is recording, and another client holding the keyboard.
import { join } from 'node:path';

import { SETTINGS, until } from './session.mjs';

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

// Another client takes the keyboard, as a desktop panel does while its menu is open, for `ms`; resolves once
// it has let go.
export async function holdKeyboard(s, ms, { whileHeld } = {}) {
  const menu = s.spawn('grab-keyboard', join(SETTINGS.tools, 'grab-keyboard'), [String(ms)]);
  await menu.waitForLine((line) => line === 'grabbed', { timeoutMs: 15000, what: 'that it holds the keyboard' });
  if (whileHeld) await whileHeld();
  await menu.waitForLine((line) => line === 'released', { timeoutMs: 15000, what: 'that it let go of the keyboard' });
}
