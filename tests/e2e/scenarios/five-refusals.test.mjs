// The web app refuses a note five times (and announces itself again after each refusal, so no back-off
// is waited for): the note leaves the outbox and its words come back in the bar, from where Return sends
// them again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

const TEXT = 'Renew the passport';
const REFUSE = { verdict: 'refuse', reason: 'quota', then: ['web_ready'] };

test('after the fifth refusal the words come back in the bar', { timeout: 120000 }, () =>
  withSession({ name: 'five refusals' }, async (s) => {
    await s.waitWebReady();
    await s.web.setVerdicts([REFUSE, REFUSE, REFUSE, REFUSE, REFUSE]);
    // The five refusals can take less time than one look at the screen: the bar's hiding and its coming
    // back are heard from the X server, not looked for.
    const barMaps = await s.watchMapEvents('bar');
    await s.captureNote(TEXT);
    const hidden = await barMaps.next('unmapped', { what: 'the bar hidden after Return' });

    const refused = await s.web.waitFor(isDispatch('capture_text'), { count: 5, timeoutMs: 60000, what: 'five dispatches' });
    assert.equal(new Set(refused.map((d) => d.payload.id)).size, 1, 'the same note each time');
    await barMaps.next('mapped', { after: hidden, what: 'the bar shown again after the fifth refusal' });
    const bar = await s.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown again with the words' });
    await until(() => s.readData('outbox.json') === '[]', { what: 'the note out of the outbox' });
    await s.waitWindow('toast', (w) => !w.viewable, { what: 'the first toast gone' });
    await s.screenshot('bar with the words given back');
    await sleep(2000);
    assert.equal((await s.web.records()).filter(isDispatch('capture_text')).length, 5, 'no sixth dispatch');

    // The words are in the field: Return sends them again, as a new note.
    await s.barHoldsKeyboard(bar);
    await s.xdotool('key', 'Return');
    const sixth = await s.web.waitFor((r) => isDispatch('capture_text')(r) && r.payload.id !== refused[0].payload.id, { what: 'the words sent again' });
    assert.equal(sixth.payload.text, TEXT);
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
