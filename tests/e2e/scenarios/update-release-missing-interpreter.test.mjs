// Signed releases whose bin/quillo, or whose bin/quillo-update-check, names a program interpreter that this
// machine does not have (as a build against another C library would) are refused when "Restart to update" is
// chosen, and the installation is as it was and still starts.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { withSession } from '../harness/session.mjs';
import { expectEachRefused, makeRelease, nextUpdateCheckWithMissingInterpreter, nextWithMissingInterpreter } from '../harness/update-host.mjs';

test('a release whose programs lack their interpreter never replaces a working installation', { timeout: 170000 }, () =>
  withSession({ name: 'update release missing interpreter', quillo: false }, async (s) => {
    // Short enough for the interpreter field; empty, so the interpreter surely is not there.
    const nowhere = mkdtempSync(join(tmpdir(), 'q'));
    try {
      await expectEachRefused(s, [
        {
          name: 'bin/quillo',
          release: () => makeRelease(s.tmp, '1.0.3', { executable: nextWithMissingInterpreter(join(nowhere, 'ld')) }),
          refusal: /: bin\/quillo could not be started: No such file or directory$/,
        },
        {
          name: 'bin/quillo-update-check',
          release: () => makeRelease(s.tmp, '1.0.3', { updateCheck: nextUpdateCheckWithMissingInterpreter(join(nowhere, 'ld')) }),
          refusal: /: bin\/quillo-update-check could not be started: No such file or directory$/,
        },
      ]);
    } finally {
      rmSync(nowhere, { recursive: true, force: true });
    }
  }));
