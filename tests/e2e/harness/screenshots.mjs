// The screenshot selection as the scenarios drive it: maim started by Quillo, and the private directories
// its captures write into.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { MARKER_NAME, SETTINGS, until } from './session.mjs';

const LEFT_BUTTON = 256;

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

// Whether another client holds the pointer (tools/pointer-grabbed, which never takes it itself).
async function pointerGrabbed(s) {
  const result = await s.x(join(SETTINGS.tools, 'pointer-grabbed'), []);
  if (result.code !== 0) throw new Error(`pointer-grabbed: ${result.code} ${result.stderr}`);
  return result.stdout.trim() === 'held';
}

// Starts the selection from the shortcut or from the tray item; resolves with maim's process id once its
// selection (slop) holds the pointer. slop takes the keyboard first, so it is then ready for keys too.
export async function startSelection(s, from = 'tray') {
  if (from === 'shortcut') await s.xdotool('key', 'ctrl+alt+s');
  else await s.trayClick('Quil a screenshot');
  const [maim] = await until(
    () => {
      const found = capturePrograms(s.marker);
      return found.length > 0 && found;
    },
    { what: 'maim started' },
  );
  await until(() => pointerGrabbed(s), { what: "maim's selection grabbing the pointer" });
  return Number(maim);
}

// Records what the session's clients are told when they ask where the pointer is or which keys are down
// (tools/input-queries).
export async function recordInputQueries(s) {
  const proc = s.spawn('input-queries', join(SETTINGS.tools, 'input-queries'), []);
  await proc.waitForLine((line) => line === 'recording', { timeoutMs: 30000, what: 'that it records' });
  return proc;
}

const answer = (match) => (line) => {
  try {
    const record = JSON.parse(line);
    return match(record) ? record : null;
  } catch {
    return null;
  }
};

// Waits until both ends of a drag (only Quillo, without `maim`) have seen the left button down with the
// pointer at [x, y]. Quillo samples the pointer: once it has been told so. maim's selection (slop) takes in the input events at the
// start of each frame, reads the keyboard once a frame, and takes the drag's corners from the pointer as
// it is in the frame that handles the button or the motion: once it has been told so, the events are in
// its queue, and its third keyboard read after that follows a whole frame that has handled them.
export async function dragSeenAt(queries, { quillo, maim }, [x, y]) {
  const downHere = (record) => record.x === x && record.y === y && (record.buttons & LEFT_BUTTON) !== 0;
  const where = `${x},${y}`;
  await queries.waitForLine(answer((r) => r.pid === quillo && downHere(r)), {
    timeoutMs: 30000,
    what: `Quillo sampling the left button down at ${where}`,
  });
  if (maim === undefined) return;
  const told = await queries.waitForLine(answer((r) => r.pid === maim && r.keymaps > 0 && downHere(r)), {
    timeoutMs: 30000,
    what: `maim's selection told the left button is down at ${where}`,
  });
  await queries.waitForLine(answer((r) => r.client === told.client && r.keymaps >= told.keymaps + 3), {
    timeoutMs: 30000,
    what: `three frames of maim's selection after the left button at ${where}`,
  });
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
