// Links the web app follows in window main: another https host goes to the default browser and main goes
// back home; plain http goes nowhere outside and main goes back home; mailto in the same window is refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession, until } from '../harness/session.mjs';
import { isLoad } from '../harness/webapp-client.mjs';

const CASES = [
  { link: 'link-elsewhere', opened: ['https://elsewhere.invalid/path?q=1'], home: true },
  { link: 'link-http', opened: [], home: true },
  { link: 'link-mail', opened: [], home: false },
];

test('links to other sites leave window main, which goes back to the web app', { timeout: 120000 }, () =>
  withSession({ name: 'external links' }, async (s) => {
    await s.waitWebReady();
    for (const { link, opened, home } of CASES) {
      const before = await s.web.records();
      const lastSeq = before.at(-1).seq;
      const page = before.filter(isLoad).at(-1).page;
      const openedBefore = s.opened().length;
      await s.web.eval(`document.getElementById(${JSON.stringify(link)}).click(); return true;`);
      if (home) {
        const load = await s.web.waitFor((r) => r.seq > lastSeq && isLoad(r), { what: `window main back home after ${link}` });
        assert.equal(load.href, `${s.origin}/`, link);
        await s.waitWebReady({ afterSeq: lastSeq });
      } else {
        await sleep(2500);
        const loads = (await s.web.records()).filter((r) => r.seq > lastSeq && isLoad(r));
        assert.deepEqual(loads, [], `${link}: window main did not navigate`);
        assert.equal(await s.web.eval('return api.pageId;'), page, `${link}: the same page is still there`);
      }
      if (opened.length) await until(() => s.opened().length >= openedBefore + opened.length, { what: `the opener called for ${link}` });
      else await sleep(500);
      assert.deepEqual(s.opened().slice(openedBefore), opened, link);
      assert.ok((await s.window('main')).viewable, `${link}: window main still shown`);
    }
    await s.screenshot('web app after the links');
  }));
