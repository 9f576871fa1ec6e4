// Signed releases whose bin/quillo starts but dies before it can answer (cut short, or a shared library in
// its place) are refused when "Restart to update" is chosen, and the installation is as it was and still
// starts.
import { test } from 'node:test';

import { withSession } from '../harness/session.mjs';
import { expectEachRefused, makeRelease, unstartableExecutable } from '../harness/update-host.mjs';

test('a release whose executable dies at start never replaces a working installation', { timeout: 170000 }, () =>
  withSession({ name: 'update release crashes at start', quillo: false }, async (s) => {
    await expectEachRefused(s, ['cut in half', 'a shared library'].map((name) => ({
      name,
      release: () => makeRelease(s.tmp, '1.0.3', { executable: unstartableExecutable(name) }),
      refusal: /: bin\/quillo (could not be started|was ended by|ended with status) /,
    })));
  }));
