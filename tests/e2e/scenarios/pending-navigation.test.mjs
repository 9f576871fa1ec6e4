// A call is judged by the page that is committed in window main, not by the one that is loading: while the
// web app navigates away (to a slow page of its own, or to the boot page) and keeps calling boot_state, every
// one of its calls is refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withSession } from '../harness/session.mjs';
import { isLoad } from '../harness/webapp-client.mjs';

// Calls boot_state without pause from the moment the navigation starts until the page goes away, and
// reports the tally as it leaves (and at once should a call ever be answered).
const spamWhileLeaving = (target) => `
  const tally = { answered: 0, refused: 0, other: [] };
  addEventListener('pagehide', () => api.report('spam-final', { tally }));
  setTimeout(() => { location.href = ${JSON.stringify(target)}; }, 0);
  const stop = Date.now() + 6000;
  (async () => {
    while (Date.now() < stop) {
      const batch = [];
      for (let i = 0; i < 10; i++) {
        batch.push(api.bridge.invoke('boot_state', {}).then(
          (value) => { tally.answered++; api.report('spam-answered', { value, href: location.href }); },
          (e) => { const text = api.errorText(e); if (text === 'Command boot_state not allowed by ACL') tally.refused++; else if (tally.other.length < 5) tally.other.push(text); }));
      }
      await Promise.all(batch);
    }
    api.report('spam-final', { tally, stayed: true });
  })();
  return true;`;

const TARGETS = [
  { name: 'a slow page of the web app', target: '/slow?ms=2500', lands: (s) => `${s.origin}/slow?ms=2500` },
  { name: 'the boot page', target: 'quillo://localhost/index.html', lands: (s) => `${s.origin}/` },
];

test('calls made while window main is loading another page are judged by the committed page', { timeout: 150000 }, () =>
  withSession({ name: 'pending navigation' }, async (s) => {
    await s.waitWebReady();
    for (const { name, target, lands } of TARGETS) {
      const lastSeq = (await s.web.records()).at(-1).seq;
      await s.web.eval(spamWhileLeaving(target));
      const final = await s.web.waitFor((r) => r.seq > lastSeq && r.type === 'page:spam-final', { timeoutMs: 20000, what: `the tally while leaving for ${name}` });
      assert.equal(final.stayed, undefined, `the page left for ${name}`);
      assert.equal(final.tally.answered, 0, `${name}: no boot_state answered to the web app`);
      assert.deepEqual(final.tally.other, [], name);
      assert.ok(final.tally.refused > 0, `${name}: the calls were made (and refused)`);
      const answered = (await s.web.records()).filter((r) => r.seq > lastSeq && r.type === 'page:spam-answered');
      assert.deepEqual(answered, [], name);
      // The web app is back, judged afresh.
      const load = await s.web.waitFor((r) => r.seq > lastSeq && isLoad(r), { what: `the web app after ${name}` });
      assert.equal(load.href, lands(s), name);
      await s.waitWebReady({ afterSeq: lastSeq });
      if (target.startsWith('quillo:')) {
        const probe = (await s.web.records()).find((r) => r.seq > lastSeq && r.type === 'request' && r.path === '/' && !r.navigation);
        assert.ok(probe, 'the boot page really loaded (it probed the web app)');
      }
    }
  }));
