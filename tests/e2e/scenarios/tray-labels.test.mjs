// The tray's items carry the web app's texts as soon as set_ui gives them, fall back to the built-in text
// for a blank one, and keep them across a restart (ui.json).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BUILT_IN_TRAY, withSession, until } from '../harness/session.mjs';

const GERMAN = {
  tray_new: 'Neues Quil',
  tray_voice: 'Quil per Stimme',
  tray_screenshot: 'Quil als Bildschirmfoto',
  tray_open: 'Quillo öffnen',
  tray_update: 'Neu starten zum Aktualisieren',
  tray_quit: 'Quillo beenden',
};
const GERMAN_MENU = ['Neues Quil', 'Quil per Stimme', 'Quil als Bildschirmfoto', 'Quillo öffnen', 'Quillo beenden'];

test('tray labels follow set_ui', { timeout: 120000 }, () =>
  withSession({ name: 'tray labels' }, async (s) => {
    await s.waitWebReady();
    const menu = await s.trayMenu();
    assert.equal(menu.id, 'quillo');
    assert.deepEqual(menu.entries.filter((e) => e.visible).map((e) => e.label), BUILT_IN_TRAY);
    assert.ok(menu.entries.filter((e) => e.visible).every((e) => e.enabled));

    assert.equal((await s.web.invoke('set_ui', { ui: { signedIn: true, strings: GERMAN } })).ok, true);
    assert.deepEqual(await s.trayLabels(), GERMAN_MENU);

    // A blank text falls back to the built-in one; the others keep theirs.
    assert.equal((await s.web.invoke('set_ui', { ui: { signedIn: true, strings: { ...GERMAN, tray_new: '   ' } } })).ok, true);
    assert.deepEqual(await s.trayLabels(), ['New quil', ...GERMAN_MENU.slice(1)]);

    // The next start shows the stored texts before the web app says anything.
    await s.trayClick('Quillo beenden');
    assert.deepEqual(await s.quillo.waitForExit(15000), { code: 0, signal: null });
    await s.web.configure({ autoStart: false });
    await s.startQuillo();
    await until(async () => JSON.stringify(await s.trayLabels()) === JSON.stringify(['New quil', ...GERMAN_MENU.slice(1)]), {
      what: 'the stored labels after a restart',
    });

    // Back to the built-in texts.
    await s.web.waitFor((r) => r.type === 'page:started' && r.seq > 0 && r.autoStart === false, { what: 'the idle page after the restart' });
    const reset = await s.web.invoke('set_ui', { ui: { signedIn: true } });
    assert.equal(reset.ok, true);
    assert.deepEqual(await s.trayLabels(), BUILT_IN_TRAY);
  }));
