// The stand-in update hosts: two HTTPS servers on loopback (the first and second update endpoint of test
// builds) with the test certificate, and the releases they serve: a real second build of Quillo, installed
// by `cmake --install` the way a release is laid out, packed and signed with the build tree's test key.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { dirname, join } from 'node:path';

import { SETTINGS, until } from './session.mjs';

export const UPDATE_PORTS = [47451, 47452];
export const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch;
export const MANIFEST_PATH = `/desktop/update-linux-${ARCH}.json`;
// Next to the executable under test, in the build tree (scenarios may later point SETTINGS.quillo elsewhere).
const BUILD_DIR = dirname(SETTINGS.quillo ?? '.');
const NEXT_EXECUTABLE = join(BUILD_DIR, 'quillo-next');
const NEXT_UPDATE_CHECK = join(BUILD_DIR, 'quillo-update-check-next');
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
// (`executable`, its bytes, with `mode`) and quillo-update-check-next as bin/quillo-update-check (`updateCheck`),
// both answering the next version, under quillo-VERSION/, gzip-compressed tar, signed with the test key
// (prehashed), the trusted comment naming the version.
export function makeRelease(workDir, version, { executable = readFileSync(NEXT_EXECUTABLE), mode = 0o755, updateCheck = readFileSync(NEXT_UPDATE_CHECK) } = {}) {
  const staging = join(workDir, `staging-${version}-${Math.random().toString(36).slice(2, 8)}`);
  const tree = join(staging, `quillo-${version}`);
  installQuillo(tree);
  writeFileSync(join(tree, 'bin', 'quillo'), executable);
  chmodSync(join(tree, 'bin', 'quillo'), mode);
  writeFileSync(join(tree, 'bin', 'quillo-update-check'), updateCheck);
  const archivePath = join(staging, `quillo-${version}.tar.gz`);
  // The fastest gzip: the scenarios make several releases of a build under the sanitizers.
  execFileSync('tar', ['-C', staging, '--owner=0', '--group=0', '-I', 'gzip -1', '-cf', archivePath, `quillo-${version}`]);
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
  return withInterpreter(NEXT_EXECUTABLE, () => missing);
}

// quillo-update-check-next whose program interpreter is `missing`, as nextWithMissingInterpreter.
export function nextUpdateCheckWithMissingInterpreter(missing) {
  return withInterpreter(NEXT_UPDATE_CHECK, () => missing);
}

// quillo-next whose program interpreter is its own one as a relative path ("lib64/ld-linux-x86-64.so.2"): the
// kernel looks for it from the working directory, so it starts in "/" and nowhere else.
export function nextWithRelativeInterpreter() {
  return withInterpreter(NEXT_EXECUTABLE, (interpreter) => interpreter.replace(/^\/+/, ''));
}

// The bytes of the executable `file` with its program interpreter replaced by `change(interpreter)`, which must
// not be longer.
function withInterpreter(file, change) {
  const elf = Buffer.from(readFileSync(file));
  assert.equal(elf.readUInt32BE(0), 0x7f454c46, `${file} is an ELF file`);
  assert.equal(elf[4], 2, `${file} is a 64-bit ELF file`);
  const little = elf[5] === 1;
  const u16 = (at) => (little ? elf.readUInt16LE(at) : elf.readUInt16BE(at));
  const u32 = (at) => (little ? elf.readUInt32LE(at) : elf.readUInt32BE(at));
  const u64 = (at) => Number(little ? elf.readBigUInt64LE(at) : elf.readBigUInt64BE(at));
  const [phoff, phentsize, phnum] = [u64(0x20), u16(0x36), u16(0x38)];
  for (let i = 0; i < phnum; i++) {
    const header = phoff + i * phentsize;
    if (u32(header) !== 3 /* PT_INTERP */) continue;
    const [offset, size] = [u64(header + 8), u64(header + 0x20)];
    const interpreter = elf.subarray(offset, offset + size).toString('latin1').replace(/\0.*$/s, '');
    const path = Buffer.from(`${change(interpreter)}\0`);
    assert.ok(path.length <= size, `the interpreter path ${path} fits in ${size} bytes`);
    elf.fill(0, offset, offset + size);
    path.copy(elf, offset);
    return elf;
  }
  throw new Error(`${file} has no program interpreter`);
}

