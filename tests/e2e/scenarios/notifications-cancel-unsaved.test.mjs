// A cancel that cannot be saved is refused, as a schedule that cannot be saved is: notify_cancel answers
// false, and the request stays, in the list and in notifications.json. Once the data directory takes
// writes again, the cancel goes through and stays done after a restart.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { test } from 'node:test';

import { listInPage } from '../harness/notifications.mjs';
import { withSession } from '../harness/session.mjs';

const DAILY = { identifier: 'daily', title: 'Daily', body: 'Every day', data: 'd', trigger: { type: 'daily', hour: 8, minute: 0 } };

const listed = async (s) => (await listInPage(s.web)).list.map((r) => r.identifier);
const kept = (s) => (s.readDataJson('notifications.json') ?? []).map((r) => r.identifier);

async function restart(s) {
  await s.trayClick('Quit Quillo');
  assert.deepEqual(await s.quillo.waitForExit(15000), { code: 0, signal: null });
  const lastSeq = (await s.web.records()).at(-1).seq;
  await s.startQuillo();
  await s.waitWebReady({ afterSeq: lastSeq });
}

test('a cancel that cannot be saved is refused and the request stays', { timeout: 170000 }, () =>
  withSession({ name: 'notifications cancel unsaved' }, async (s) => {
    await s.waitWebReady();
    assert.equal((await s.web.invoke('notify_schedule', { request: DAILY })).value, true);
    assert.equal((await s.web.invoke('notify_schedule', { request: { ...DAILY, identifier: 'other' } })).value, true);
    assert.deepEqual(kept(s), ['daily', 'other']);

    // No file can be written in the data directory: its temporary is a directory (this stops root too, whom
    // a read-only mode would not stop).
    const blocker = s.dataPath('notifications.json.tmp');
    mkdirSync(blocker);
    assert.equal((await s.web.invoke('notify_schedule', { request: { ...DAILY, identifier: 'new' } })).value, false);
    assert.equal((await s.web.invoke('notify_cancel', { identifiers: ['daily'] })).value, false);
    assert.deepEqual(await listed(s), ['daily', 'other']);
    assert.deepEqual(kept(s), ['daily', 'other']);
    // Cancelling what is not there keeps nothing and is no failure.
    assert.equal((await s.web.invoke('notify_cancel', { identifiers: ['nothing'] })).value, true);

    rmSync(blocker, { recursive: true });
    assert.equal((await s.web.invoke('notify_cancel', { identifiers: ['daily'] })).value, true);
    assert.deepEqual(await listed(s), ['other']);
    assert.deepEqual(kept(s), ['other']);
    await restart(s);
    assert.deepEqual(await listed(s), ['other']);
  }));
