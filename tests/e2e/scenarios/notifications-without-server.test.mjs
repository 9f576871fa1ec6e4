// With no notification service on the session bus nothing fails: permission is denied and requests are
// accepted. What comes due then stays due, in the list and in notifications.json, also across a restart,
// and is tried once per run, not over and over. When a real service (notification-daemon) comes onto the
// bus later, each is shown once: a one-shot then leaves the list, a daily one stays and is not shown again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { listInPage, scheduleDailyInPage, scheduleInPage, startNotificationDaemon, watchNotifyCalls } from '../harness/notifications.mjs';
import { until, withSession } from '../harness/session.mjs';

const ONCE = { identifier: 'once', title: 'Once', body: 'B', data: '' };
const LATER = { identifier: 'later', title: 'Later', body: 'B', data: '' };
const DAILY = { identifier: 'daily', title: 'Daily', body: 'Every day', data: 'd' };

const listed = async (s) => (await listInPage(s.web)).list.map((r) => r.identifier);
// What notifications.json holds: each identifier, with whether it is kept as due but not shown.
const kept = (s) => (s.readDataJson('notifications.json') ?? []).map((r) => [r.identifier, 'due_unshown' in r.trigger]);

test('without a notification service nothing fails, and what comes due waits for one', { timeout: 240000 }, () =>
  withSession({ name: 'notifications without server' }, async (s) => {
    const bus = await watchNotifyCalls(s);
    await s.waitWebReady();
    assert.equal((await s.web.invoke('notify_permission')).value, 'denied');
    assert.equal((await s.web.invoke('notify_request_permission')).value, 'denied');

    // A daily one at the next minute and a one-shot a second ahead, both due with no service.
    const daily = await scheduleDailyInPage(s.web, DAILY);
    assert.deepEqual(daily.answer, { ok: true, value: true });
    assert.deepEqual((await scheduleInPage(s.web, ONCE, 1)).answer, { ok: true, value: true });
    await until(() => bus.count('Once', 'failed') === 1, { what: 'Quillo trying the one-shot at its time' });
    await until(() => bus.count('Daily', 'failed') === 1, { timeoutMs: 120000, what: 'Quillo trying the daily one at its time' });
    assert.deepEqual(await listed(s), ['daily', 'once']);
    assert.deepEqual(kept(s), [['daily', true], ['once', false]]);
    assert.equal((await s.web.invoke('notify_cancel', { identifiers: ['nothing'] })).value, true);
    assert.equal((await s.web.invoke('notify_take_response')).value, null);

    // Restarted, still without a service: both are still due and tried once more at the start.
    await s.trayClick('Quit Quillo');
    assert.deepEqual(await s.quillo.waitForExit(15000), { code: 0, signal: null });
    const lastSeq = (await s.web.records()).at(-1).seq;
    await s.startQuillo();
    await s.waitWebReady({ afterSeq: lastSeq });
    await until(() => bus.count('Once', 'failed') === 2 && bus.count('Daily', 'failed') === 2, { what: 'Quillo trying both again at its start' });
    assert.deepEqual(await listed(s), ['daily', 'once']);

    // A one-shot that comes due in this run.
    assert.deepEqual((await scheduleInPage(s.web, LATER, 1)).answer, { ok: true, value: true });
    await until(() => bus.count('Later', 'failed') === 1, { what: 'Quillo trying the later one-shot at its time' });
    assert.deepEqual(await listed(s), ['daily', 'once', 'later']);

    // The desktop's notification service starts: each is shown once, and what was shown is settled.
    await startNotificationDaemon(s);
    await until(() => ['Once', 'Daily', 'Later'].every((title) => bus.count(title, 'shown') === 1), { what: 'all three shown by notification-daemon' });
    await s.screenshot('notification-daemon showing what waited');
    await until(async () => (await listed(s)).join() === 'daily', { what: 'the one-shots leaving the list' });
    await until(() => JSON.stringify(kept(s)) === JSON.stringify([['daily', false]]), { what: 'notifications.json holding the daily one, fired' });

    // Nothing is shown twice, and nothing was tried more than once per run before the service came.
    await sleep(3000);
    const tries = (title) => bus.calls().filter((c) => c.summary === title).map((c) => c.outcome);
    assert.deepEqual(tries('Once'), ['failed', 'failed', 'shown']);
    assert.deepEqual(tries('Daily'), ['failed', 'failed', 'shown']);
    assert.deepEqual(tries('Later'), ['failed', 'shown']);
    assert.ok(s.quillo.running);
  }));
