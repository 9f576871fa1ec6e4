// A setup step that fails on the real desktop ends the process with status 101 and says why: here the tray
// icon's folder in the runtime directory cannot be made, because a file holds its name.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { IDENTIFIER, withSession } from '../harness/session.mjs';

test('a failed setup ends Quillo with status 101 and the cause', { timeout: 120000 }, () =>
  withSession({ name: 'setup failure', quillo: false }, async (s) => {
    const blocked = join(s.dirs.runtime, IDENTIFIER);
    writeFileSync(blocked, 'not a folder\n');
    const quillo = await s.startQuillo({ waitForTray: false });
    assert.deepEqual(await quillo.waitForExit(30000), { code: 101, signal: null });
    const log = readFileSync(quillo.logPath, 'utf8');
    assert.match(log, new RegExp(`^error while running Quillo: cannot create ${blocked.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'));
    assert.deepEqual(s.watcherEvents('registered'), [], 'no tray icon was registered');
  }));
