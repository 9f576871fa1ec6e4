// The web app answers "signed_out": the note is held (no retry, however long) until set_ui signs the user
// in, and then it is sent at once. The toast said it would be sent later.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

test('a note refused as signed out waits for the sign-in', { timeout: 120000 }, () =>
  withSession({ name: 'signed out held', webConfig: { ui: { signedIn: false } } }, async (s) => {
    await s.waitWebReady();
    await s.web.setVerdicts([{ verdict: 'signed_out' }]);
    // Its frames are kept in the output folder.
    await s.captureNote('Book the dentist');

    const [first] = await s.web.waitFor(isDispatch('capture_text'), { count: 1, what: 'the first dispatch' });
    await until(() => s.readDataJson('outbox.json')?.[0]?.held === true, { what: 'the note held in outbox.json' });
    // Longer than the first back-off: nothing is sent while the note is held.
    await sleep(8000);
    assert.equal((await s.web.records()).filter(isDispatch('capture_text')).length, 1, 'no retry while held');

    const signIn = await s.web.invoke('set_ui', { ui: { signedIn: true } });
    assert.equal(signIn.ok, true);
    const [, second] = await s.web.waitFor(isDispatch('capture_text'), { count: 2, what: 'the dispatch after the sign-in' });
    assert.equal(second.payload.id, first.payload.id);
    // The sign-in released it: the page got it after asking for the sign-in, and did not announce itself again
    // (the other way a held note is released) in between. Times are the page's own clock.
    const asked = (await s.web.records()).filter((r) => r.type === 'page:invoke' && r.started > first.receivedAt);
    const signInAsked = asked.find((r) => r.command === 'set_ui' && r.ok);
    assert.ok(signInAsked && signInAsked.started <= second.receivedAt, 'sent after the sign-in');
    assert.deepEqual(
      asked.filter((r) => r.command === 'web_ready' && r.started < second.receivedAt),
      [],
      'no web_ready before it was sent',
    );
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
