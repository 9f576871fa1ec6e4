// The stand-in update hosts: two HTTPS servers on loopback (the first and second update endpoint of test
// builds) with the test certificate, and the releases they serve: a real second build of Quillo, installed
// the way a release is laid out, packed and signed with the build tree's test key.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { dirname, join } from 'node:path';

import { SETTINGS } from './session.mjs';

export const UPDATE_PORTS = [47451, 47452];
export const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch;
export const MANIFEST_PATH = `/desktop/update-linux-${ARCH}.json`;
// Next to the executable under test, in the build tree (scenarios may later point SETTINGS.quillo elsewhere).
const BUILD_DIR = dirname(SETTINGS.quillo ?? '.');
const NEXT_EXECUTABLE = join(BUILD_DIR, 'quillo-next');
const KEY = join(BUILD_DIR, 'test-update-key', 'minisign.key');

export class UpdateHost {
  constructor() {
    this.routes = new Map();
    this.requests = [];
    this.servers = [];
  }

  // `handler(request, response)` answers GET `path` on either host.
  serve(path, handler) {
    this.routes.set(path, handler);
  }

  async start() {
    const options = { cert: readFileSync(join(SETTINGS.certDir, 'cert.pem')), key: readFileSync(join(SETTINGS.certDir, 'key.pem')) };
    for (const port of UPDATE_PORTS) {
      const server = createServer(options, (request, response) => {
        this.requests.push({ port, method: request.method, url: request.url, accept: request.headers.accept });
        const handler = this.routes.get(request.url);
        if (!handler) {
          response.writeHead(404).end();
          return;
        }
        handler(request, response);
      });
      await new Promise((resolve, reject) => server.once('error', reject).listen(port, '127.0.0.1', resolve));
      this.servers.push(server);
    }
    return this;
  }

  async stop() {
    await Promise.all(this.servers.map((server) => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    })));
  }

  requestsFor(path) {
    return this.requests.filter((r) => r.url === path);
  }

  // Serves `release` as the current one: its manifest on the first host, its archive on both.
  offer(release, { archive = (request, response) => response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(release.archive) } = {}) {
    const manifest = {
      version: release.version,
      notes: 'e2e release',
      pub_date: new Date().toISOString(),
      platforms: { [`linux-${ARCH}`]: { url: `https://127.0.0.1:${UPDATE_PORTS[0]}/quillo-${release.version}.tar.gz`, signature: release.signature } },
    };
    this.serve(MANIFEST_PATH, (request, response) => {
      if (request.headers.accept !== 'application/json') return response.writeHead(406).end();
      response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
    });
    this.serve(`/quillo-${release.version}.tar.gz`, archive);
  }
}

// Installs `executable` as PREFIX/bin/quillo, the layout of an installation.
export function installAt(prefix, executable) {
  mkdirSync(join(prefix, 'bin'), { recursive: true });
  copyFileSync(executable, join(prefix, 'bin', 'quillo'));
  chmodSync(join(prefix, 'bin', 'quillo'), 0o755);
  return join(prefix, 'bin', 'quillo');
}

// The release archive of quillo-next: quillo-VERSION/bin/quillo, gzip-compressed tar, signed with the
// test key (prehashed), the trusted comment naming the version.
export function makeRelease(workDir, version) {
  const staging = join(workDir, 'staging');
  installAt(join(staging, `quillo-${version}`), NEXT_EXECUTABLE);
  const archivePath = join(workDir, `quillo-${version}.tar.gz`);
  execFileSync('tar', ['-C', staging, '--owner=0', '--group=0', '-czf', archivePath, `quillo-${version}`]);
  execFileSync('minisign', ['-S', '-s', KEY, '-m', archivePath, '-x', `${archivePath}.minisig`, '-t', `timestamp:${Math.floor(Date.now() / 1000)}\tfile:quillo-${version}.tar.gz\tversion:${version}`], { stdio: 'ignore' });
  return {
    version,
    archive: readFileSync(archivePath),
    signature: readFileSync(`${archivePath}.minisig`).toString('base64'),
    executable: readFileSync(NEXT_EXECUTABLE),
  };
}

// Runs `body(host, release, prefix)` with Quillo installed under a prefix of the session, started, its web app
// ready, while a stand-in update host offers `version`; the host stops afterwards.
export async function withOfferedUpdate(s, version, body) {
  const host = await new UpdateHost().start();
  try {
    const release = makeRelease(s.tmp, version);
    host.offer(release);
    const prefix = join(s.tmp, 'opt', 'quillo');
    SETTINGS.quillo = installAt(prefix, SETTINGS.quillo);
    await s.startQuillo();
    await s.waitWebReady();
    await body(host, release, prefix);
  } finally {
    await host.stop();
  }
}
