// The stand-in web app's command channel, on which the scenarios drive the page: a command sent after a
// poll of the page ran out empty is taken by a later poll, never by the one that ran out.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { until, withSession } from '../harness/session.mjs';

test('a command sent after a poll ran out reaches the next poll', { timeout: 120000 }, () =>
  withSession({ name: 'stand-in commands', quillo: false }, async (s) => {
    await s.web.configure({ pollMs: 300 });
    const poll = () => s.web.request('GET', '/__page/next?page=probe');
    assert.deepEqual(await poll(), {}, 'a poll with nothing to take runs out empty');
    const { id } = await s.web.request('POST', '/__control/command', { op: 'probe' });
    const taken = await until(
      async () => {
        const command = await poll();
        return command.op ? command : null;
      },
      { timeoutMs: 15000, what: 'the command taken by a later poll' },
    );
    assert.deepEqual(taken, { op: 'probe', id });
  }));
