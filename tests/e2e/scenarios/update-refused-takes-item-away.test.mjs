// "Restart to update" on a release whose install is refused: Quillo says why, goes on running, and the item
// leaves the tray, since nothing waits to be installed any more.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { BUILT_IN_TRAY, SETTINGS, until, withSession } from '../harness/session.mjs';
import { makeRelease, waitForLogLine, withOfferedUpdate } from '../harness/update-host.mjs';

test('a refused install takes "Restart to update" out of the tray', { timeout: 170000 }, () =>
  withSession({ name: 'update refused takes item away', quillo: false }, async (s) => {
    const build = readFileSync(SETTINGS.quillo);
    const unrunnable = () => makeRelease(s.tmp, '1.0.3', { mode: 0o644 });
    await withOfferedUpdate(s, '1.0.3', async (host, release, prefix) => {
      await until(async () => (await s.trayLabels()).includes('Restart to update'), { timeoutMs: 60000, what: 'the update item' });
      await s.trayClick('Restart to update');
      await waitForLogLine(s.quillo, /^\[quillo\] update 1\.0\.3 not installed: /, { what: 'Quillo saying the update was not installed' });
      await until(async () => !(await s.trayLabels()).includes('Restart to update'), { what: 'the update item leaving the tray' });
      assert.deepEqual(await s.trayLabels(), BUILT_IN_TRAY);
      assert.ok(s.quillo.running, 'Quillo goes on running');
      assert.equal((await s.web.invoke('desktop_info')).value.updateReady, null);

      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(build), 'the installation is unchanged');
    }, { release: unrunnable });
  }));
