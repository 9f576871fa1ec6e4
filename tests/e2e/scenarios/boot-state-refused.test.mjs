// The web app may call its own commands, and nothing that belongs to the local pages: the refusal text is
// the permission layer's, and a refused call changes nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession } from '../harness/session.mjs';

const REFUSED = [
  ['boot_state', {}],
  ['debug_log', { message: 'hello' }],
  ['bar_show', {}],
  ['bar_submit', { text: 'from the web app' }],
  ['bar_state', {}],
];

test('boot_state and the bar commands are refused to the web app', { timeout: 120000 }, () =>
  withSession({ name: 'boot state refused' }, async (s) => {
    await s.waitWebReady();
    for (const [command, args] of REFUSED) {
      const result = await s.web.invoke(command, args);
      assert.deepEqual(result, { ok: false, error: `Command ${command} not allowed by ACL` }, command);
    }
    // The web app may not listen to the application's events either.
    const listen = await s.web.eval(`
      try { await api.bridge.listen('toast', () => {}); return 'listening'; }
      catch (e) { return api.errorText(e); }`);
    assert.match(listen, /not allowed/);
    // Its own commands still work.
    const info = await s.web.invoke('desktop_info');
    assert.equal(info.ok, true);

    await sleep(1000);
    assert.equal((await s.window('bar'))?.viewable ?? false, false, 'the bar stays hidden');
    assert.ok(['[]', null].includes(s.readData('outbox.json')), 'nothing was captured');
  }));
