// Child processes for end-to-end runs: each in a process group of its own, its output kept in a log file and
// readable line by line, stopped with its whole group (and every descendant, in case one left the group).
import { spawn, execFile } from 'node:child_process';
import { createWriteStream, readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export class Proc {
  constructor(name, child, logPath) {
    this.name = name;
    this.child = child;
    this.pid = child.pid;
    this.logPath = logPath;
    this.lines = [];
    this.lineWaiters = new Set();
    this.exitStatus = null;
    this.logClosed = new Promise((resolve) => {
      this.onLogClosed = resolve;
    });
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.exitStatus = { code, signal };
        for (const waiter of this.lineWaiters) waiter.reject(new Error(`${name} ended (${code ?? signal}) while waiting for output`));
        this.lineWaiters.clear();
        resolve(this.exitStatus);
      });
    });
  }

  // Starts `command` in a new process group. stdout is read line by line (waitForLine); stdout and stderr
  // both go to logPath.
  static start(name, command, args, { env, cwd, logPath, extraPipe = false } = {}) {
    const stdio = ['ignore', 'pipe', 'pipe'];
    if (extraPipe) stdio.push('pipe');
    const child = spawn(command, args, { env, cwd, stdio, detached: true });
    const log = createWriteStream(logPath, { flags: 'a' });
    const proc = new Proc(name, child, logPath);
    child.once('error', (error) => {
      log.write(`[harness] cannot start ${command}: ${error.message}\n`);
      proc.exitStatus = { code: null, signal: null, error };
    });
    let pending = '';
    child.stdout.on('data', (chunk) => {
      log.write(chunk);
      pending += chunk.toString('utf8');
      let newline;
      while ((newline = pending.indexOf('\n')) >= 0) {
        const line = pending.slice(0, newline);
        pending = pending.slice(newline + 1);
        proc.lines.push(line);
        for (const waiter of [...proc.lineWaiters]) waiter.check(line);
      }
    });
    child.stderr.on('data', (chunk) => log.write(chunk));
    child.once('close', () => log.end());
    log.once('close', () => proc.onLogClosed());
    return proc;
  }

  get running() {
    return this.exitStatus === null;
  }

  // Resolves with the first line (already seen or to come) for which `match` answers something truthy,
  // and with that answer.
  waitForLine(match, { timeoutMs = 10000, what = 'a line' } = {}) {
    for (const line of this.lines) {
      const found = match(line);
      if (found) return Promise.resolve(found);
    }
    if (!this.running) return Promise.reject(new Error(`${this.name} has ended; never printed ${what}`));
    return new Promise((resolve, reject) => {
      const waiter = {
        check: (line) => {
          const found = match(line);
          if (!found) return;
          this.lineWaiters.delete(waiter);
          clearTimeout(timer);
          resolve(found);
        },
        reject: (error) => {
          clearTimeout(timer);
          reject(error);
        },
      };
      const timer = setTimeout(() => {
        this.lineWaiters.delete(waiter);
        reject(new Error(`${this.name} did not print ${what} within ${timeoutMs} ms`));
      }, timeoutMs);
      this.lineWaiters.add(waiter);
    });
  }

  // The JSON lines printed so far, parsed.
  jsonLines() {
    const out = [];
    for (const line of this.lines) {
      try {
        out.push(JSON.parse(line));
      } catch {
        // not a JSON line
      }
    }
    return out;
  }

  // Once the process has ended: waits until all it printed is in its log (a descendant that still holds its
  // output open can keep it from closing: then after `timeoutMs`).
  async logComplete(timeoutMs = 10000) {
    await exitedWithin(this.logClosed, timeoutMs);
  }

  async waitForExit(timeoutMs) {
    const result = await exitedWithin(this.exited, timeoutMs);
    if (!result) throw new Error(`${this.name} did not end within ${timeoutMs} ms`);
    return result;
  }

  // Ends the process group and every descendant: `signal` first, SIGKILL after `graceMs`.
  async stop({ signal = 'SIGTERM', graceMs = 3000 } = {}) {
    if (!this.running) return this.exitStatus;
    const family = descendants(this.pid);
    signalAll(this.pid, family, signal);
    const result = await exitedWithin(this.exited, graceMs);
    signalAll(this.pid, descendants(this.pid).concat(family), 'SIGKILL');
    return result ?? (await this.exited);
  }
}

// Polls `list` until it answers an empty list or `ms` have passed; resolves with its last answer. Processes
// told to end may take a while to go on a loaded machine.
export async function leftAfter(list, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const left = list();
    if (left.length === 0 || Date.now() > deadline) return left;
    await sleep(100);
  }
}

// The exit status, or null after `ms`. The timer ends with the wait: a pending one would keep the scenario's
// process alive after its last test.
async function exitedWithin(exited, ms) {
  const timeout = new AbortController();
  try {
    return await Promise.race([exited, sleep(ms, null, { signal: timeout.signal })]);
  } finally {
    timeout.abort();
  }
}

function signalAll(pid, family, signal) {
  try {
    process.kill(-pid, signal);
  } catch {
    // the group is gone
  }
  for (const member of family) {
    try {
      process.kill(member, signal);
    } catch {
      // gone already
    }
  }
}

function processTable() {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      table.push({ pid: Number(entry), ppid: Number(fields[1]), name: stat.slice(stat.indexOf('(') + 1, close) });
    } catch {
      // ended while we looked
    }
  }
  return table;
}

// Every process below `pid`, at any depth.
export function descendants(pid) {
  const table = processTable();
  const found = [];
  const frontier = [pid];
  while (frontier.length) {
    const parent = frontier.pop();
    for (const entry of table) {
      if (entry.ppid === parent) {
        found.push(entry.pid);
        frontier.push(entry.pid);
      }
    }
  }
  return found;
}

// The processes whose environment carries `name=value` (the run's marker), with their command lines.
export function markedProcesses(name, value) {
  const wanted = `${name}=${value}`;
  const found = [];
  for (const entry of processTable()) {
    try {
      const environ = readFileSync(`/proc/${entry.pid}/environ`, 'utf8').split('\0');
      if (!environ.includes(wanted)) continue;
      const cmdline = readFileSync(`/proc/${entry.pid}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
      found.push({ ...entry, cmdline });
    } catch {
      // ended, or not ours to read
    }
  }
  return found;
}

export function ancestors(pid) {
  const table = new Map(processTable().map((entry) => [entry.pid, entry.ppid]));
  const chain = [];
  for (let current = table.get(pid); current && current > 1; current = table.get(current)) chain.push(current);
  return chain;
}

export function killAll(pids, signal = 'SIGKILL') {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // gone
    }
  }
}

// Runs a short command to its end; resolves with {code, stdout, stderr}, never rejects on a non-zero status.
export function run(command, args, { env, timeoutMs = 15000, input } = {}) {
  return new Promise((resolve) => {
    const child = execFile(command, args, { env, timeout: timeoutMs, maxBuffer: 16 << 20, encoding: 'utf8' }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : -1) : 0, stdout, stderr, error: error && typeof error.code !== 'number' ? error.message : null });
    });
    if (input !== undefined) child.stdin.end(input);
  });
}
