// A tampered archive and a download cut off midway park nothing and install nothing, also at quit.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { SETTINGS, until, withSession } from '../harness/session.mjs';
import { UpdateHost, installQuillo, makeRelease } from '../harness/update-host.mjs';

const tampered = (release) => (request, response) => {
  const archive = Buffer.from(release.archive);
  archive[archive.length >> 1] ^= 0x01;
  response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(archive);
};

const cutOff = (release) => (request, response) => {
  response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': release.archive.length });
  response.write(release.archive.subarray(0, release.archive.length >> 1), () => response.destroy());
};

test('a tampered or cut-off download parks and installs nothing', { timeout: 170000 }, () =>
  withSession({ name: 'update refused', quillo: false }, async (s) => {
    const host = await new UpdateHost().start();
    try {
      const release = makeRelease(s.tmp, '1.0.3');
      const prefix = join(s.tmp, 'opt', 'quillo');
      const installed = readFileSync(SETTINGS.quillo);
      SETTINGS.quillo = installQuillo(prefix);
      for (const [what, archive] of [['tampered', tampered], ['cut off', cutOff]]) {
        host.requests.length = 0;
        host.offer(release, { archive: archive(release) });
        await s.startQuillo();
        await s.waitWebReady({ afterSeq: ((await s.web.records()).at(-1) ?? { seq: 0 }).seq });
        await until(() => host.requestsFor('/quillo-1.0.3.tar.gz').length === 1, { timeoutMs: 60000, what: `the ${what} download` });
        await sleep(3000);
        assert.ok(!(await s.trayLabels()).includes('Restart to update'), `${what}: no update item`);
        assert.equal((await s.web.invoke('desktop_info')).value.updateReady, null, `${what}: nothing parked`);
        await s.trayClick('Quit Quillo');
        assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
        assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(installed), `${what}: the installation is unchanged`);
      }
    } finally {
      await host.stop();
    }
  }));
