// A signed release whose bin/quillo cannot run (not executable) is refused when "Restart to update" is chosen:
// Quillo says so, goes on running, and the installation still starts afterwards.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { SETTINGS, until, withSession } from '../harness/session.mjs';
import { makeRelease, waitForLogLine, withOfferedUpdate } from '../harness/update-host.mjs';

test('a release whose executable cannot run never replaces a working installation', { timeout: 170000 }, () =>
  withSession({ name: 'update unrunnable release', quillo: false }, async (s) => {
    const build = readFileSync(SETTINGS.quillo);
    const unrunnable = () => makeRelease(s.tmp, '1.0.3', { mode: 0o644 });
    await withOfferedUpdate(s, '1.0.3', async (host, release, prefix) => {
      await until(async () => (await s.trayLabels()).includes('Restart to update'), { timeoutMs: 60000, what: 'the update item' });
      const pid = s.quillo.pid;
      await s.trayClick('Restart to update');
      const line = await waitForLogLine(s.quillo, /^\[quillo\] update 1\.0\.3 not installed: /, { what: 'Quillo saying the update was not installed' });
      assert.match(line, /bin\/quillo is not executable/);
      assert.ok(s.quillo.running, 'Quillo goes on running');
      assert.equal(s.quillo.pid, pid);
      assert.equal((await s.web.invoke('desktop_info')).value.updateReady, null);

      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(build), 'the installation is unchanged');

      const { seq } = (await s.web.records()).at(-1);
      await s.startQuillo();
      await s.waitWebReady({ afterSeq: seq });
      assert.equal((await s.web.invoke('desktop_info')).value.version, '1.0.2');
    }, { release: unrunnable });
  }));
