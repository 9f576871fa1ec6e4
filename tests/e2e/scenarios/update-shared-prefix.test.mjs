// Quillo installed into a prefix it shares with other programs and with the user's data (PREFIX=~/.local, so
// PREFIX/bin/quillo beside ~/.local/share/applications and Quillo's own data directory): an update would
// replace the whole prefix, so none is looked for, Quillo says why in one line, and every file stays.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { SETTINGS, withSession } from '../harness/session.mjs';
import { MANIFEST_PATH, waitForLogLine, withOfferedUpdate } from '../harness/update-host.mjs';

const NOT_OFFERED = /^\[quillo\] update not offered: /;

test('an installation sharing its prefix with other files is never updated', { timeout: 170000 }, () =>
  withSession({ name: 'update shared prefix', quillo: false }, async (s) => {
    const prefix = join(s.dirs.home, '.local');
    const other = join(s.dirs.data, 'applications', 'e2e-opener.desktop');
    const otherContent = readFileSync(other);
    const build = readFileSync(SETTINGS.quillo);
    await withOfferedUpdate(s, '1.0.3', async (host) => {
      assert.equal(SETTINGS.quillo, join(prefix, 'bin', 'quillo'));
      const line = await waitForLogLine(s.quillo, NOT_OFFERED, { what: 'Quillo saying why updates are not offered' });
      assert.ok(line.includes(`${prefix} is not Quillo's own directory: it holds `), line);
      // Said in place of the check: no host was asked, nothing was downloaded.
      assert.equal(host.requestsFor(MANIFEST_PATH).length, 0, 'no manifest asked for');
      assert.equal(host.requestsFor('/quillo-1.0.3.tar.gz').length, 0, 'nothing downloaded');
      assert.ok(!(await s.trayLabels()).includes('Restart to update'), 'no update item');
      assert.equal((await s.web.invoke('desktop_info')).value.updateReady, null, 'nothing parked');
      const lines = readFileSync(s.quillo.logPath, 'utf8').split('\n').filter((l) => NOT_OFFERED.test(l));
      assert.equal(lines.length, 1, 'said once');

      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
      assert.ok(readFileSync(other).equals(otherContent), "the other program's file is still there");
      assert.ok(existsSync(s.appData), "Quillo's data directory is still there");
      assert.ok(existsSync(s.dirs.state), 'the state directory is still there');
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(build), 'Quillo itself is unchanged');
    }, { prefix });
  }));
