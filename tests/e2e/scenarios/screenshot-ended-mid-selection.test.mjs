// A Quillo that ends while the user is dragging out a screenshot ends maim with it and leaves no capture
// directory behind; a second launch meanwhile leaves the selection alone. A start removes the capture
// directories an earlier run of the same user left behind, and no one else's.
import assert from 'node:assert/strict';
import { chownSync, existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { captureDirs, capturePrograms, captureProgramLines } from '../harness/screenshots.mjs';
import { withSession, until } from '../harness/session.mjs';

const NOBODY = 65534;

test('ended by SIGTERM during a selection, Quillo takes maim and its directory with it', { timeout: 150000 }, () =>
  // Without a compositing manager slop has something to say at every selection.
  withSession({ name: 'screenshot ended mid-selection', compositor: false }, async (s) => {
    await s.waitWebReady();
    await s.trayClick('Quil a screenshot');
    await until(() => capturePrograms(s.marker).length === 1 && captureDirs(s).length === 1, {
      what: 'maim selecting, its directory made',
    });
    const dir = captureDirs(s)[0];

    const second = s.launchAgain();
    assert.deepEqual(await second.waitForExit(30000), { code: 0, signal: null }, 'the second launch ends at once');
    assert.deepEqual(captureDirs(s), [dir], 'the selection under way keeps its directory');
    assert.equal(capturePrograms(s.marker).length, 1, 'and goes on');

    // As the system ends it: Quillo alone, not its process group.
    process.kill(s.quillo.pid, 'SIGTERM');
    assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
    assert.deepEqual(captureDirs(s), [], 'no capture directory left');
    assert.deepEqual(capturePrograms(s.marker), [], 'maim ended with Quillo');
    assert.deepEqual(captureProgramLines(s.quillo.logPath), [], "maim's messages stay out of Quillo's output");
  }));

test('a start removes our left-over capture directories and nothing else', { timeout: 150000 }, () =>
  withSession({ name: 'left-over capture directories', quillo: false }, async (s) => {
    const ours = join(s.tmp, 'quillo-shot-Ab12Cd');
    mkdirSync(join(ours, 'inner'), { recursive: true, mode: 0o700 });
    writeFileSync(join(ours, 'shot.jpg'), 'left over');
    // A link inside goes, never what it points to.
    const kept = join(s.tmp, 'kept');
    mkdirSync(kept);
    writeFileSync(join(kept, 'precious'), 'keep me');
    symlinkSync(kept, join(ours, 'inner', 'link'));
    // A link by the name of a capture directory is no capture directory.
    const link = join(s.tmp, 'quillo-shot-Ln34Kx');
    symlinkSync(kept, link);
    // Another user's directory (only root can make one here).
    const theirs = join(s.tmp, 'quillo-shot-Zz98Yx');
    const asRoot = process.getuid() === 0;
    if (asRoot) {
      mkdirSync(theirs, { mode: 0o700 });
      writeFileSync(join(theirs, 'shot.jpg'), 'theirs');
      chownSync(join(theirs, 'shot.jpg'), NOBODY, NOBODY);
      chownSync(theirs, NOBODY, NOBODY);
    }

    await s.startQuillo();
    await until(() => !existsSync(ours), { timeoutMs: 30000, what: 'our left-over directory removed' });
    // Once Quillo has ended, its start is surely over.
    await s.trayClick('Quit Quillo');
    assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });

    assert.equal(readFileSync(join(kept, 'precious'), 'utf8'), 'keep me');
    assert.ok(lstatSync(link).isSymbolicLink(), 'the link stays');
    if (asRoot) assert.equal(readFileSync(join(theirs, 'shot.jpg'), 'utf8'), 'theirs', "another user's directory stays");
    assert.deepEqual(captureDirs(s).sort(), (asRoot ? [link, theirs] : [link]).map((p) => p.split('/').pop()).sort());
  }));
