// A signed release whose programs run but are not the version it is signed as (its bin/quillo, or its
// bin/quillo-update-check, is the running version's) is refused when "Restart to update" is chosen, and the
// installation is as it was and still starts.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { SETTINGS, withSession } from '../harness/session.mjs';
import { expectEachRefused, makeRelease } from '../harness/update-host.mjs';

test('a release whose programs answer another version never replaces a working installation', { timeout: 170000 }, () =>
  withSession({ name: 'update release wrong version', quillo: false }, async (s) => {
    const build = SETTINGS.quillo;
    await expectEachRefused(s, [
      {
        name: 'bin/quillo of 1.0.2',
        release: () => makeRelease(s.tmp, '1.0.3', { executable: readFileSync(build) }),
        refusal: /: bin\/quillo answered 1\.0\.2, not 1\.0\.3$/,
      },
      {
        name: 'bin/quillo-update-check of 1.0.2',
        release: () => makeRelease(s.tmp, '1.0.3', { updateCheck: readFileSync(join(build, '..', 'quillo-update-check')) }),
        refusal: /: bin\/quillo-update-check answered 1\.0\.2, not 1\.0\.3$/,
      },
    ]);
  }));
