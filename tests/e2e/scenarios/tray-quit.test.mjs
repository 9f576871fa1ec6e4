// "Quit Quillo" ends the application with status 0, and its WebKit processes with it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession, until } from '../harness/session.mjs';
import { descendants } from '../harness/processes.mjs';

test('quitting from the tray ends the process with status 0', { timeout: 120000 }, () =>
  withSession({ name: 'tray quit' }, async (s) => {
    await s.waitWebReady();
    const family = descendants(s.quillo.pid);
    assert.ok(family.length > 0, 'Quillo runs its web processes');
    await s.trayClick('Quit Quillo');
    assert.deepEqual(await s.quillo.waitForExit(15000), { code: 0, signal: null });
    await until(() => s.watcherEvents('unregistered').length === 1, { what: 'the tray icon leaving' });
    await sleep(1000);
    // Still running (a zombie waiting for its reaper does not count).
    const alive = family.flatMap((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const state = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0];
        return state === 'Z' ? [] : [`${pid} ${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))} ${state}`];
      } catch {
        return [];
      }
    });
    assert.deepEqual(alive, [], 'no process of Quillo is left');
  }));
