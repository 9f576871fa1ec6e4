// The screenshot selection as the scenarios drive it: maim started by Quillo, and the private directories
// its captures write into.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { MARKER_NAME, until } from './session.mjs';

// The capture programs a session's Quillo started (they inherit its marker); zombies do not count.
export function capturePrograms(marker) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() !== 'maim') continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`${MARKER_NAME}=${marker}`)) found.push(pid);
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

// Starts the selection from the shortcut or from the tray item.
export async function startSelection(s, from = 'tray') {
  if (from === 'shortcut') await s.xdotool('key', 'ctrl+alt+s');
  else await s.trayClick('Quil a screenshot');
  await until(() => capturePrograms(s.marker).length > 0, { what: 'maim started' });
  // Time for slop to grab the pointer and the keyboard.
  await sleep(1000);
}

// The capture directories in the session's temporary directory.
export function captureDirs(s) {
  return readdirSync(s.tmp).filter((name) => name.startsWith('quillo-shot-'));
}

// Lines of the capture program (maim and slop) found in a log.
export function captureProgramLines(logPath) {
  return readFileSync(logPath, 'utf8')
    .split('\n')
    .filter((line) => /Selection was cancelled|Failed to detect a compositor|[Mm]aim encountered|[Ss]lop encountered/.test(line));
}
