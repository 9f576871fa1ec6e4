// Closing window main only hides it; a second launch of the executable shows it again and ends at once;
// so does the tray's "Open Quillo".
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withSession } from '../harness/session.mjs';

async function closeMain(s) {
  const main = await s.waitWindow('main', (w) => w.viewable);
  await s.xdotool('windowactivate', '--sync', String(main.id));
  // openbox's own close binding: the window manager asks the window to close.
  await s.xdotool('key', 'alt+F4');
  await s.waitWindow('main', (w) => !w.viewable, { what: 'window main hidden after the close' });
}

test('closing main hides it; a second launch and the tray show it again', { timeout: 120000 }, () =>
  withSession({ name: 'close and second launch' }, async (s) => {
    await s.waitWebReady();
    await closeMain(s);
    assert.ok(s.quillo.running, 'Quillo goes on running');
    await s.screenshot('main closed');

    const second = s.launchAgain();
    const status = await second.waitForExit(15000);
    assert.deepEqual(status, { code: 0, signal: null }, 'the second launch ends at once, successfully');
    const shown = await s.waitWindow('main', (w) => w.viewable, { what: 'window main shown by the second launch' });
    assert.equal(await s.focusedWindow(), shown.id, 'and focused');
    assert.ok(s.quillo.running);
    await s.screenshot('main shown by the second launch');

    await closeMain(s);
    await s.trayClick('Open Quillo');
    await s.waitWindow('main', (w) => w.viewable, { what: 'window main shown by the tray' });
    // The page stayed loaded all along: still one page, still ready.
    const loads = (await s.web.records()).filter((r) => r.type === 'page:load');
    assert.equal(loads.length, 1);
    assert.equal((await s.web.invoke('desktop_info')).ok, true);
  }));
