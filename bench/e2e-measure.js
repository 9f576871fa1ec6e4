// End-to-end measurements of the real application (figures only; nothing is asserted).
//
//   node bench/e2e-measure.js --quillo BIN --watcher BIN --tools DIR --cert-dir DIR --out DIR [--port N] [--runs 5]
//
// Each run is a fresh session (Xvfb 1920x1080 with openbox and xcompmgr, a StatusNotifierWatcher, the stand-in
// web app, a throw-away home) in which Quillo is started cold and then left idle; bench/run-all.sh calls this
// under a private session bus. Prints the median of the runs and every run's figures.
'use strict';

const { readFileSync, readdirSync } = require('node:fs');
const { join, resolve } = require('node:path');
const { parseArgs } = require('node:util');
const { setTimeout: sleep } = require('node:timers/promises');

const { values: options } = parseArgs({
  options: {
    quillo: { type: 'string' },
    watcher: { type: 'string' },
    tools: { type: 'string' },
    'cert-dir': { type: 'string' },
    'tree-memory': { type: 'string' },
    floor: { type: 'string' },
    out: { type: 'string' },
    port: { type: 'string', default: '47443' },
    runs: { type: 'string', default: '3' },
    'early-seconds': { type: 'string', default: '10' },
    'late-seconds': { type: 'string', default: '40' },
    toasts: { type: 'string', default: '3' },
    hotkeys: { type: 'string', default: '5' },
    'dispatch-json': { type: 'string' },
  },
});

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const nsToMs = (ns) => Number(ns) / 1e6;

// Calls `visit` with "PID/task/TID" for every thread of every process in `pids`; a thread or process that
// ends in between is skipped.
function eachThread(pids, visit) {
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        visit(`${pid}/task/${task}`);
      } catch {
        // ended in between
      }
    }
  }
}

function readKb(pid, file, key) {
  try {
    const line = readFileSync(`/proc/${pid}/${file}`, 'utf8').split('\n').find((l) => l.startsWith(key));
    return line ? Number(line.slice(key.length).trim().split(/\s+/)[0]) : 0;
  } catch {
    return 0;
  }
}

// PSS, USS and sole PSS (every page the tree maps counted once: as if it were the only program using them) of
// a process and everything it started, read by bench/memory/tree-memory.
async function treeMemory(harness, pid) {
  const tree = [pid, ...harness.processes.descendants(pid)];
  const result = await harness.processes.run(options['tree-memory'], tree.map(String));
  if (result.code !== 0) throw new Error(`tree-memory: ${result.stderr}`);
  return { ...JSON.parse(result.stdout), names: tree.map(processName).join(' ') };
}

// CPU time of each process of a tree, in ms, from `start` until `stop`: the run time the scheduler counts for
// each thread, in ns (clock ticks are too coarse for processes that wake for a fraction of a millisecond).
// Threads are read every 250 ms, so one that ends in between takes at most that much of its time with it;
// one that starts in between counts whole.
class CpuSampler {
  constructor(pids) {
    this.pids = pids;
    this.first = new Map();
    this.last = new Map();
    this.started = false;
    this.sample();
    this.started = true;
    this.timer = setInterval(() => this.sample(), 250);
  }

  sample() {
    eachThread(this.pids(), (key) => {
      const ns = Number(readFileSync(`/proc/${key}/schedstat`, 'utf8').split(' ')[0]);
      if (!this.first.has(key)) this.first.set(key, this.started ? 0 : ns);
      this.last.set(key, ns);
    });
  }

  // ms by process id
  stop() {
    clearInterval(this.timer);
    this.sample();
    const byProcess = new Map();
    for (const [key, ns] of this.last) {
      const pid = Number(key.split('/')[0]);
      byProcess.set(pid, (byProcess.get(pid) ?? 0) + (ns - this.first.get(key)) / 1e6);
    }
    return byProcess;
  }
}

const untilMs = (deadline) => sleep(Math.max(0, deadline - Date.now()));

