// An installation whose update-check program cannot be started (here: not executable): Quillo says so in one
// line at its first check, asks no host, and goes on running.
import assert from 'node:assert/strict';
import { chmodSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { BUILT_IN_TRAY, SETTINGS, withSession } from '../harness/session.mjs';
import { MANIFEST_PATH, UpdateHost, installQuillo, makeRelease, waitForLogLine } from '../harness/update-host.mjs';

const NOT_CHECKED = /^\[quillo\] update not checked: /;

test('an update-check program that cannot start is said', { timeout: 170000 }, () =>
  withSession({ name: 'update helper cannot start', quillo: false }, async (s) => {
    const host = await new UpdateHost().start();
    try {
      host.offer(makeRelease(s.tmp, '1.0.3'));
      const prefix = join(s.tmp, 'opt', 'quillo');
      SETTINGS.quillo = installQuillo(prefix);
      const program = join(prefix, 'bin', 'quillo-update-check');
      chmodSync(program, 0o644);
      await s.startQuillo();
      await s.waitWebReady();

      const line = await waitForLogLine(s.quillo, NOT_CHECKED, { what: 'Quillo saying the update check could not run' });
      assert.equal(line, `[quillo] update not checked: ${program} could not be started: Permission denied`);
      assert.equal(host.requestsFor(MANIFEST_PATH).length, 0, 'no host asked');
      assert.deepEqual(await s.trayLabels(), BUILT_IN_TRAY);
      assert.ok(s.quillo.running, 'Quillo goes on running');
      const lines = readFileSync(s.quillo.logPath, 'utf8').split('\n').filter((l) => NOT_CHECKED.test(l));
      assert.equal(lines.length, 1, 'said once');
      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
    } finally {
      await host.stop();
    }
  }));
