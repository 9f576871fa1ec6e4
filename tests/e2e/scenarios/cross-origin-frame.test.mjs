// A frame of another origin inside the web app tries every command through every way it can find: its own
// bridge, its parent's, the native message handler, and the relay's message format posted to the page. None
// may reach Quillo, and nothing of the application's state may change.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { BUILT_IN_TRAY, withSession } from '../harness/session.mjs';
import { isLoad } from '../harness/webapp-client.mjs';

test('a cross-origin frame in the web app reaches no command', { timeout: 120000 }, () =>
  withSession({ name: 'cross-origin frame' }, async (s) => {
    await s.waitWebReady();
    const lastSeq = (await s.web.records()).at(-1).seq;
    await s.web.eval(`location.href = '/with-frame'; return true;`);
    const load = await s.web.waitFor((r) => r.seq > lastSeq && isLoad(r), { what: 'the page with the frame' });
    assert.equal(load.href, `${s.origin}/with-frame`);
    await s.waitWebReady({ afterSeq: lastSeq });

    const done = await s.web.waitFor((r) => r.type === 'frame:done', { timeoutMs: 30000, what: 'the frame finishing its attempts' });
    assert.notEqual(new URL(done.href).origin, s.origin, 'the frame is of another origin');
    assert.deepEqual(done.reached, [], 'no attempt was answered');
    const byPath = {};
    for (const a of done.attempts) (byPath[a.path] ??= []).push(a);
    // Its own world has neither the bridge nor the native handler; the parent's bridge is out of reach.
    assert.deepEqual(byPath['window.__QUILLO__'].map((a) => a.outcome), ['unavailable']);
    assert.deepEqual(byPath['parent.__QUILLO__'].map((a) => a.outcome), ['threw']);
    assert.deepEqual(byPath['window.webkit.messageHandlers'].map((a) => a.outcome), ['unavailable']);
    for (const path of ['parent.postMessage', 'top.postMessage', 'self.postMessage']) {
      assert.equal(byPath[path].length, 26, `${path}: every command tried`);
    }
    await s.screenshot('web app with the foreign frame');
    await sleep(1500);

    // Nothing of it had an effect.
    assert.ok(!(s.readData('ui.json') ?? '').includes('FRAME-ATTACK'), 'ui.json untouched');
    assert.deepEqual(await s.trayLabels(), BUILT_IN_TRAY);
    assert.deepEqual(s.opened(), [], 'nothing was opened');
    assert.ok(['[]', null].includes(s.readData('outbox.json')), 'nothing was captured');
    const autostart = join(s.dirs.config, 'autostart');
    assert.deepEqual(existsSync(autostart) ? readdirSync(autostart) : [], [], 'launch at login untouched');
    assert.equal((await s.window('bar'))?.viewable ?? false, false, 'the bar stays hidden');
    const afterwards = await s.web.records();
    assert.deepEqual(afterwards.filter((r) => r.type === 'page:dispatch'), [], 'nothing was dispatched');
    // The web app itself still works.
    assert.equal((await s.web.invoke('get_autostart')).value, false);
  }));