// An executable that is no program this machine can start, though it is an ELF file for it, of `kind`: 'only an
// ELF header' (the first bytes of quillo-next), 'cut in half' (quillo-next), or 'a shared library' (one that
// quillo-next loads).
export function unstartableExecutable(kind) {
  switch (kind) {
    case 'only an ELF header':
      return readFileSync(NEXT_EXECUTABLE).subarray(0, 64);
    case 'cut in half': {
      const next = readFileSync(NEXT_EXECUTABLE);
      return next.subarray(0, Math.floor(next.length / 2));
    }
    case 'a shared library': {
      const library = execFileSync('ldd', [NEXT_EXECUTABLE], { encoding: 'utf8' }).match(/\slibsodium\.so\S*\s+=>\s+(\S+)/)?.[1];
      assert.ok(library, 'quillo-next loads libsodium');
      return readFileSync(library);
    }
    default:
      throw new Error(`no unstartable executable of kind ${kind}`);
  }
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

// For each of `cases` ({ name, release: () => a release of 1.0.3, refusal: the pattern of the reason given }),
// in turn: Quillo, installed once under a prefix of the session, is started while the release is offered, and
// "Restart to update" is chosen. Each release is refused with its reason, Quillo goes on running, and after
// quitting the installation is as it was, nothing is left beside it, and it starts again as 1.0.2.
export async function expectEachRefused(s, cases) {
  const build = readFileSync(SETTINGS.quillo);
  // Made before the stand-in web app is first asked anything: building them holds this process for seconds.
  const releases = cases.map(({ release, ...rest }) => ({ ...rest, release: release() }));
  const host = await new UpdateHost().start();
  try {
    const prefix = join(s.tmp, 'opt', 'quillo');
    SETTINGS.quillo = installQuillo(prefix);
    const installed = readdirSync(prefix, { recursive: true }).sort();
    for (const { name, release, refusal } of releases) {
      host.offer(release);
      const seq = (await s.web.records()).at(-1)?.seq ?? 0;
      await s.startQuillo();
      await s.waitWebReady({ afterSeq: seq });
      await until(async () => (await s.trayLabels()).includes('Restart to update'), { timeoutMs: 60000, what: `the update item (${name})` });
      const pid = s.quillo.pid;
      await s.trayClick('Restart to update');
      const line = await waitForLogLine(s.quillo, /^\[quillo\] update 1\.0\.3 not installed: /, { what: `Quillo saying the update was not installed (${name})` });
      process.stdout.write(`# ${name}: ${line}\n`);
      assert.match(line, refusal, name);
      assert.ok(s.quillo.running, `Quillo goes on running (${name})`);
      assert.equal(s.quillo.pid, pid);
      assert.equal((await s.web.invoke('desktop_info')).value.updateReady, null);

      await s.trayClick('Quit Quillo');
      assert.deepEqual(await s.quillo.waitForExit(30000), { code: 0, signal: null }, name);
      assert.ok(readFileSync(join(prefix, 'bin', 'quillo')).equals(build), `the installation is unchanged (${name})`);
      assert.deepEqual(readdirSync(prefix, { recursive: true }).sort(), installed, name);
      assert.deepEqual(readdirSync(dirname(prefix)), ['quillo'], `nothing is left beside the installation (${name})`);
    }

    const seq = (await s.web.records()).at(-1)?.seq ?? 0;
    await s.startQuillo();
    await s.waitWebReady({ afterSeq: seq });
    assert.equal((await s.web.invoke('desktop_info')).value.version, '1.0.2', 'the installation still starts');
  } finally {
    await host.stop();
  }
}
