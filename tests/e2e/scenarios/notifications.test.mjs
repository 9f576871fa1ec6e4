// A notification the web app schedules is shown by the desktop's notification service at its time; a click
// on it brings window main forward and reaches the web app; pending requests outlive Quillo; a one-shot
// whose time passed while Quillo was not running is shown at the next start, and a click on it while the
// boot page shows reaches the web app once it is ready; another program's notification changes nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  clickNotification, closeNotification, foreignNotification, listInPage, notifyCalls, scheduleInPage, startNotificationServer, waitNotify,
} from '../harness/notifications.mjs';
import { until, withSession } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

const ONE_SHOT = { identifier: 'soon', title: 'Tea <time> & cake', body: 'Steep <b>4</b> min & enjoy', data: '{"note":7}' };
const DAILY = {
  identifier: 'daily-tea', title: 'Daily', body: 'Every day', data: 'd',
  trigger: { type: 'daily', hour: 23, minute: 59 },
};

async function closeMain(s) {
  const main = await s.waitWindow('main', (w) => w.viewable);
  await s.xdotool('windowactivate', '--sync', String(main.id));
  await s.xdotool('key', 'alt+F4');
  await s.waitWindow('main', (w) => !w.viewable, { what: 'window main hidden after the close' });
}

test('scheduled notifications are shown, clicked, kept and handed over', { timeout: 170000 }, () =>
  withSession({ name: 'notifications', quillo: false }, async (s) => {
    const server = await startNotificationServer(s);
    await s.startQuillo();
    await s.waitWebReady();
    assert.equal((await s.web.invoke('notify_permission')).value, 'granted');

    // A one-shot two seconds ahead reaches the service at its time, with the title and the body as given.
    const scheduled = await scheduleInPage(s.web, ONE_SHOT, 2);
    assert.deepEqual(scheduled.answer, { ok: true, value: true });
    assert.equal((await s.web.invoke('notify_schedule', { request: DAILY })).value, true);
    const shown = await waitNotify(server, (n) => n.summary === ONE_SHOT.title, { what: 'the one-shot shown' });
    assert.equal(shown.app, 'Quillo');
    assert.equal(shown.body, 'Steep &lt;b&gt;4&lt;/b&gt; min &amp; enjoy');
    assert.deepEqual(shown.actions.slice(0, 1), ['default']);
    assert.ok(shown.hints.includes('image-data') && shown.hints.includes('sound-name'));
    assert.equal(notifyCalls(server).length, 1);

    // Once fired, the one-shot leaves the list; the daily one stays, in the record's member order.
    const listed = await listInPage(s.web);
    assert.deepEqual(listed.list, [{ ...DAILY, trigger: { type: 'daily', hour: 23, minute: 59 } }]);
    assert.deepEqual(listed.order, [[['identifier', 'title', 'body', 'data', 'trigger'], ['type', 'hour', 'minute']]]);

    // A click brings the hidden window main forward and the web app receives the response.
    await closeMain(s);
    await clickNotification(s, shown.id);
    await s.waitWindow('main', (w) => w.viewable, { what: 'window main shown by the click' });
    const response = await s.web.waitFor(isDispatch('notification_response'), { what: 'notification_response' });
    assert.deepEqual(Object.keys(response.payload), ['body', 'data', 'identifier', 'title', 'trigger']);
    assert.deepEqual(response.payload, {
      body: ONE_SHOT.body, data: ONE_SHOT.data, identifier: 'soon', title: ONE_SHOT.title,
      trigger: { date: scheduled.date, type: 'date' },
    });
    await s.screenshot('main brought forward by the click');

    // Another program's notification: its click changes nothing.
    const foreign = await foreignNotification(s);
    await clickNotification(s, foreign);
    await sleep(1500);
    assert.equal((await s.web.recordsOf('page:dispatch')).filter((r) => r.name === 'notification_response').length, 1);

    // A notification the service reported closed is forgotten: a click it reports afterwards changes nothing,
    // while the first one, still open, can be clicked again. The service's signals keep their order, so the
    // second response says that the stray click has been handled.
    assert.equal((await scheduleInPage(s.web, { ...ONE_SHOT, identifier: 'dismissed', title: 'Dismissed' }, 1)).answer.value, true);
    const dismissed = await waitNotify(server, (n) => n.summary === 'Dismissed', { what: 'the notification to dismiss shown' });
    await closeNotification(s, dismissed.id);
    await clickNotification(s, dismissed.id);
    await clickNotification(s, shown.id);
    await s.web.waitFor(isDispatch('notification_response'), { count: 2, what: 'the response to the second click on the open notification' });
    assert.deepEqual((await s.web.recordsOf('page:dispatch')).filter((r) => r.name === 'notification_response').map((r) => r.payload.identifier), ['soon', 'soon']);

    // A one-shot due while Quillo is not running, and a restart while the web app cannot be reached.
    const missedOne = await scheduleInPage(s.web, { ...ONE_SHOT, identifier: 'missed', title: 'Missed' }, 2);
    assert.equal(missedOne.answer.value, true);
    await s.trayClick('Quit Quillo');
    await s.quillo.waitForExit(15000);
    await s.stopWebApp();
    // Its time passes while Quillo is not running (the page's clock is this machine's).
    await until(() => Date.now() > missedOne.date + 500, { timeoutMs: 60000, what: 'the missed one-shot due' });
    await s.startQuillo();
    const missed = await waitNotify(server, (n) => n.summary === 'Missed', { what: 'the missed one-shot shown at start' });
    assert.equal(notifyCalls(server).filter((n) => n.summary === 'Missed').length, 1);
    await clickNotification(s, missed.id);
    await s.waitWindow('main', (w) => w.viewable, { what: 'window main shown by the click on the boot page' });
    await s.screenshot('boot page after the click');

    await s.startWebApp();
    await s.waitWebReady({ timeoutMs: 30000 });
    const handed = await s.web.waitFor(isDispatch('notification_response'), { what: 'the parked response after web_ready' });
    assert.equal(handed.payload.identifier, 'missed');
    assert.equal((await s.web.invoke('notify_take_response')).value, null);

    // The daily request outlived the restart and is listed again.
    const again = await listInPage(s.web);
    assert.deepEqual(again.list.map((r) => r.identifier), ['daily-tea']);
    await until(() => s.readDataJson('notifications.json')?.length === 1, { what: 'notifications.json holding one request' });
  }));
