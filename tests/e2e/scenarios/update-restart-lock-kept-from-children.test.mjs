// After a restart into an update, the single-instance lock passes to the new process on a descriptor that it
// makes close-on-exec before it starts anything: none of the processes it starts (WebKit's network and web
// processes) holds the lock. So when Quillo dies while one of them still lives, the next launch starts normally
// instead of taking that process for a running Quillo.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { test } from 'node:test';

import { descendants } from '../harness/processes.mjs';
import { until, withSession } from '../harness/session.mjs';
import { withOfferedUpdate } from '../harness/update-host.mjs';

// The processes among `pids` that have a descriptor open on the file at `path`.
function holdersOf(path, pids) {
  const file = statSync(path);
  return pids.filter((pid) => {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      return false; // ended
    }
    return fds.some((fd) => {
      try {
        const open = statSync(`/proc/${pid}/fd/${fd}`);
        return open.dev === file.dev && open.ino === file.ino;
      } catch {
        return false;
      }
    });
  });
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ');
  } catch {
    return '';
  }
}

test('after a restart into an update no child of Quillo holds the instance lock', { timeout: 200000 }, () =>
  withSession({ name: 'restart lock kept from children', quillo: false }, async (s) => {
    await withOfferedUpdate(s, '1.0.3', async () => {
      await until(async () => (await s.trayLabels()).includes('Restart to update'), { timeoutMs: 60000, what: 'the update item' });
      const { seq } = (await s.web.records()).at(-1);
      await s.trayClick('Restart to update');
      await s.waitWebReady({ afterSeq: seq, timeoutMs: 60000 });
      assert.equal((await s.web.invoke('desktop_info')).value.version, '1.0.3');

      const lock = s.dataPath('.instance.lock');
      const restarted = s.quillo;
      const children = descendants(restarted.pid);
      assert.deepEqual(holdersOf(lock, [restarted.pid]), [restarted.pid], 'the restarted Quillo holds the lock');
      assert.deepEqual(
        holdersOf(lock, children).map(commandLine),
        [],
        'processes started by the restarted Quillo hold its lock',
      );

      // Quillo dies while its network process lives on (stopped, it cannot see that Quillo has gone): a new
      // launch starts as usual.
      const network = children.find((pid) => commandLine(pid).includes('WebKitNetworkProcess'));
      assert.ok(network, `a network process among ${children.map(commandLine).join('; ')}`);
      process.kill(network, 'SIGSTOP');
      try {
        process.kill(restarted.pid, 'SIGKILL');
        await restarted.waitForExit(15000);
        const { seq: before } = (await s.web.records()).at(-1);
        await s.startQuillo();
        await s.waitWebReady({ afterSeq: before, timeoutMs: 60000 });
      } finally {
        process.kill(network, 'SIGKILL');
      }
      await until(() => commandLine(network) === '', { what: 'the stopped network process gone' });
    });
  }));
