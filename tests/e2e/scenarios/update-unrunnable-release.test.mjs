// Signed releases whose bin/quillo cannot run are refused when "Restart to update" is chosen: Quillo says so,
// goes on running, and the installation is as it was and still starts. One is not executable at all; the other
// is an ELF header for this machine and nothing more, which the kernel cannot start: found only by running it
// from the unpacked release before the swap.
import { test } from 'node:test';

import { withSession } from '../harness/session.mjs';
import { expectEachRefused, makeRelease, unstartableExecutable } from '../harness/update-host.mjs';

test('a release whose executable cannot run never replaces a working installation', { timeout: 170000 }, () =>
  withSession({ name: 'update unrunnable release', quillo: false }, (s) =>
    expectEachRefused(s, [
      { name: 'not executable', release: () => makeRelease(s.tmp, '1.0.3', { mode: 0o644 }), refusal: /: bin\/quillo is not executable$/ },
      {
        name: 'only an ELF header',
        release: () => makeRelease(s.tmp, '1.0.3', { executable: unstartableExecutable('only an ELF header') }),
        refusal: /: bin\/quillo could not be started: Exec format error$/,
      },
    ])));
