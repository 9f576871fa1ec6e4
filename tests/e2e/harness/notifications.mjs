// The stand-in desktop notification service (tools/notify-server) and what the tests do with it.
import { join } from 'node:path';

import { SETTINGS, until } from './session.mjs';

const SERVICE = ['--session', '--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications'];

export async function startNotificationServer(s) {
  const server = s.spawn('notify-server', join(SETTINGS.tools, 'notify-server'), []);
  await server.waitForLine((line) => line.includes('"owned"'), { what: 'that it owns the notification service name' });
  return server;
}

export const notifyCalls = (server) => server.jsonLines().filter((line) => line.event === 'notify');

export function waitNotify(server, predicate, { timeoutMs = 30000, what = 'a notification shown' } = {}) {
  return until(() => notifyCalls(server).find(predicate), { timeoutMs, what });
}

async function gdbus(s, args) {
  const result = await s.x('gdbus', ['call', ...SERVICE, ...args]);
  if (result.code !== 0) throw new Error(`gdbus ${args.join(' ')}: ${result.code} ${result.stderr}`);
  return result.stdout;
}

// The service emits ActionInvoked for notification `id`, as when the user clicks it.
export function clickNotification(s, id) {
  return gdbus(s, ['--method', 'org.quillo.test.NotificationServer.Click', String(id)]);
}

// The service reports notification `id` closed, as when the user dismisses it.
export function closeNotification(s, id) {
  return gdbus(s, ['--method', 'org.quillo.test.NotificationServer.Close', String(id)]);
}

// Another program shows a notification of its own; resolves with its id.
export async function foreignNotification(s) {
  const out = await gdbus(s, ['--method', 'org.freedesktop.Notifications.Notify', '--', "'Other'", '0', "''", "'Foreign'", "'another program'", '@as []', '@a{sv} {}', '-1']);
  return Number(out.match(/uint32 (\d+)/)[1]);
}

// The page's request for a one-shot `seconds` ahead of its own clock.
export function scheduleInPage(web, request, secondsAhead) {
  return web.eval(`
    const request = ${JSON.stringify(request)};
    request.trigger = { type: 'date', date: Date.now() + ${secondsAhead * 1000} };
    const answer = await api.call('notify_schedule', { request });
    return { answer, date: request.trigger.date };`);
}

// The notify_list answer with every object's member order, as the page sees it.
export async function listInPage(web) {
  return web.eval(`
    const answer = await api.call('notify_list');
    return { ok: answer.ok, list: answer.value, order: (answer.value ?? []).map((r) => [Object.keys(r), Object.keys(r.trigger)]) };`);
}
