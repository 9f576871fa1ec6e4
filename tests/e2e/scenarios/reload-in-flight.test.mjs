// The web app reloads while a note is in flight (dispatched, not yet answered): the new page gets the note
// right after it announces itself, without waiting for the answer timeout.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch, isInvoke, isLoad } from '../harness/webapp-client.mjs';

test('a note in flight during a reload is sent again after the new page says web_ready', { timeout: 120000 }, () =>
  withSession({ name: 'reload in flight' }, async (s) => {
    await s.waitWebReady();
    await s.web.setVerdicts([{ verdict: 'none', then: ['reload'] }]);
    await s.captureNote('Send the invoice');

    const [first] = await s.web.waitFor(isDispatch('capture_text'), { count: 1, what: 'the first dispatch' });
    const reloaded = await s.web.waitFor((r) => r.seq > first.seq && isLoad(r), { what: 'the reloaded page' });
    assert.notEqual(reloaded.page, first.page);
    // The answer timeout would send it again only 45 s after the first dispatch.
    const [, second] = await s.web.waitFor(isDispatch('capture_text'), { count: 2, timeoutMs: 40000, what: 'the dispatch to the new page' });
    assert.equal(second.page, reloaded.page);
    assert.deepEqual(second.payload, first.payload);
    const ready = await s.web.waitFor((r) => r.page === reloaded.page && isInvoke('web_ready', true)(r), { what: "the new page's web_ready" });
    assert.ok(second.at >= ready.started, 'not before the new page announced itself');
    assert.ok(second.at - first.at < 45000, 'before the 45 s answer timeout');
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
