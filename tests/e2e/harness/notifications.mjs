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

// Debian's notification-daemon, a real desktop notification server; resolves once it answers on the bus.
export async function startNotificationDaemon(s) {
  const daemon = s.spawn('notification-daemon', '/usr/lib/notification-daemon/notification-daemon', []);
  await until(async () => (await s.x('gdbus', ['call', ...SERVICE, '--method', 'org.freedesktop.Notifications.GetServerInformation'])).code === 0, {
    timeoutMs: 30000, what: 'notification-daemon answering on the session bus',
  });
  return daemon;
}

// Watches the session bus (dbus-monitor) for every Notify call, whoever serves it. `calls()` answers them in
// order as { summary, outcome }, outcome 'shown' (a server answered), 'failed' (an error came back) or
// undefined (no answer yet).
export async function watchNotifyCalls(s) {
  const monitor = s.spawn('dbus-monitor', 'dbus-monitor', [
    '--session', 'type=method_call,interface=org.freedesktop.Notifications,member=Notify', 'type=method_return', 'type=error',
  ]);
  // The bus takes its name away once it has made it a monitor.
  await monitor.waitForLine((line) => line.includes('member=NameLost'), { what: 'that it monitors the bus' });
  const calls = () => {
    const found = [];
    const byCall = new Map();
    let block = null;
    for (const line of monitor.lines) {
      if (!line.startsWith(' ')) {
        block = null;
        const field = (name) => line.match(new RegExp(` ${name}=(\\S+)`))?.[1];
        if (line.startsWith('method call ') && line.includes('member=Notify')) {
          block = { sender: field('sender'), args: [] };
          const call = { summary: undefined, outcome: undefined };
          byCall.set(`${block.sender} ${field('serial')}`, call);
          block.call = call;
          found.push(call);
        } else if (line.startsWith('method return ') || line.startsWith('error ')) {
          const call = byCall.get(`${field('destination')} ${field('reply_serial')}`);
          if (call) call.outcome = line.startsWith('error ') ? 'failed' : 'shown';
        }
      } else if (block && /^ {3}\S/.test(line)) {
        // Notify's arguments: app name, replaced id, icon, summary, ...
        block.args.push(line.trim());
        if (block.args.length === 4) block.call.summary = block.args[3].match(/^string "(.*)"$/)?.[1];
      }
    }
    return found;
  };
  return { calls, count: (summary, outcome) => calls().filter((c) => c.summary === summary && c.outcome === outcome).length };
}

// The page's request for a one-shot `seconds` ahead of its own clock.
export function scheduleInPage(web, request, secondsAhead) {
  return web.eval(`
    const request = ${JSON.stringify(request)};
    request.trigger = { type: 'date', date: Date.now() + ${secondsAhead * 1000} };
    const answer = await api.call('notify_schedule', { request });
    return { answer, date: request.trigger.date };`);
}

// The page's request for a daily one at its clock's next whole minute that is at least 5 s away; `dueAt` is
// when that is, in milliseconds since the epoch.
export function scheduleDailyInPage(web, request) {
  return web.eval(`
    const dueAt = (Math.floor((Date.now() + 5000) / 60000) + 1) * 60000;
    const at = new Date(dueAt);
    const request = ${JSON.stringify(request)};
    request.trigger = { type: 'daily', hour: at.getHours(), minute: at.getMinutes() };
    const answer = await api.call('notify_schedule', { request });
    return { answer, dueAt, trigger: request.trigger };`);
}

// The notify_list answer with every object's member order, as the page sees it.
export async function listInPage(web) {
  return web.eval(`
    const answer = await api.call('notify_list');
    return { ok: answer.ok, list: answer.value, order: (answer.value ?? []).map((r) => [Object.keys(r), Object.keys(r.trigger)]) };`);
}
