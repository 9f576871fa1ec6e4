// A second launch that cannot reach the running instance (here: stopped, so it never answers) does not
// hang and does not pass for a success: it says why on stderr and ends with a non-zero status.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';

test('an unanswered second launch says why and fails', { timeout: 120000 }, () =>
  withSession({ name: 'second launch unanswered' }, async (s) => {
    await s.waitWebReady();
    process.kill(s.quillo.pid, 'SIGSTOP');
    let status;
    let second;
    try {
      second = s.launchAgain();
      status = await second.waitForExit(30000);
    } finally {
      process.kill(s.quillo.pid, 'SIGCONT');
    }
    assert.notEqual(status.code, 0, `the second launch fails (${JSON.stringify(status)})`);
    assert.equal(status.signal, null, 'it ends by itself');
    const said = /\[quillo\] Quillo is already running but could not be brought forward \(.+\)/;
    await until(() => said.test(readFileSync(second.logPath, 'utf8')), { what: 'the reason on stderr' });

    // The first instance, running again, still answers a later launch.
    const third = s.launchAgain();
    assert.deepEqual(await third.waitForExit(15000), { code: 0, signal: null });
    assert.ok(s.quillo.running);
  }));