// What one program costs at idle, `since` being the moment its web app was up: memory at early-seconds, CPU and
// wake-ups from then to late-seconds, memory again at late-seconds. Then the first press of the text shortcut
// and warm presses after it.
async function idleAndPresses(session, harness, pid, since, figures, prefix) {
  const tree = () => [pid, ...harness.processes.descendants(pid)];
  await untilMs(since + Number(options['early-seconds']) * 1000);
  const early = await treeMemory(harness, pid);
  figures[`${prefix}Early`] = early;
  const switchesBefore = contextSwitches(tree());
  const cpu = new CpuSampler(tree);
  const beforeNs = process.hrtime.bigint();
  await untilMs(since + Number(options['late-seconds']) * 1000);
  const spentMs = cpu.stop();
  const seconds = Number(process.hrtime.bigint() - beforeNs) / 1e9;
  const spent = [...spentMs].map(([p, ms]) => [processName(p), ms / seconds]);
  figures[`${prefix}CpuMsPerSecond`] = spent.reduce((sum, [, ms]) => sum + ms, 0);
  figures[`${prefix}CpuEach`] = spent.filter(([, ms]) => ms >= 0.005);
  figures[`${prefix}WakeupsPerSecond`] = wakeupsBetween(switchesBefore, contextSwitches(tree())) / seconds;
  figures[`${prefix}Late`] = await treeMemory(harness, pid);

  figures[`${prefix}FirstFocusMs`] = NaN;
  figures[`${prefix}WarmFocusMs`] = [];
  for (let n = 0; n <= Number(options.hotkeys); n++) {
    await session.waitWindow('bar', (w) => !w.viewable, { timeoutMs: 5000, what: 'the bar hidden' }).catch(() => {});
    const result = await session.x(join(options.tools, 'hotkey-to-bar'), ['720', '5000', 'Control_L', 'Alt_L', 'space']);
    if (result.code === 0) {
      const { focus_ms: focusMs } = JSON.parse(result.stdout);
      if (n === 0) figures[`${prefix}FirstFocusMs`] = focusMs;
      else figures[`${prefix}WarmFocusMs`].push(focusMs);
    }
    await session.xdotool('key', 'ctrl+alt+space');
  }
}

