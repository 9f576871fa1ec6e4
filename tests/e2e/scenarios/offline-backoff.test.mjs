// The web app answers "offline": the note stays in the outbox (and the tray says so), and is sent again
// after the back-off of 5 s, when the web app takes it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BUILT_IN_TRAY, withSession, until } from '../harness/session.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';

test('a note refused as offline is sent again after the back-off', { timeout: 120000 }, () =>
  withSession({ name: 'offline back-off' }, async (s) => {
    await s.waitWebReady();
    // The second answer waits for the test: until then the note waits with its one try counted, however
    // slowly the test looks.
    await s.web.setVerdicts([{ verdict: 'offline' }, { verdict: 'ok', hold: 'second' }]);
    await s.captureNote('Water the plants');

    const [first] = await s.web.waitFor(isDispatch('capture_text'), { count: 1, what: 'the first dispatch' });
    const answered = await s.web.waitFor(isInvoke('capture_result'), { what: 'the offline verdict' });
    assert.equal(answered.ok, true);
    await until(() => s.readDataJson('outbox.json')?.[0]?.tries === 1, { what: 'the try counted in outbox.json' });
    const [note] = s.readDataJson('outbox.json');
    assert.deepEqual(
      { id: note.id, kind: note.kind, text: note.text, refusals: note.refusals, held: note.held },
      { id: first.payload.id, kind: 'text', text: 'Water the plants', refusals: 0, held: false },
    );
    // The tray tells that one note waits, at the top, not clickable.
    const menu = await until(async () => {
      const m = await s.trayMenu();
      return m.entries.filter((e) => e.visible)[0]?.label.startsWith('1 ') ? m : null;
    }, { what: 'the waiting line in the tray' });
    const visible = menu.entries.filter((e) => e.visible);
    assert.deepEqual(visible.map((e) => e.label), ['1 saved quils waiting to sync', ...BUILT_IN_TRAY]);
    assert.equal(visible[0].enabled, false);

    const [, second] = await s.web.waitFor(isDispatch('capture_text'), { count: 2, timeoutMs: 60000, what: 'the second dispatch' });
    assert.equal(second.payload.id, first.payload.id);
    assert.equal(second.payload.text, 'Water the plants');
    const gap = second.at - answered.started;
    // Not before the back-off; how soon after it is the delivery unit tests' to say, on a fake clock.
    assert.ok(gap >= 4500, `sent again ${gap} ms after the verdict: not before the 5 s back-off`);
    await s.web.release('second');

    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
    await until(async () => JSON.stringify(await s.trayLabels()) === JSON.stringify(BUILT_IN_TRAY), { what: 'the waiting line gone' });
  }));
