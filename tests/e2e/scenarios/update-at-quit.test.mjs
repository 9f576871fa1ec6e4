// Quitting with an update parked installs it on the way out without starting it; the next launch runs it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { until, withSession } from '../harness/session.mjs';
import { withOfferedUpdate } from '../harness/update-host.mjs';

test('quitting installs the parked update; the next start runs it', { timeout: 150000 }, () =>
  withSession({ name: 'update at quit', quillo: false }, async (s) => {
    await withOfferedUpdate(s, '1.0.3', async (host, release, prefix) => {
      await until(async () => (await s.web.invoke('desktop_info')).value.updateReady === '1.0.3', { timeoutMs: 60000, what: 'an update parked' });

      const registered = s.watcherEvents('registered').length;
      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(release.executable), 'the new build is installed');
      await sleep(2000);
      assert.equal(s.watcherEvents('registered').length, registered, 'nothing started again');

      const { seq } = (await s.web.records()).at(-1) ?? { seq: 0 };
      await s.startQuillo();
      await s.waitWebReady({ afterSeq: seq });
      assert.equal((await s.web.invoke('desktop_info')).value.version, '1.0.3');
    });
  }));
