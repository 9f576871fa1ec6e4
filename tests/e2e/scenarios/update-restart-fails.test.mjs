// The release passes every check, is installed, but re-executing into it fails (its program interpreter is a
// relative path: found from "/", where the release was tried, but not from Quillo's working directory): Quillo
// says so, puts the earlier installation back and goes on running as the one instance, so a second launch of
// the installation brings it forward instead of starting another.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { SETTINGS, until, withSession } from '../harness/session.mjs';
import { makeRelease, nextWithRelativeInterpreter, waitForLogLine, withOfferedUpdate } from '../harness/update-host.mjs';

test('a failed restart puts the earlier installation back and leaves one running Quillo that a second launch brings forward', { timeout: 170000 }, () =>
  withSession({ name: 'update restart fails', quillo: false }, async (s) => {
    const build = readFileSync(SETTINGS.quillo);
    const release = () => makeRelease(s.tmp, '1.0.3', { executable: nextWithRelativeInterpreter() });
    await withOfferedUpdate(s, '1.0.3', async (host, offered, prefix) => {
      await until(async () => (await s.trayLabels()).includes('Restart to update'), { timeoutMs: 60000, what: 'the update item' });
      const pid = s.quillo.pid;
      await s.trayClick('Restart to update');
      const line = await waitForLogLine(s.quillo, /^\[quillo\] could not restart into the update/, { what: 'Quillo saying the restart failed' });
      assert.match(line, /No such file or directory/);
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(build), 'the earlier installation is back');
      assert.deepEqual(readdirSync(dirname(prefix)), ['quillo'], 'the release that could not start is gone');
      assert.ok(s.quillo.running, 'Quillo goes on running');
      assert.equal(s.quillo.pid, pid);

      const main = await s.waitWindow('main', (w) => w.viewable);
      await s.xdotool('windowactivate', '--sync', String(main.id));
      await s.xdotool('key', 'alt+F4');
      await s.waitWindow('main', (w) => !w.viewable, { what: 'window main hidden after the close' });

      assert.equal(SETTINGS.quillo, join(prefix, 'bin', 'quillo'));
      const second = s.launchAgain();
      assert.deepEqual(await second.waitForExit(30000), { code: 0, signal: null }, 'the second launch hands over and ends');
      await s.waitWindow('main', (w) => w.viewable, { what: 'window main brought forward by the second launch' });
      assert.ok(s.quillo.running);
      assert.equal((await s.web.invoke('desktop_info')).value.version, '1.0.2', 'the page still talks to the first Quillo');
    }, { release });
  }));
