// Window main judges the page its own frame loads, not a frame's: a web app page whose frame keeps
// navigating to a foreign site while the page itself moves to another page of the web app stays in the
// window, and nothing is handed to the default browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession } from '../harness/session.mjs';
import { isLoad } from '../harness/webapp-client.mjs';

// The page asks for its next page, then fills the time until that load starts with frame navigations.
const leaveWhileTheFrameNavigates = `
  const frame = document.createElement('iframe');
  document.body.append(frame);
  location.href = '/slow?ms=1500';
  setTimeout(() => {
    for (let i = 0; i < 200; i++) frame.src = 'https://frame-navigation.invalid/' + i;
  }, 0);
  return true;`;

test('a frame navigating in window main does not change the page judged', { timeout: 150000 }, () =>
  withSession({ name: 'frame navigation judged' }, async (s) => {
    await s.waitWebReady();
    for (let round = 0; round < 3; round++) {
      const lastSeq = (await s.web.records()).at(-1).seq;
      await s.web.eval(leaveWhileTheFrameNavigates);
      const load = await s.web.waitFor((r) => r.seq > lastSeq && isLoad(r), { timeoutMs: 20000, what: 'the next page' });
      assert.equal(load.href, `${s.origin}/slow?ms=1500`, `round ${round}: the window stays on the page it went to`);
      await s.waitWebReady({ afterSeq: lastSeq });
      await sleep(500);
      assert.deepEqual(s.opened(), [], `round ${round}: nothing was handed to the default browser`);
    }
  }));
