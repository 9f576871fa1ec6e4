// The whole road of a 6 MiB voice note: from the delivery step (run when the web app calls web_ready) through
// WebKit's evaluation of the dispatch text to the stand-in web app holding the decoded bytes. Figures only.
//
//   node tests/e2e/harness/launch.mjs --quillo BUILD/quillo --watcher BUILD/tools/sni-watcher/sni-watcher \
//     --tools TOOLS --cert-dir build/test-cert --out OUT bench/payload-road.test.mjs
import { randomBytes } from 'node:crypto';
import { test } from 'node:test';

import { withSession } from '../tests/e2e/harness/session.mjs';
import { isDispatch, isInvoke } from '../tests/e2e/harness/webapp-client.mjs';
import { writeWaitingNotes } from '../tests/e2e/harness/waiting-notes.mjs';

const RUNS = 5;
const BYTES = 6 * 1024 * 1024;

test('a 6 MiB voice note from the delivery step to the web app', { timeout: 600000 }, async () => {
  const rows = [];
  for (let run = 0; run < RUNS; run += 1) {
    await withSession({ name: `payload road ${run}`, quillo: false }, async (s) => {
      writeWaitingNotes(s.appData, [{ kind: 'voice', bytes: randomBytes(BYTES), mime: 'audio/webm' }]);
      await s.startQuillo();
      const ready = await s.web.waitFor(isInvoke('web_ready'), { timeoutMs: 30000 });
      const dispatch = await s.web.waitFor(isDispatch('capture_voice'), { timeoutMs: 30000 });
      if (dispatch.decodedBytes !== BYTES) throw new Error(`decoded ${dispatch.decodedBytes} bytes`);
      rows.push({
        // web_ready's call starts in the page; Quillo answers it and runs the delivery step; WebKit carries the
        // 8 MiB dispatch text to the web process, parses and runs it.
        toDispatchMs: dispatch.receivedAt - ready.started,
        webReadyAnswerMs: ready.at - ready.started,
        decodeMs: dispatch.decodeMs,
      });
    });
  }
  const median = (key) => rows.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(rows.length / 2)];
  const summary = {
    runs: rows.length,
    median_ms_web_ready_to_dispatch: median('toDispatchMs'),
    median_ms_web_ready_answered: median('webReadyAnswerMs'),
    median_ms_page_decode: median('decodeMs'),
    rows,
  };
  console.log(`PAYLOAD-ROAD ${JSON.stringify(summary)}`);
});