// The floor: a bare WebKitGTK program with Quillo's three views and view settings and the same shortcut,
// measured on the same timeline in a fresh desktop session of its own: the display server, window manager and
// compositor handle its windows for the first time, as they do Quillo's.
async function measureFloor(index, harness, figures) {
  const session = new harness.session.Session({ name: `run ${index} floor`, quillo: false });
  try {
    await session.start();
    const { port } = JSON.parse(process.env.QUILLO_E2E);
    const floor = session.spawn('webkit-floor', options.floor, [
      '--web-app', `https://127.0.0.1:${port}/`,
      '--ui-dir', join(__dirname, '../ui'),
      '--cert', join(resolve(options['cert-dir']), 'cert.pem'),
      '--host', '127.0.0.1',
      '--view-settings', 'quillo',
      '--hotkey',
    ]);
    try {
      await session.web.waitFor((r) => r.type === 'request' && r.path === '/' && r.navigation,
        { timeoutMs: 30000, what: 'the floor loading the web app' });
      await idleAndPresses(session, harness, floor.pid, Date.now(), figures, 'floor');
    } finally {
      await floor.stop();
    }
  } finally {
    const problems = await session.stop();
    if (problems.length) process.stderr.write(`run ${index} floor: ${problems.join('; ')}\n`);
  }
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// Context switches of every thread of every process in `pids`, by thread: each one is a wake-up.
function contextSwitches(pids) {
  const byThread = new Map();
  eachThread(pids, (key) => {
    byThread.set(key, readKb(`${key}`, 'status', 'voluntary_ctxt_switches:') +
      readKb(`${key}`, 'status', 'nonvoluntary_ctxt_switches:'));
  });
  return byThread;
}

// Wake-ups between two readings: threads that ended in between are not counted, threads that started
// count whole.
function wakeupsBetween(before, after) {
  let total = 0;
  for (const [thread, count] of after) total += count - (before.get(thread) ?? 0);
  return total;
}

async function measureQuillo(index, harness, figures) {
  const { Session, until } = harness.session;
  const session = new Session({ name: `run ${index}`, quillo: false });
  try {
    await session.start();
    const startNs = process.hrtime.bigint();
    const startWall = Date.now();
    await session.startQuillo();
    const registered = session.watcherEvents('registered').at(-1);
    figures.setupMs = nsToMs(BigInt(registered.t_ns) - startNs);
    const probe = await session.web.waitFor((r) => r.type === 'request' && r.path === '/' && !r.navigation, { timeoutMs: 30000, what: 'the probe' });
    figures.bootPageMs = nsToMs(BigInt(probe.t_ns) - startNs);
    const ready = await session.waitWebReady();
    figures.webReadyMs = ready.at - startWall;

    await idleAndPresses(session, harness, session.quillo.pid, ready.at, figures, 'quillo');
    figures.processes = figures.quilloLate.names;

    // Return pressed in the bar -> the toast window mapped.
    figures.toastMs = [];
    for (let n = 0; n < Number(options.toasts); n++) {
      await session.trayClick('New quil');
      const bar = await session.waitWindow('bar', (w) => w.viewable);
      await until(async () => (await session.focusedWindow()) === bar.id, { what: 'the bar focused' });
      await session.xdotool('type', `bench note ${index}.${n}`);
      const result = await session.x(join(options.tools, 'key-to-map'), ['Return', '720', '5000']);
      if (result.code === 0) figures.toastMs.push(JSON.parse(result.stdout).ms);
      await session.waitWindow('toast', (w) => !w.viewable, { timeoutMs: 5000 });
    }
  } finally {
    const problems = await session.stop();
    if (problems.length) process.stderr.write(`run ${index}: ${problems.join('; ')}\n`);
  }
}

// One run: Quillo and the floor one after the other, each in a session of its own; which goes first alternates
// from run to run, so that a machine whose load drifts favours neither.
async function measureRun(index, harness) {
  const figures = {};
  const both = [() => measureQuillo(index, harness, figures), () => measureFloor(index, harness, figures)];
  if (index % 2 === 0) both.reverse();
  for (const measure of both) await measure();
  return figures;
}

function loadNow() {
  const [one, five] = readFileSync('/proc/loadavg', 'utf8').split(' ');
  return `load average ${one} (1 min), ${five} (5 min) on ${require('node:os').availableParallelism()} cores`;
}

async function main() {
  for (const key of ['quillo', 'watcher', 'tools', 'cert-dir', 'out', 'tree-memory', 'floor']) {
    if (!options[key]) throw new Error(`--${key} is required`);
  }
  process.env.QUILLO_E2E = JSON.stringify({
    quillo: resolve(options.quillo),
    watcher: resolve(options.watcher),
    tools: resolve(options.tools),
    certDir: resolve(options['cert-dir']),
    out: resolve(options.out),
    port: Number(options.port),
  });
  const harnessDir = join(__dirname, '../tests/e2e/harness');
  const harness = {
    session: await import(join(harnessDir, 'session.mjs')),
    processes: await import(join(harnessDir, 'processes.mjs')),
  };

  const loadStart = loadNow();
  const runs = [];
  for (let index = 1; index <= Number(options.runs); index++) {
    try {
      runs.push(await measureRun(index, harness));
    } catch (error) {
      process.stderr.write(`run ${index} failed: ${error.message}\n`);
    }
  }
  if (!runs.length) throw new Error('no run completed');

  const fmt = (value, digits = 0) => (Number.isFinite(value) ? value.toFixed(digits) : 'n/a');
  const mib = (kb) => kb / 1024;
  const of = (key, pick = (v) => v) => median(runs.map((r) => pick(r[key])));
  const ratioOf = (quillo, floor) => median(runs.map((r) => quillo(r) / floor(r)));
  const rows = [];
  const goal = (label, unit, digits, quillo, floor, limit) => {
    const q = median(runs.map(quillo));
    const f = median(runs.map(floor));
    const ratio = ratioOf(quillo, floor);
    rows.push([label, `${fmt(q, digits)} ${unit}`, `${fmt(f, digits)} ${unit}`, fmt(ratio, 3), limit]);
  };
  const early = options['early-seconds'];
  const late = options['late-seconds'];
  goal(`idle CPU, whole tree, ${early}-${late} s after web_ready`, 'ms/s', 2, (r) => r.quilloCpuMsPerSecond, (r) => r.floorCpuMsPerSecond, '<= 1.2');
  goal(`idle wake-ups, whole tree, ${early}-${late} s`, '/s', 1, (r) => r.quilloWakeupsPerSecond, (r) => r.floorWakeupsPerSecond, '');
  for (const [when, key] of [[early, 'Early'], [late, 'Late']]) {
    goal(`idle sole PSS ${when} s after web_ready`, 'MiB', 1, (r) => mib(r[`quillo${key}`].sole_kb), (r) => mib(r[`floor${key}`].sole_kb), key === 'Late' ? '<= 1.00' : '');
    goal(`idle USS ${when} s after web_ready`, 'MiB', 1, (r) => mib(r[`quillo${key}`].uss_kb), (r) => mib(r[`floor${key}`].uss_kb), key === 'Late' ? '<= 1.00' : '');
  }
  goal('first shortcut press after start -> bar mapped and focused', 'ms', 1, (r) => r.quilloFirstFocusMs, (r) => r.floorFirstFocusMs, '<= 1.2');
  goal('warm shortcut press -> bar mapped and focused (median)', 'ms', 1, (r) => median(r.quilloWarmFocusMs), (r) => median(r.floorWarmFocusMs), '<= 1.1');
  if (options['dispatch-json']) {
    const report = JSON.parse(readFileSync(options['dispatch-json'], 'utf8'));
    for (const b of report.benchmarks.filter((b) => b.name.startsWith('BM_PayloadDispatchVsFreshMemcpy'))) {
      const where = b.name.includes('shm:1') ? '/dev/shm' : 'temp dir';
      rows.push([`6 MiB payload -> dispatch text (${where}); floor: memcpy of the text into fresh memory`,
        `${fmt(b.dispatch_ms, 2)} ms, ${fmt(b.faults_dispatch)} faults`, `${fmt(b.memcpy_ms, 2)} ms, ${fmt(b.faults_memcpy)} faults`,
        fmt(b.dispatch_per_memcpy, 3), '<= 2']);
    }
  }
  const header = ['goal', 'Quillo', 'floor', 'ratio', 'goal ratio'];
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((row) => String(row[i]).length)));
  const line = (cells) => '  ' + cells.map((c, i) => String(c).padEnd(widths[i])).join('  ') + '\n';
  process.stdout.write(`End-to-end, median of ${runs.length} runs (Xvfb 1920x1080x24, openbox, xcompmgr); ratios are medians of per-run ratios:\n`);
  process.stdout.write(line(header));
  for (const row of rows) process.stdout.write(line(row));
  process.stdout.write(`  machine: ${loadStart} before, ${loadNow()} after\n`);
  process.stdout.write(`  cold start -> setup done ${fmt(of('setupMs'))} ms, -> boot page probe ${fmt(of('bootPageMs'))} ms, -> web_ready ${fmt(of('webReadyMs'))} ms\n`);
  process.stdout.write(`  Return pressed -> toast mapped: ${fmt(median(runs.flatMap((r) => r.toastMs ?? [])), 1)} ms\n`);
  process.stdout.write('Each run:\n');
  runs.forEach((r, i) => {
    process.stdout.write(
      `  run ${i + 1}: CPU ${fmt(r.quilloCpuMsPerSecond, 2)}/${fmt(r.floorCpuMsPerSecond, 2)} ms/s, ` +
        `sole PSS late ${fmt(mib(r.quilloLate.sole_kb), 1)}/${fmt(mib(r.floorLate.sole_kb), 1)} MiB, ` +
        `USS late ${fmt(mib(r.quilloLate.uss_kb), 1)}/${fmt(mib(r.floorLate.uss_kb), 1)} MiB, ` +
        `first press ${fmt(r.quilloFirstFocusMs, 1)}/${fmt(r.floorFirstFocusMs, 1)} ms, ` +
        `warm ${r.quilloWarmFocusMs.map((t) => fmt(t, 1)).join(' ')} / ${r.floorWarmFocusMs.map((t) => fmt(t, 1)).join(' ')} ms (Quillo/floor)\n`,
    );
  });
  process.stdout.write(`  processes measured: ${runs[0].processes}\n`);
  process.stdout.write(`  floor processes: ${runs[0].floorLate.names}\n`);
  const heavy = (each) => (each ?? []).filter(([, , uss]) => uss >= 1024).map(([name, , uss]) => `${name} ${fmt(uss / 1024, 1)}`).join(', ');
  const cpuEach = (each) => (each ?? []).map(([name, ms]) => `${name} ${fmt(ms, 2)}`).join(', ');
  process.stdout.write(`  idle CPU by process (ms/s, last run): Quillo: ${cpuEach(runs.at(-1).quilloCpuEach)}; floor: ${cpuEach(runs.at(-1).floorCpuEach)}\n`);
  process.stdout.write(`  USS by process (MiB, last run, late): Quillo: ${heavy(runs.at(-1).quilloLate.each)}; floor: ${heavy(runs.at(-1).floorLate.each)}\n`);
}

main().catch((error) => {
  process.stderr.write(`e2e-measure: ${error.stack ?? error}\n`);
  process.exit(1);
});
