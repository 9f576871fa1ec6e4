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
    runs: { type: 'string', default: '5' },
    'idle-seconds': { type: 'string', default: '10' },
    toasts: { type: 'string', default: '3' },
  },
});

const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const nsToMs = (ns) => Number(ns) / 1e6;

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

// The floor: a bare WebKitGTK program with Quillo's three views, started in the same session once Quillo's
// own figures are taken, and measured after the same idle time.
async function measureFloor(session, harness, idleSeconds, viewSettings) {
  const { port } = JSON.parse(process.env.QUILLO_E2E);
  await session.web.records();
  const since = session.web.lastSeq;
  const floor = session.spawn('webkit-floor', options.floor, [
    '--web-app', `https://127.0.0.1:${port}/`,
    '--ui-dir', join(__dirname, '../ui'),
    '--cert', join(resolve(options['cert-dir']), 'cert.pem'),
    '--host', '127.0.0.1',
    '--view-settings', viewSettings,
  ]);
  try {
    await session.web.waitFor((r) => r.seq > since && r.type === 'request' && r.path === '/' && r.navigation,
      { timeoutMs: 30000, what: 'the floor loading the web app' });
    await sleep(idleSeconds * 1000);
    return await treeMemory(harness, floor.pid);
  } finally {
    await floor.stop();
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
  for (const pid of pids) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      byThread.set(`${pid}/${task}`, readKb(`${pid}/task/${task}`, 'status', 'voluntary_ctxt_switches:') +
        readKb(`${pid}/task/${task}`, 'status', 'nonvoluntary_ctxt_switches:'));
    }
  }
  return byThread;
}

// Wake-ups between two readings: threads that ended in between are not counted, threads that started
// count whole.
function wakeupsBetween(before, after) {
  let total = 0;
  for (const [thread, count] of after) total += count - (before.get(thread) ?? 0);
  return total;
}

