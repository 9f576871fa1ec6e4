// A note the web app has not taken when Quillo quits stays in outbox.json and is delivered after the next
// start.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

test('notes waiting at quit are delivered after the next start', { timeout: 120000 }, () =>
  withSession({ name: 'waiting at quit' }, async (s) => {
    await s.waitWebReady();
    // The web app never answers.
    await s.web.setVerdicts([{ verdict: 'none' }]);
    await s.captureNote('Pick up the parcel');
    const [first] = await s.web.waitFor(isDispatch('capture_text'), { count: 1, what: 'the dispatch' });

    await s.trayClick('Quit Quillo');
    assert.deepEqual(await s.quillo.waitForExit(15000), { code: 0, signal: null });
    const stored = s.readDataJson('outbox.json');
    assert.equal(stored.length, 1);
    assert.equal(stored[0].id, first.payload.id);
    assert.equal(stored[0].text, 'Pick up the parcel');

    const lastSeq = (await s.web.records()).at(-1).seq;
    await s.startQuillo();
    await s.waitWebReady({ afterSeq: lastSeq });
    const again = await s.web.waitFor((r) => r.seq > lastSeq && isDispatch('capture_text')(r), { what: 'the dispatch after the restart' });
    assert.deepEqual(again.payload, first.payload);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
