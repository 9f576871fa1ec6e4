#!/usr/bin/env node
// Runs one end-to-end scenario file the way ctest calls it:
//
//   node launch.mjs --quillo BIN --watcher BIN --tools DIR --cert-dir DIR --out DIR [--port 47443]
//                   [--timeout SECONDS] SCENARIO.test.mjs
//
// The scenario runs under its own D-Bus session bus (dbus-run-session) and, where the machine allows it, in
// a network namespace of its own (netns-exec), so its 127.0.0.1 and the stand-in's fixed port are its own.
// Whatever the scenario leaves running is ended here, found by a marker in its environment.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';

import { killAll, leftAfter, markedProcesses, run } from './processes.mjs';

const { values: options, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    quillo: { type: 'string' },
    watcher: { type: 'string' },
    tools: { type: 'string' },
    'cert-dir': { type: 'string' },
    out: { type: 'string' },
    port: { type: 'string', default: '47443' },
    timeout: { type: 'string', default: '240' },
  },
});
const scenario = positionals[0];
for (const [key, value] of Object.entries({ quillo: options.quillo, watcher: options.watcher, tools: options.tools, 'cert-dir': options['cert-dir'], out: options.out, scenario })) {
  if (!value) {
    process.stderr.write(`launch.mjs: --${key} is required\n`);
    process.exit(2);
  }
}
for (const file of [options.quillo, options.watcher, join(options['cert-dir'], 'cert.pem'), join(options['cert-dir'], 'key.pem'), scenario]) {
  if (!existsSync(file)) {
    process.stderr.write(`launch.mjs: missing ${file}\n`);
    process.exit(2);
  }
}
mkdirSync(options.out, { recursive: true });

const marker = `${process.pid}-${Date.now()}`;
const settings = {
  quillo: resolve(options.quillo),
  watcher: resolve(options.watcher),
  tools: resolve(options.tools),
  certDir: resolve(options['cert-dir']),
  out: resolve(options.out),
  port: Number(options.port),
};

const netns = join(settings.tools, 'netns-exec');
const isolated = (await run(netns, ['--check'])).code === 0;
const command = [...(isolated ? [netns] : []), 'dbus-run-session', '--', process.execPath, resolve(scenario)];
process.stdout.write(`# ${isolated ? 'own network namespace' : 'shared network (no namespace here)'}; output in ${settings.out}\n`);

const child = spawn(command[0], command.slice(1), {
  stdio: 'inherit',
  detached: true,
  env: { ...process.env, NO_AT_BRIDGE: '1', QUILLO_E2E: JSON.stringify(settings), QUILLO_E2E_LAUNCH: marker },
});

let timedOut = false;
const timer = setTimeout(() => {
  timedOut = true;
  process.stderr.write(`launch.mjs: the scenario ran longer than ${options.timeout} s; ending it\n`);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // ended meanwhile
  }
}, Number(options.timeout) * 1000);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // ended meanwhile
    }
  });
}

const status = await new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
clearTimeout(timer);

// Anything of the run still alive is a leak of the harness or of the application: end it and say so.
const left = await leftAfter(() => markedProcesses('QUILLO_E2E_LAUNCH', marker).filter((p) => p.pid !== process.pid), 5000);
if (left.length) {
  process.stderr.write(`launch.mjs: ending what the run left behind:\n${left.map((p) => `  ${p.pid} ${p.cmdline}`).join('\n')}\n`);
  killAll(left.map((p) => p.pid));
}
process.exit(timedOut ? 1 : status.code ?? 1);