async function measureRun(index, harness) {
  const { Session, until } = harness.session;
  const { descendants } = harness.processes;
  const session = new Session({ name: `run ${index}`, quillo: false });
  const figures = {};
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

    // Idle: the web app is up and nothing happens.
    const idleSeconds = Number(options['idle-seconds']);
    await sleep(idleSeconds * 1000);
    const memory = await treeMemory(harness, session.quillo.pid);
    Object.assign(figures, { pssKb: memory.pss_kb, ussKb: memory.uss_kb, soleKb: memory.sole_kb, processes: memory.names, each: memory.each });
    const tree = [session.quillo.pid, ...descendants(session.quillo.pid)];
    const before = contextSwitches(tree);
    const beforeNs = process.hrtime.bigint();
    await sleep(idleSeconds * 1000);
    figures.wakeupsPerSecond = wakeupsBetween(before, contextSwitches([session.quillo.pid, ...descendants(session.quillo.pid)])) / (Number(process.hrtime.bigint() - beforeNs) / 1e9);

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

    const floor = await measureFloor(session, harness, idleSeconds, 'quillo');
    Object.assign(figures, { floorPssKb: floor.pss_kb, floorUssKb: floor.uss_kb, floorSoleKb: floor.sole_kb, floorProcesses: floor.names, floorEach: floor.each });
    const bare = await measureFloor(session, harness, idleSeconds, 'default');
    Object.assign(figures, { bareUssKb: bare.uss_kb, bareSoleKb: bare.sole_kb });
  } finally {
    const problems = await session.stop();
    if (problems.length) process.stderr.write(`run ${index}: ${problems.join('; ')}\n`);
  }
  return figures;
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

  const runs = [];
  for (let index = 1; index <= Number(options.runs); index++) {
    try {
      runs.push(await measureRun(index, harness));
    } catch (error) {
      process.stderr.write(`run ${index} failed: ${error.message}\n`);
    }
  }
  if (!runs.length) throw new Error('no run completed');

  const column = (key) => runs.map((r) => r[key]);
  const toasts = runs.flatMap((r) => r.toastMs ?? []);
  const fmt = (value, digits = 0) => (Number.isFinite(value) ? value.toFixed(digits) : 'n/a');
  const rows = [
    ['cold start -> setup done (tray icon registered at the watcher)', `${fmt(median(column('setupMs')))} ms`],
    ['cold start -> boot page rendered (its probe reaches the stand-in)', `${fmt(median(column('bootPageMs')))} ms`],
    ['cold start -> web app ready (its web_ready answered)', `${fmt(median(column('webReadyMs')))} ms`],
    [`idle PSS, Quillo and its WebKit processes, ${options['idle-seconds']} s after web_ready`, `${fmt(median(column('pssKb')) / 1024, 1)} MiB`],
    ['idle USS (private pages of the tree)', `${fmt(median(column('ussKb')) / 1024, 1)} MiB`],
    ['idle sole PSS (every page of the tree once, as if no other program shared it)', `${fmt(median(column('soleKb')) / 1024, 1)} MiB`],
    ['floor: bare WebKitGTK, same views, Quillo\'s view settings: PSS* / USS / sole PSS', ['floorPssKb', 'floorUssKb', 'floorSoleKb'].map((k) => fmt(median(column(k)) / 1024, 1)).join(' / ') + ' MiB'],
    ['Quillo / floor, sole PSS (median of the per-run ratios)', fmt(median(runs.map((r) => r.soleKb / r.floorSoleKb)), 3)],
    ['Quillo / floor, USS (median of the per-run ratios)', fmt(median(runs.map((r) => r.ussKb / r.floorUssKb)), 3)],
    ['the same program with WebKit\'s default view settings: USS / sole PSS', ['bareUssKb', 'bareSoleKb'].map((k) => fmt(median(column(k)) / 1024, 1)).join(' / ') + ' MiB'],
    [`idle wake-ups (context switches, all threads of the tree) over ${options['idle-seconds']} s`, `${fmt(median(column('wakeupsPerSecond')), 1)} /s`],
    [`Return pressed -> toast mapped (XTEST key, MapNotify on the root; median of ${toasts.length})`, `${fmt(median(toasts), 1)} ms`],
  ];
  const width = Math.max(...rows.map(([label]) => label.length));
  process.stdout.write(`End-to-end, median of ${runs.length} runs (Xvfb 1920x1080x24, openbox, xcompmgr):\n`);
  for (const [label, value] of rows) process.stdout.write(`  ${label.padEnd(width)}  ${value}\n`);
  process.stdout.write('Each run:\n');
  runs.forEach((r, i) => {
    process.stdout.write(
      `  run ${i + 1}: setup ${fmt(r.setupMs)} ms, boot page ${fmt(r.bootPageMs)} ms, web_ready ${fmt(r.webReadyMs)} ms, ` +
        `PSS/USS/sole ${[r.pssKb, r.ussKb, r.soleKb].map((k) => fmt(k / 1024, 1)).join('/')} MiB ` +
        `(floor ${[r.floorPssKb, r.floorUssKb, r.floorSoleKb].map((k) => fmt(k / 1024, 1)).join('/')}), ${fmt(r.wakeupsPerSecond, 1)} wake-ups/s, toast ${(r.toastMs ?? []).map((t) => fmt(t, 1)).join('/')} ms\n`,
    );
  });
  process.stdout.write(`  processes measured: ${runs[0].processes}\n`);
  process.stdout.write(`  floor processes: ${runs[0].floorProcesses}\n`);
  const heavy = (each) => (each ?? []).filter(([, , uss]) => uss >= 1024).map(([name, , uss]) => `${name} ${fmt(uss / 1024, 1)}`).join(', ');
  process.stdout.write(`  USS by process (MiB, last run): Quillo: ${heavy(runs.at(-1).each)}; floor: ${heavy(runs.at(-1).floorEach)}\n`);
  process.stdout.write('  * the floor runs beside Quillo, so its plain PSS shares library pages with it: compare sole PSS and USS.\n');
}

main().catch((error) => {
  process.stderr.write(`e2e-measure: ${error.stack ?? error}\n`);
  process.exit(1);
});
