// A toast whose page cannot draw still comes to its place, and its time runs there: a confirmation drawn
// late beats one never seen. Here the pages' web processes are stopped (as a stalled web process would be)
// between the end of a screenshot's drag and the toast, so the toast's page can draw nothing until they go on.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { descendants, killAll } from '../harness/processes.mjs';
import { dragSeenAt, recordInputQueries, startSelection } from '../harness/screenshots.mjs';
import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

function webProcesses(quilloPid) {
  return descendants(quilloPid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

test('a toast whose page cannot draw comes to its place and goes after its time', { timeout: 150000 }, () =>
  withSession({ name: 'toast page not drawing' }, async (s) => {
    await s.waitWebReady();
    const queries = await recordInputQueries(s);
    const ends = { quillo: s.quillo.pid, maim: await startSelection(s) };
    const [from, to] = [[600, 400], [1000, 600]];
    await s.xdotool('mousemove', String(from[0]), String(from[1]));
    await s.xdotool('mousedown', '1');
    await dragSeenAt(queries, ends, from);
    await s.xdotool('mousemove', String(to[0]), String(to[1]));
    await dragSeenAt(queries, ends, to);

    const stopped = webProcesses(s.quillo.pid);
    assert.ok(stopped.length >= 2, `the pages' web processes (found ${stopped.length})`);
    const toastMoves = await s.watchMapEvents('toast');
    killAll(stopped, 'SIGSTOP');
    try {
      await s.xdotool('mouseup', '1');
      // It comes to the middle of the drag, and goes after its time, while its page still cannot draw.
      const middle = [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2];
      const mapped = await toastMoves.next('mapped', { what: 'the toast mapped' });
      const inPlace = await toastMoves.next('configured', {
        after: mapped,
        where: (r) => Math.abs(r.x + 360 - middle[0]) <= 2 && Math.abs(r.y + 36 - middle[1]) <= 2,
        what: 'the toast moved to the middle of the drag',
      });
      await toastMoves.next('unmapped', { after: inPlace, what: 'the toast hidden after its time' });
      // The page's silence is reported while it lasts.
      await until(() => /\[quillo\] window toast: its page has not drawn/.test(readFileSync(s.quillo.logPath, 'utf8')), {
        what: 'the undrawn page reported',
      });
      const state = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0];
      assert.deepEqual(stopped.map(state), stopped.map(() => 'T'), 'the web processes were stopped all along');
    } finally {
      killAll(stopped, 'SIGCONT');
    }
    // Everything goes on once the pages can run again.
    await s.web.waitFor(isDispatch('capture_image'), { what: 'capture_image after the web processes went on' });
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
  }));
