// While the web app cannot be reached, window main shows the boot page's offline screen; the page keeps
// probing every 4 s and opens the web app once it answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isLoad } from '../harness/webapp-client.mjs';

// The retry button's background (--primary, light).
const RETRY_BUTTON = '3aafa9';

test('the offline screen shows while the web app is down, and the web app opens once it is up', { timeout: 120000 }, () =>
  withSession({ name: 'offline then recovery', webapp: false, quillo: false }, async (s) => {
    await s.startQuillo();
    await s.waitWindow('main', (w) => w.viewable, { what: 'window main shown' });
    await until(async () => (await s.lookFor([RETRY_BUTTON])).colors[RETRY_BUTTON].count > 2000, {
      timeoutMs: 60000,
      intervalMs: 300,
      what: 'the offline screen with its retry button',
    });
    const offline = await s.screenshot('boot page offline', [RETRY_BUTTON]);
    const [x0, y0, x1, y1] = offline.colors[RETRY_BUTTON].box;
    const main = await s.window('main');
    assert.ok(x0 > main.x && x1 < main.x + main.width && y0 > main.y && y1 < main.y + main.height, 'the retry button is inside window main');

    // Stay down a little longer: the page goes on trying, and stays on its offline screen.
    await new Promise((resolve) => setTimeout(resolve, 5000));
    const still = await s.screenshot('boot page still offline', [RETRY_BUTTON]);
    assert.ok(still.colors[RETRY_BUTTON].count > 2000, 'still offline');

    // Nothing but the page's own retries can open it now (the 4 s between them are the page tests' to check,
    // on a fake clock).
    await s.startWebApp();
    await s.web.waitFor(isLoad, { timeoutMs: 60000, what: 'the web app opening after it came back' });
    await s.waitWebReady();
    const probes = (await s.web.records()).filter((r) => r.type === 'request' && r.path === '/' && !r.navigation);
    assert.equal(probes.length, 1, 'one probe reached the web app, then the page opened it');
    const shot = await s.screenshot('web app after recovery', [RETRY_BUTTON]);
    assert.equal(shot.colors[RETRY_BUTTON].count, 0, 'the offline screen is gone');
  }));
