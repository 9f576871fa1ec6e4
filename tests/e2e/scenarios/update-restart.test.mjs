// A newer release found by the update check is offered in the tray above "Quit Quillo"; choosing it
// installs the release over the installation and restarts into the new version, which reaps the processes the
// earlier one left (WebKit's, which end when the re-execution closes their connections) and removes the
// earlier installation, kept aside until then.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';

import { until, withSession } from '../harness/session.mjs';
import { MANIFEST_PATH, withOfferedUpdate } from '../harness/update-host.mjs';

// The children of process `pid` (of all its threads), each with its state letter ("Z": ended, not reaped).
function childrenOf(pid) {
  const children = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    let list = '';
    try {
      list = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
    } catch {
      continue;  // the thread ended meanwhile
    }
    for (const child of list.split(' ').filter(Boolean)) {
      try {
        const stat = readFileSync(`/proc/${child}/stat`, 'utf8');
        children.push({ pid: Number(child), state: stat.slice(stat.lastIndexOf(')') + 2)[0], name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
      } catch {
        // reaped meanwhile
      }
    }
  }
  return children;
}

test('the tray installs a parked update and restarts into it', { timeout: 150000 }, () =>
  withSession({ name: 'update restart', quillo: false }, async (s) => {
    await withOfferedUpdate(s, '1.0.3', async (host, release, prefix) => {
      assert.equal((await s.web.invoke('desktop_info')).value.version, '1.0.2');

      await until(async () => (await s.trayLabels()).includes('Restart to update'), { timeoutMs: 60000, what: 'the update item' });
      assert.deepEqual((await s.trayLabels()).slice(-2), ['Restart to update', 'Quit Quillo']);
      assert.equal(host.requestsFor(MANIFEST_PATH)[0].accept, 'application/json');
      assert.equal(host.requestsFor('/quillo-1.0.3.tar.gz')[0].accept, 'application/octet-stream');
      assert.equal((await s.web.invoke('desktop_info')).value.updateReady, '1.0.3');

      const { seq } = (await s.web.records()).at(-1);
      const pid = s.quillo.pid;
      const earlierChildren = childrenOf(pid);
      assert.ok(earlierChildren.some((child) => child.name.startsWith('WebKit')), JSON.stringify(earlierChildren));
      const asked = host.requestsFor(MANIFEST_PATH).length;
      await s.trayClick('Restart to update');
      await s.waitWebReady({ afterSeq: seq, timeoutMs: 60000 });
      assert.equal(s.quillo.pid, pid, 'the restart re-executes in place');
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(release.executable), 'the new build is installed');
      assert.deepEqual(readdirSync(dirname(prefix)), ['quillo'], 'the earlier installation is removed once the new one runs');
      await until(() => {
        const children = childrenOf(pid);
        return children.every((child) => child.state !== 'Z' && !earlierChildren.some((earlier) => earlier.pid === child.pid));
      }, { timeoutMs: 30000, what: `the earlier version's children reaped, and no zombie child (${JSON.stringify(childrenOf(pid))})` });
      const info = (await s.web.invoke('desktop_info')).value;
      assert.equal(info.version, '1.0.3');
      assert.equal(info.updateReady, null);
      // The new version checks with the update-check program the release brought.
      await until(() => host.requestsFor(MANIFEST_PATH).length > asked, { timeoutMs: 60000, what: 'a check by the new version' });
      assert.ok(existsSync(join(prefix, 'bin', 'quillo-update-check')));
    });
  }));
