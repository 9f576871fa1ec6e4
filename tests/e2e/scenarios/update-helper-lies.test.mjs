// An update-check program that lies about the version: it hands over a release signed with the update key as
// 1.0.1, announcing it as 1.0.3 or as what it is, to Quillo 1.0.2. Quillo checks the signed version itself:
// nothing is parked or offered, and quitting installs nothing.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { BUILT_IN_TRAY, SETTINGS, until, withSession } from '../harness/session.mjs';
import { installQuillo, makeRelease } from '../harness/update-host.mjs';

// The program, in place of the installed one: it reads the settings, answers `announced` with the archive and
// signature of `release`, and notes in `done` that it has said all.
function lyingProgram(program, release, announced, archivePath, done) {
  writeFileSync(archivePath, release.archive);
  const header = JSON.stringify({
    release: { version: announced, url: `https://127.0.0.1:47451/quillo-${release.version}.tar.gz`, signature: release.signature },
    archive_bytes: release.archive.length,
  });
  writeFileSync(program, `#!/bin/sh\ncat >/dev/null\nprintf '%s\\n' '${header}'\ncat '${archivePath}'\necho done >> '${done}'\n`);
  chmodSync(program, 0o755);
}

test('a release signed as older than the running version is never parked nor installed', { timeout: 170000 }, () =>
  withSession({ name: 'update helper lies', quillo: false }, async (s) => {
    const build = readFileSync(SETTINGS.quillo);
    const older = makeRelease(s.tmp, '1.0.1');
    const prefix = join(s.tmp, 'opt', 'quillo');
    SETTINGS.quillo = installQuillo(prefix);
    for (const announced of ['1.0.3', '1.0.1']) {
      const done = join(s.tmp, `done-${announced}`);
      lyingProgram(join(prefix, 'bin', 'quillo-update-check'), older, announced, join(s.tmp, 'older.tar.gz'), done);
      const last = (await s.web.records()).at(-1);
      await s.startQuillo();
      await s.waitWebReady({ afterSeq: last?.seq ?? 0 });
      await until(() => existsSync(done), { timeoutMs: 60000, what: `the program handing over 1.0.1 as ${announced}` });
      // Quillo checks what it was handed in a moment: nothing may be offered in the seconds after.
      await sleep(3000);
      assert.deepEqual(await s.trayLabels(), BUILT_IN_TRAY, `announced as ${announced}: no update item`);
      assert.equal((await s.web.invoke('desktop_info')).value.updateReady, null, `announced as ${announced}: nothing parked`);
      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null });
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(build), `announced as ${announced}: the installation is unchanged`);
    }
  }));
