// Debian's notification-daemon, a real desktop notification server, shows a scheduled notification as a
// bubble, and a click on the bubble brings window main forward and reaches the web app. Such a server
// reports the click and only then closes the notification; Quillo forgets a notification when the server
// reports it closed, so that order is what keeps the click alive.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { listInPage, scheduleInPage } from '../harness/notifications.mjs';
import { until, withSession } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

const DAEMON = '/usr/lib/notification-daemon/notification-daemon';
const SERVICE = ['--session', '--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications'];


test('a real notification server shows the notification and its click reaches the web app', { timeout: 170000 }, () =>
  withSession({ name: 'notifications real server', quillo: false }, async (s) => {
    s.spawn('notification-daemon', DAEMON, []);
    await until(async () => (await s.x('gdbus', ['call', ...SERVICE, '--method', 'org.freedesktop.Notifications.GetServerInformation'])).code === 0, {
      timeoutMs: 30000, what: 'notification-daemon answering on the session bus',
    });
    await s.startQuillo();
    await s.waitWebReady();
    assert.equal((await s.web.invoke('notify_permission')).value, 'granted');

    // The bubble goes away by itself after a few seconds: everything slow comes before it shows, and its
    // showing is heard from the X server rather than looked for.
    const main = await s.waitWindow('main', (w) => w.viewable);
    await s.xdotool('windowminimize', '--sync', String(main.id));
    const bubbles = await s.watchNamedWindows('Notification');
    const scheduled = await scheduleInPage(s.web, { identifier: 'tea', title: 'Tea', body: 'Steep it', data: 'x' }, 2);
    assert.equal(scheduled.answer.value, true);
    const shown = await bubbles.next('mapped', { what: 'the notification bubble on screen' });
    const { id } = bubbles.record(shown);
    await s.xdotool('mousemove', '--window', String(id), '150', '60', 'click', '1');

    const response = await s.web.waitFor(isDispatch('notification_response'), { what: 'notification_response after the click on the bubble' });
    assert.deepEqual(response.payload, {
      body: 'Steep it', data: 'x', identifier: 'tea', title: 'Tea', trigger: { date: scheduled.date, type: 'date' },
    });
    await s.waitWindow('main', (w) => w.viewable, { what: 'window main brought forward by the click' });
    await bubbles.next('unmapped', { after: shown, where: (r) => r.id === id, what: 'the server closing the bubble after the click' });
    assert.deepEqual((await listInPage(s.web)).list, []);
    await s.screenshot('main after the click on the bubble');
  }));
