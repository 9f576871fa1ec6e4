// The boot page shows while it probes the web app, then replaces itself with it; the web app finds the page
// bridge, and its first calls are answered.
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isInvoke, isLoad } from '../harness/webapp-client.mjs';

test('the boot page opens the web app, which reaches Quillo through the page bridge', { timeout: 120000 }, () =>
  withSession({ name: 'boot', quillo: false, webConfig: { probeDelayMs: 2500 } }, async (s) => {
    await s.startQuillo();
    // The probe is held back by the stand-in, so the boot page's opening screen stays up for a while.
    const probe = await s.web.waitFor((r) => r.type === 'request' && r.path === '/' && !r.navigation, { what: 'the boot page probe' });
    const main = await s.waitWindow('main', (w) => w.viewable, { what: 'window main shown' });
    assert.deepEqual([main.width, main.height], [1280, 820]);
    await s.screenshot('boot page opening');

    const load = await s.web.waitFor(isLoad, { what: 'the web app page loading' });
    assert.equal(load.href, `${s.origin}/`);
    assert.equal(load.bridge, 'object');
    assert.equal(load.invoke, 'function');
    assert.equal(load.listen, 'function');
    assert.ok(load.seq > probe.seq, 'the page loads after the probe');
    // The bridge's native handler lives in another world: the page's own world has none to misuse.
    assert.deepEqual(load.mainWorldHandlers ?? [], []);

    await s.waitWebReady();
    const setUi = await s.web.waitFor(isInvoke('set_ui'));
    assert.equal(setUi.ok, true, setUi.error);
    assert.equal(setUi.value, null);
    const info = await s.web.waitFor(isInvoke('desktop_info'));
    assert.equal(info.ok, true, info.error);
    assert.deepEqual(Object.keys(info.value), ['platform', 'updateReady', 'version']);
    assert.equal(info.value.platform, 'linux');
    assert.equal(info.value.updateReady, null);
    assert.match(info.value.version, /^\d+\.\d+\.\d+/);
    await until(async () => (await s.window('main'))?.viewable, { what: 'main still shown' });
    await s.screenshot('web app');
    // What set_ui stored is what the next start reads.
    assert.deepEqual(s.readDataJson('ui.json'), { theme: null, rtl: false, locale: null, signedIn: true, strings: {}, phrases: [] });
    // The web app's website data lives in Quillo's own data directory, and nowhere else in the user's data or cache.
    assert.ok(existsSync(s.dataPath('webkit/data')), 'website data under the data directory');
    assert.deepEqual(readdirSync(s.dirs.data).filter((name) => name !== 'applications'), ['app.quillo.client']);
    // (The cache holds only what the session's window manager and GL library keep there.)
    const cached = existsSync(s.dirs.cache) ? readdirSync(s.dirs.cache) : [];
    assert.deepEqual(cached.filter((name) => /quillo|webkit/i.test(name)), []);
  }));
