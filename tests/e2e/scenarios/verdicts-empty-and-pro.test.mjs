// The other verdicts of the web app: "empty" takes the note off like ok (and the next one goes out at
// once); "pro_required" holds the queue until the web app announces itself again (web_ready).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

test('"empty" removes a note; "pro_required" holds it until web_ready', { timeout: 120000 }, () =>
  withSession({ name: 'verdicts empty and pro' }, async (s) => {
    await s.waitWebReady();

    // A note the web app finds empty (by its own rules): gone, not retried.
    await s.web.setVerdicts([{ verdict: 'empty' }]);
    await s.captureNote('...');
    await s.web.waitFor(isDispatch('capture_text'), { count: 1, what: 'the first note' });
    await until(() => s.readData('outbox.json') === '[]', { what: 'the note answered "empty" removed' });
    await s.waitWindow('toast', (w) => !w.viewable, { what: 'the first toast gone' });

    // "pro_required": held, however long, until the page says web_ready again.
    await s.web.setVerdicts([{ verdict: 'pro_required' }]);
    await s.captureNote('Export to PDF');
    const [, held] = await s.web.waitFor(isDispatch('capture_text'), { count: 2, what: 'the note for pro' });
    await until(() => s.readDataJson('outbox.json')?.[0]?.held === true, { what: 'the note held' });
    await sleep(7000);
    assert.equal((await s.web.records()).filter(isDispatch('capture_text')).length, 2, 'no retry of the held note, nor of the first');
    assert.equal((await s.web.invoke('web_ready')).ok, true);
    const [, , again] = await s.web.waitFor(isDispatch('capture_text'), { count: 3, what: 'the note after web_ready' });
    assert.deepEqual(again.payload, held.payload);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
