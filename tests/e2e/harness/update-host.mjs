// The stand-in update hosts: two HTTPS servers on loopback (the first and second update endpoint of test
// builds) with the test certificate, and the releases they serve: a real second build of Quillo, installed
// by `cmake --install` the way a release is laid out, packed and signed with the build tree's test key.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { dirname, join } from 'node:path';

import { SETTINGS, until } from './session.mjs';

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

// Installs the build under test into `prefix` the way a user does (`cmake --install`: PREFIX/bin/quillo and the
// list of the installed files). Answers the installed executable.
export function installQuillo(prefix) {
  execFileSync('cmake', ['--install', BUILD_DIR, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
  return join(prefix, 'bin', 'quillo');
}

// The release archive of quillo-next: an installation of the build with quillo-next as bin/quillo
// (`executable`, its bytes, with `mode`) and the build's bin/quillo-update-check beside it, under
// quillo-VERSION/, gzip-compressed tar, signed with the test key (prehashed), the trusted comment naming the
// version.
export function makeRelease(workDir, version, { executable = readFileSync(NEXT_EXECUTABLE), mode = 0o755 } = {}) {
  const staging = join(workDir, `staging-${version}-${Math.random().toString(36).slice(2, 8)}`);
  const tree = join(staging, `quillo-${version}`);
  installQuillo(tree);
  writeFileSync(join(tree, 'bin', 'quillo'), executable);
  chmodSync(join(tree, 'bin', 'quillo'), mode);
  const archivePath = join(staging, `quillo-${version}.tar.gz`);
  execFileSync('tar', ['-C', staging, '--owner=0', '--group=0', '-czf', archivePath, `quillo-${version}`]);
  execFileSync('minisign', ['-S', '-s', KEY, '-m', archivePath, '-x', `${archivePath}.minisig`, '-t', `timestamp:${Math.floor(Date.now() / 1000)}\tfile:quillo-${version}.tar.gz\tversion:${version}`], { stdio: 'ignore' });
  return {
    version,
    archive: readFileSync(archivePath),
    signature: readFileSync(`${archivePath}.minisig`).toString('base64'),
    executable,
  };
}

// quillo-next whose program interpreter (PT_INTERP) is `missing`, a path that does not exist: an executable of
// this machine that the kernel nonetheless refuses to start (ENOENT), as a release built against another C
// library would be.
export function nextWithMissingInterpreter(missing) {
  const elf = Buffer.from(readFileSync(NEXT_EXECUTABLE));
  assert.equal(elf.readUInt32BE(0), 0x7f454c46, 'quillo-next is an ELF file');
  assert.equal(elf[4], 2, 'quillo-next is a 64-bit ELF file');
  const little = elf[5] === 1;
  const u16 = (at) => (little ? elf.readUInt16LE(at) : elf.readUInt16BE(at));
  const u32 = (at) => (little ? elf.readUInt32LE(at) : elf.readUInt32BE(at));
  const u64 = (at) => Number(little ? elf.readBigUInt64LE(at) : elf.readBigUInt64BE(at));
  const [phoff, phentsize, phnum] = [u64(0x20), u16(0x36), u16(0x38)];
  for (let i = 0; i < phnum; i++) {
    const header = phoff + i * phentsize;
    if (u32(header) !== 3 /* PT_INTERP */) continue;
    const [offset, size] = [u64(header + 8), u64(header + 0x20)];
    const path = Buffer.from(`${missing}\0`);
    assert.ok(path.length <= size, `the interpreter path ${missing} fits in ${size} bytes`);
    elf.fill(0, offset, offset + size);
    path.copy(elf, offset);
    return elf;
  }
  throw new Error('quillo-next has no program interpreter');
}

// Runs `body(host, release, prefix)` with Quillo installed under a prefix of the session, started, its web app
// ready, while a stand-in update host offers `release` (default: quillo-next as `version`); the host stops
// afterwards. `prefix` defaults to a directory of Quillo's own.
export async function withOfferedUpdate(s, version, body, { release: makeIt = () => makeRelease(s.tmp, version), prefix = join(s.tmp, 'opt', 'quillo') } = {}) {
  const host = await new UpdateHost().start();
  try {
    const release = makeIt();
    host.offer(release);
    SETTINGS.quillo = installQuillo(prefix);
    await s.startQuillo();
    await s.waitWebReady();
    await body(host, release, prefix);
  } finally {
    await host.stop();
  }
}

// Resolves once Quillo's log (standard error and output of `proc`) has a line matching `pattern`.
export function waitForLogLine(proc, pattern, { timeoutMs = 60000, what = `a log line matching ${pattern}` } = {}) {
  return until(() => (existsSync(proc.logPath) ? readFileSync(proc.logPath, 'utf8').split('\n').find((line) => pattern.test(line)) : undefined), { timeoutMs, what });
}
