// The web app never gets a second window: window.open and target=_blank are refused; https and mailto
// addresses go to the desktop's default handler instead, anything else goes nowhere.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { SETTINGS, withSession, until } from '../harness/session.mjs';
import { isLoad } from '../harness/webapp-client.mjs';

const OPENS = [
  { url: 'https://elsewhere.invalid/popup?x=1', opened: true },
  { url: 'http://elsewhere.invalid/plain-popup', opened: false },
  { url: 'mailto:someone@example.invalid', opened: true },
  { url: 'quillo://localhost/index.html', opened: false },
  { url: 'file:///etc/hostname', opened: false },
  { url: `https://127.0.0.1:${SETTINGS.port ?? 47443}/second-window`, opened: true },
];

test('window.open and target=_blank open no window; https and mailto go to the default handler', { timeout: 120000 }, () =>
  withSession({ name: 'new window refused' }, async (s) => {
    await s.waitWebReady();
    const windowsBefore = await s.topLevelIds();
    const records = await s.web.records();
    const lastSeq = records.at(-1).seq;
    const page = records.filter(isLoad).at(-1).page;

    // Each open comes from a click of the user, as the web app's would; without one WebKit blocks the popup
    // before Quillo is asked.
    const expected = [];
    for (const { url, opened } of OPENS) {
      const point = await s.web.eval(`return api.button('open', () => {
        const w = window.open(${JSON.stringify(url)});
        api.report('window-open', { url: ${JSON.stringify(url)}, result: w === null ? 'null' : typeof w });
      });`);
      const before = (await s.web.records()).at(-1).seq;
      await s.clickInMain(point);
      const done = await s.web.waitFor((r) => r.seq > before && r.type === 'page:window-open', { what: `window.open(${url})` });
      assert.equal(done.result, 'null', `window.open(${url}) gives no window`);
      if (opened) {
        expected.push(url);
        await until(() => s.opened().length === expected.length, { what: `the opener called for ${url}` });
      }
    }
    const link = await s.web.eval(`const r = document.getElementById('link-blank').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    await s.clickInMain(link);
    expected.push('https://elsewhere.invalid/blank-target');
    await until(() => s.opened().length === expected.length, { what: 'the opener called for the target=_blank link' });
    await sleep(1500);
    assert.deepEqual(s.opened(), expected);

    // No new window came up, and window main still shows the same page.
    const windowsAfter = await s.topLevelIds();
    const freshShown = [];
    for (const id of windowsAfter) if (!windowsBefore.has(id) && (await s.isViewable(id))) freshShown.push(id);
    assert.deepEqual(freshShown, [], 'no new window is shown');
    assert.deepEqual((await s.web.records()).filter((r) => r.seq > lastSeq && isLoad(r)), [], 'window main did not navigate');
    assert.equal(await s.web.eval('return api.pageId;'), page);
  }));
