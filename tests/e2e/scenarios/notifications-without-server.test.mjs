// With no notification service on the session bus nothing fails: permission is denied, a one-shot is
// accepted, its time passes without a notification, and it leaves the list.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { listInPage, scheduleInPage } from '../harness/notifications.mjs';
import { withSession } from '../harness/session.mjs';

test('without a notification service nothing fails', { timeout: 120000 }, () =>
  withSession({ name: 'notifications without server' }, async (s) => {
    await s.waitWebReady();
    assert.equal((await s.web.invoke('notify_permission')).value, 'denied');
    assert.equal((await s.web.invoke('notify_request_permission')).value, 'denied');
    const scheduled = await scheduleInPage(s.web, { identifier: 'a', title: 'T', body: 'B', data: '' }, 1);
    assert.deepEqual(scheduled.answer, { ok: true, value: true });
    await sleep(2500);
    assert.deepEqual((await listInPage(s.web)).list, []);
    assert.deepEqual((await s.web.invoke('notify_cancel', { identifiers: ['a'] })).value, true);
    assert.equal((await s.web.invoke('notify_take_response')).value, null);
    assert.ok(s.quillo.running);
  }));
