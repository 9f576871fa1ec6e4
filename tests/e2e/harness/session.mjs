// One end-to-end session: a fresh home and XDG tree, an X server (Xvfb) with a window manager (openbox),
// a StatusNotifierWatcher, the stand-in web app and Quillo itself, all stopped at the end with nothing left
// behind. The run's settings come from the launcher (launch.mjs) in QUILLO_E2E.
import assert from 'node:assert/strict';
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { Proc, ancestors, descendants, killAll, leftAfter, markedProcesses, run } from './processes.mjs';
import { WebAppClient } from './webapp-client.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const SETTINGS = JSON.parse(process.env.QUILLO_E2E ?? '{}');
export const MARKER_NAME = 'QUILLO_E2E_RUN';
export const IDENTIFIER = 'app.quillo.client';
export const SCREEN = { width: 1920, height: 1080 };
export const BUILT_IN_TRAY = ['New quil', 'Quil by voice', 'Quil a screenshot', 'Open Quillo', 'Quit Quillo'];

const slug = (text) => text.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 60);

// Polls `probe` until it answers something truthy; resolves with that answer. The bound is generous: a loaded
// machine with two cores may take many seconds for what an idle one does at once.
export async function until(probe, { timeoutMs = 30000, intervalMs = 100, what = 'the condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await sleep(intervalMs);
  }
}

export class Session {
  // options: name (for the output folder), webapp (start the stand-in now, default true), webConfig (the
  // stand-in's page configuration), quillo (start Quillo now, default true), compositor (run a compositing
  // manager, default true), out (output folder).
  constructor(options = {}) {
    this.options = options;
    this.name = options.name ?? 'session';
    this.out = options.out ?? join(SETTINGS.out ?? join(tmpdir(), 'quillo-e2e-out'), slug(this.name));
    this.procs = [];
    this.quilloRuns = [];
    this.shots = 0;
    this.marker = `${process.pid}-${Date.now()}-${Math.random().toString(36).slice(2, 8)}`;
    this.port = Number(SETTINGS.port ?? 47443);
    this.origin = `https://127.0.0.1:${this.port}`;
    this.home = SETTINGS.home ?? null;
  }

  async start() {
    rmSync(this.out, { recursive: true, force: true });
    mkdirSync(this.out, { recursive: true });
    this.makeHome();
    await this.startDisplay();
    await this.startWindowManager();
    if (this.options.compositor !== false) await this.startCompositor();
    await this.startWatcher();
    if (this.options.webapp !== false) await this.startWebApp();
    if (this.options.quillo !== false) await this.startQuillo();
    return this;
  }

  // --- the home and XDG tree ---------------------------------------------------------------------------

  makeHome() {
    this.tmp = mkdtempSync(join(tmpdir(), 'quillo-e2e-'));
    const home = join(this.tmp, 'home');
    this.dirs = {
      home,
      data: join(home, '.local/share'),
      config: join(home, '.config'),
      cache: join(home, '.cache'),
      state: join(home, '.local/state'),
      runtime: join(this.tmp, 'runtime'),
      bin: join(this.tmp, 'bin'),
      a11y: join(this.tmp, 'a11y'),
    };
    for (const dir of Object.values(this.dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
    chmodSync(this.dirs.runtime, 0o700);
    this.appData = join(this.dirs.data, IDENTIFIER);
    this.openedLog = join(this.tmp, 'opened.log');

    // The desktop's default handler for https, http and mailto: a script that notes what it was given.
    const opener = join(this.dirs.bin, 'e2e-opener');
    writeFileSync(opener, `#!/bin/sh\nfor url in "$@"; do printf '%s\\n' "$url" >> '${this.openedLog}'; done\n`, { mode: 0o755 });
    mkdirSync(join(this.dirs.data, 'applications'), { recursive: true });
    writeFileSync(
      join(this.dirs.data, 'applications/e2e-opener.desktop'),
      '[Desktop Entry]\nType=Application\nName=E2E opener\nNoDisplay=true\n' +
        `Exec=${opener} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n`,
    );
    writeFileSync(
      join(this.dirs.config, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/https=e2e-opener.desktop\nx-scheme-handler/http=e2e-opener.desktop\n' +
        'x-scheme-handler/mailto=e2e-opener.desktop\n',
    );
  }

  env(extra = {}) {
    const env = {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: this.dirs.home,
      XDG_DATA_HOME: this.dirs.data,
      XDG_CONFIG_HOME: this.dirs.config,
      XDG_CACHE_HOME: this.dirs.cache,
      XDG_STATE_HOME: this.dirs.state,
      XDG_RUNTIME_DIR: this.dirs.runtime,
      TMPDIR: this.tmp,
      NO_AT_BRIDGE: '1',
      // No accessibility bus in these sessions: pointing GTK and WebKit at none keeps them from activating
      // one, which can stall start-up for the 25 s of a D-Bus timeout on a loaded machine. The socket's
      // folder must exist: WebKit's sandbox binds it for its D-Bus proxy.
      AT_SPI_BUS_ADDRESS: this.noA11yBus(),
      WEBKIT_A11Y_BUS_ADDRESS: this.noA11yBus(),
      GDK_BACKEND: 'x11',
      // No dconf service on the bus: settings stay in memory.
      GSETTINGS_BACKEND: 'memory',
      // GTK and WebKit keep caches alive until exit by design; the leak report would only be noise here.
      ASAN_OPTIONS: 'detect_leaks=0',
      UBSAN_OPTIONS: 'print_stacktrace=1',
      [MARKER_NAME]: this.marker,
      ...extra,
    };
    if (process.env.DBUS_SESSION_BUS_ADDRESS) env.DBUS_SESSION_BUS_ADDRESS = process.env.DBUS_SESSION_BUS_ADDRESS;
    if (process.env.QUILLO_E2E_LAUNCH) env.QUILLO_E2E_LAUNCH = process.env.QUILLO_E2E_LAUNCH;
    if (this.display) env.DISPLAY = this.display;
    return env;
  }

  // A socket nobody listens on, in a folder of this session.
  noA11yBus() {
    return `unix:path=${join(this.dirs.a11y, 'bus')}`;
  }

  spawn(name, command, args, options = {}) {
    const proc = Proc.start(name, command, args, { env: this.env(), cwd: this.dirs.home, logPath: join(this.out, `${name}.log`), ...options });
    this.procs.push(proc);
    return proc;
  }

  // --- desktop -----------------------------------------------------------------------------------------

  // A display number nobody uses. Xvfb's own choice (-displayfd alone) is not safe here: an X server in
  // another network namespace sees the abstract socket of a busy number as free, takes the number over and
  // replaces the socket file in /tmp/.X11-unix, which sandboxed WebKit processes of the first server use.
  reserveDisplay() {
    for (let number = 40; number < 400; number++) {
      if (existsSync(`/tmp/.X${number}-lock`) || existsSync(`/tmp/.X11-unix/X${number}`)) continue;
      const reservation = `/tmp/.quillo-e2e-display-${number}`;
      try {
        writeFileSync(reservation, String(process.pid), { flag: 'wx' });
      } catch {
        const owner = Number(readFileSync(reservation, 'utf8'));
        if (owner && existsSync(`/proc/${owner}`)) continue;
        rmSync(reservation, { force: true });
        number -= 1;
        continue;
      }
      this.displayReservation = reservation;
      return number;
    }
    throw new Error('no free X display number');
  }

  async startDisplay() {
    const reserved = this.reserveDisplay();
    const xvfb = this.spawn('xvfb', 'Xvfb', [`:${reserved}`, '-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp', '-noreset'], { extraPipe: true });
    const number = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('Xvfb did not report its display')), 15000);
      xvfb.child.stdio[3].on('data', (chunk) => {
        text += chunk.toString();
        if (text.includes('\n')) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      xvfb.exited.then(() => reject(new Error('Xvfb ended at start; see xvfb.log')));
    });
    this.display = `:${number}`;
    this.xvfb = xvfb;
  }

  async startWindowManager() {
    this.wm = this.spawn('openbox', 'openbox', ['--sm-disable']);
    await until(async () => (await this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).stdout.includes('window id'), {
      timeoutMs: 15000,
      what: 'openbox managing the screen',
    });
  }

  // A compositing manager, as on a user's desktop: transparent windows are blended with what is below them
  // (without one the X server shows their transparent parts black) and screenshots show what a user sees.
  async startCompositor() {
    this.compositor = this.spawn('xcompmgr', 'xcompmgr', []);
    await until(async () => (await this.x('xdotool', ['search', '--name', '^xcompmgr$'])).stdout.trim() !== '' || !this.compositor.running, {
      timeoutMs: 15000,
      what: 'xcompmgr compositing the screen',
    });
    if (!this.compositor.running) throw new Error('xcompmgr ended at start; see xcompmgr.log');
  }

  async startWatcher() {
    this.watcher = this.spawn('sni-watcher', SETTINGS.watcher, []);
    await this.watcher.waitForLine((line) => line.includes('"owned"'), { what: 'that it owns the watcher name' });
  }

  // --- the stand-in web app ----------------------------------------------------------------------------

  async startWebApp(webConfig = this.options.webConfig) {
    const certDir = SETTINGS.certDir;
    this.webapp = this.spawn('webapp', process.execPath, [
      join(here, '../webapp/server.mjs'),
      '--cert', join(certDir, 'cert.pem'),
      '--key', join(certDir, 'key.pem'),
      '--port', String(this.port),
      '--log', join(this.out, 'webapp-records.jsonl'),
    ]);
    await this.webapp.waitForLine((line) => line.includes('"listening"'), { what: 'that it listens' });
    this.web = new WebAppClient({ origin: this.origin, ca: readFileSync(join(certDir, 'cert.pem')) });
    if (webConfig) await this.web.configure(webConfig);
    return this.web;
  }

  async stopWebApp() {
    await this.webapp?.stop();
  }

  // --- Quillo ------------------------------------------------------------------------------------------

  // Starts Quillo and waits for its tray icon to register. Resolves with the process.
  async startQuillo({ waitForTray = true } = {}) {
    const runIndex = this.quilloRuns.length + 1;
    const registrationsBefore = this.watcherEvents('registered').length;
    const quillo = this.spawn(`quillo-${runIndex}`, SETTINGS.quillo, []);
    this.quilloRuns.push(quillo);
    this.quillo = quillo;
    if (waitForTray) {
      await until(() => this.watcherEvents('registered').length > registrationsBefore || !quillo.running, {
        timeoutMs: 30000,
        what: 'Quillo registering its tray icon',
      });
      if (!quillo.running) {
        await quillo.logComplete();
        const log = existsSync(quillo.logPath) ? readFileSync(quillo.logPath, 'utf8') : '';
        const cause = log.match(/.*runtime error:.*|ERROR: AddressSanitizer.*|.*ERROR \*\*.*/)?.[0] ?? log.trim().split('\n').slice(-3).join(' | ');
        assert.fail(`Quillo ended at start (${JSON.stringify(quillo.exitStatus)}): ${cause} (see quillo-${runIndex}.log)`);
      }
    }
    return quillo;
  }

  // A second launch of the executable in the same session.
  launchAgain() {
    const proc = this.spawn(`quillo-second-${this.procs.length}`, SETTINGS.quillo, []);
    return proc;
  }

  watcherEvents(event) {
    return this.watcher.jsonLines().filter((line) => line.event === event);
  }

  // The web app's page in window `main` has said web_ready (since the record with sequence `afterSeq`).
  waitWebReady({ afterSeq = 0, timeoutMs = 30000 } = {}) {
    return this.web.waitFor((r) => r.seq > afterSeq && r.type === 'page:invoke' && r.command === 'web_ready' && r.ok, {
      timeoutMs,
      what: 'web_ready answered',
    });
  }

  // --- the tray ----------------------------------------------------------------------------------------

  async trayMenu() {
    const result = await this.x(join(SETTINGS.tools, 'tray-menu'), ['show']);
    if (result.code !== 0) throw new Error(`tray-menu show: ${result.code} ${result.stderr}`);
    return JSON.parse(result.stdout);
  }

  async trayLabels() {
    return (await this.trayMenu()).entries.filter((e) => e.visible).map((e) => e.label);
  }

  async trayClick(label) {
    const result = await this.x(join(SETTINGS.tools, 'tray-menu'), ['click', label]);
    if (result.code !== 0) throw new Error(`tray-menu click ${label}: ${result.code} ${result.stderr}`);
  }

  // Shows the bar from the tray, types `text` and presses Return; resolves once the toast is up. The toast's
  // frames are recorded while it is up: `toast.frames` resolves with them once it is gone.
  async captureNote(text, { screenshots = false } = {}) {
    const bar = await this.openBar();
    if (text) await this.xdotool('type', '--delay', '15', text);
    if (screenshots) await this.screenshot('bar with text');
    // A toast still up from before would take this one's place without being shown anew.
    await this.waitWindow('toast', (w) => !w.mapped, { timeoutMs: 30000, what: 'the earlier toast gone' });
    const watch = await this.watchWindow('toast', 'toast');
    await this.xdotool('key', 'Return');
    const toast = { id: watch.id, ...(await watch.mapped), frames: watch.frames, framesDir: watch.dir };
    if (screenshots) await this.screenshot('toast');
    return { bar, toast };
  }

  // Waits until the bar holds the keyboard: from then on, keys typed reach its field.
  async barHoldsKeyboard(bar) {
    await until(async () => (await this.focusedWindow()) === bar.id, { what: 'the bar taking the keyboard' });
  }

  // Shows the bar from the tray's "New quil", as a user does; resolves with it once it holds the keyboard.
  async openBar() {
    await this.trayClick('New quil');
    const bar = await this.waitWindow('bar', (w) => w.viewable, { what: 'the bar shown' });
    await this.barHoldsKeyboard(bar);
    return bar;
  }

  // Records what window `label` shows from when it is next mapped until it is unmapped (tools/window-frames),
  // so that a window that is up only briefly can be looked at afterwards. Answers its id, the frames' folder
  // and two promises: `mapped` (where it appeared on screen) and `frames` (the files of what it showed, oldest
  // first, once it is gone).
  async watchWindow(label, name, { timeoutMs = 60000 } = {}) {
    const target = await this.window(label);
    if (!target) throw new Error(`no window ${label} to watch`);
    const dir = join(this.out, `${String(++this.shots).padStart(2, '0')}-${slug(name)}-frames`);
    mkdirSync(dir, { recursive: true });
    const seconds = String(Math.ceil(timeoutMs / 1000));
    const proc = this.spawn(`frames-${this.shots}`, join(SETTINGS.tools, 'window-frames'), [String(target.id), dir, seconds]);
    const event = (wanted) => (line) => {
      try {
        const record = JSON.parse(line);
        return record.event === wanted ? record : null;
      } catch {
        return null;
      }
    };
    const mapped = proc.waitForLine(event('mapped'), { timeoutMs, what: `window ${label} shown` }).then(({ x, y, width, height }) => ({ x, y, width, height }));
    const frames = proc
      .waitForLine(event('unmapped'), { timeoutMs: 2 * timeoutMs, what: `window ${label} hidden again` })
      .then(() => readdirSync(dir).filter((file) => file.endsWith('.png')).sort().map((file) => join(dir, file)));
    // Either may go unasked for.
    mapped.catch(() => {});
    frames.catch(() => {});
    return { id: target.id, dir, mapped, frames };
  }

  // Hears every map, unmap and move of window `label` from the X server (tools/map-events), so that a state
  // that may pass between two looks (the bar hidden and shown again at once) is never missed. `next(event)`
  // resolves with the place in the sequence of the first `event` ("mapped", "unmapped", "configured") after
  // place `after` for which `where(record)` holds (by default any), and `record(place)` with what it said.
  async watchMapEvents(label, options = {}) {
    const target = await this.window(label);
    if (!target) throw new Error(`no window ${label} to watch`);
    return { id: target.id, ...(await this.mapEvents([String(target.id)], `window ${label}`, options)) };
  }

  // The same for every top-level window titled `name` made from now on; each record names its window's `id`.
  watchNamedWindows(name, options = {}) {
    return this.mapEvents(['--named', name], `a window titled ${name}`, options);
  }

  async mapEvents(args, subject, { timeoutMs = 30000 } = {}) {
    const proc = this.spawn(`map-events-${this.procs.length}`, join(SETTINGS.tools, 'map-events'), args);
    const parse = (line) => {
      try {
        const record = JSON.parse(line);
        return typeof record.event === 'string' ? record : null;
      } catch {
        return null;
      }
    };
    await proc.waitForLine((line) => parse(line)?.event === 'watching', { what: `map-events listening to ${subject}` });
    const records = () => proc.lines.map(parse).filter((r) => r && r.event !== 'watching');
    const next = (event, { after = -1, where = () => true, what = `${subject} ${event}` } = {}) => {
      let place = -1;
      return proc.waitForLine(
        (line) => {
          const seen = parse(line);
          if (seen === null || seen.event === 'watching') return null;
          place += 1;
          return seen.event === event && place > after && where(seen) ? { place } : null;
        },
        { timeoutMs, what },
      ).then(({ place: found }) => found);
    };
    return { next, record: (place) => records()[place] };
  }

  // --- X -----------------------------------------------------------------------------------------------

  // The ids of the windows directly below the root (every top-level window, managed or not).
  async topLevelIds() {
    const result = await this.x('xwininfo', ['-root', '-children']);
    return new Set([...result.stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number(m[1])));
  }

  async isViewable(id) {
    const info = await this.x('xwininfo', ['-id', String(id)]);
    return /Map State:\s+IsViewable/.test(info.stdout);
  }

  x(command, args, options = {}) {
    return run(command, args, { env: this.env(), ...options });
  }

  async xdotool(...args) {
    const result = await this.x('xdotool', args);
    if (result.code !== 0) throw new Error(`xdotool ${args.join(' ')}: ${result.code} ${result.stderr}`);
    return result.stdout.trim();
  }

  // Every top-level window titled "Quillo", mapped or not, with its place on screen.
  async windows() {
    const search = await this.x('xdotool', ['search', '--name', '^Quillo$']);
    const ids = search.stdout.split('\n').map((s) => s.trim()).filter(Boolean);
    const found = [];
    for (const id of ids) {
      const info = await this.x('xwininfo', ['-id', id]);
      if (info.code !== 0) continue;
      const field = (label) => {
        const match = info.stdout.match(new RegExp(`${label}:\\s+(.*)`));
        return match ? match[1].trim() : null;
      };
      const place = {
        x: Number(field('Absolute upper-left X')),
        y: Number(field('Absolute upper-left Y')),
        width: Number(field('Width')),
        height: Number(field('Height')),
      };
      const mapped = field('Map State') === 'IsViewable';
      found.push({
        id: Number(id),
        ...place,
        mapped,
        // What a user sees: mapped is not yet shown, as the toast waits out of sight until its page has drawn.
        viewable:
          mapped && place.x < SCREEN.width && place.y < SCREEN.height && place.x + place.width > 0 && place.y + place.height > 0,
        overrideRedirect: field('Override Redirect State') === 'yes',
      });
    }
    return found;
  }

  // `main`: the big window; `bar`: the 720-wide managed panel; `toast`: the 720-wide override-redirect one.
  async window(label) {
    const all = await this.windows();
    const pick = {
      main: (w) => !w.overrideRedirect && w.width !== 720,
      bar: (w) => !w.overrideRedirect && w.width === 720,
      toast: (w) => w.overrideRedirect && w.width === 720,
    }[label];
    const matches = all.filter(pick);
    return matches.find((w) => w.mapped) ?? matches[0] ?? null;
  }

  async waitWindow(label, predicate = (w) => w.viewable, { timeoutMs = 30000, what } = {}) {
    return until(async () => {
      const w = await this.window(label);
      return w && predicate(w) ? w : null;
    }, { timeoutMs, what: what ?? `window ${label} in the expected state` });
  }

  // Clicks at a point of the page shown in window main (page coordinates; the page is not scaled).
  async clickInMain(point) {
    const main = await this.window('main');
    // The server delivers the motion before the press. (--sync would wait forever when the pointer is
    // already there.)
    await this.xdotool('mousemove', String(main.x + point.x), String(main.y + point.y), 'click', '1');
  }

  async focusedWindow() {
    const result = await this.x('xdotool', ['getwindowfocus']);
    return result.code === 0 ? Number(result.stdout.trim()) : null;
  }

  // Saves a screenshot in the output folder; with colours (hex "rrggbb"), answers where they are on screen.
  async screenshot(name, colours = []) {
    const file = join(this.out, `${String(++this.shots).padStart(2, '0')}-${slug(name)}.png`);
    const result = await this.x(join(SETTINGS.tools, 'x-screenshot'), [file, ...colours]);
    if (result.code !== 0) throw new Error(`x-screenshot: ${result.stderr}`);
    return colours.length ? { file, ...JSON.parse(result.stdout) } : { file };
  }

  // Where the colours (hex "rrggbb") are on screen now, without keeping the picture.
  async lookFor(colours) {
    const result = await this.x(join(SETTINGS.tools, 'x-screenshot'), [join(this.tmp, 'look.png'), ...colours]);
    if (result.code !== 0) throw new Error(`x-screenshot: ${result.stderr}`);
    return JSON.parse(result.stdout);
  }

  // --- files -------------------------------------------------------------------------------------------

  dataPath(name) {
    return join(this.appData, name);
  }

  readData(name) {
    const path = this.dataPath(name);
    return existsSync(path) ? readFileSync(path, 'utf8') : null;
  }

  readDataJson(name) {
    const text = this.readData(name);
    return text === null ? null : JSON.parse(text);
  }

  opened() {
    return existsSync(this.openedLog) ? readFileSync(this.openedLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  // --- the end -----------------------------------------------------------------------------------------

  // Stops everything this session started, newest first; then checks that nothing of it still runs.
  async stop() {
    const problems = [];
    for (const proc of [...this.procs].reverse()) await proc.stop();
    const mine = new Set([process.pid, ...ancestors(process.pid)]);
    const left = await leftAfter(() => markedProcesses(MARKER_NAME, this.marker).filter((p) => !mine.has(p.pid)), 10000);
    if (left.length) {
      for (const p of left) killAll([p.pid, ...descendants(p.pid)]);
      problems.push(`left behind: ${left.map((p) => `${p.pid} ${p.cmdline}`).join('; ')}`);
    }
    for (const proc of this.quilloRuns) {
      // A sanitizer reports as the process ends.
      await proc.logComplete();
      const log = existsSync(proc.logPath) ? readFileSync(proc.logPath, 'utf8') : '';
      const fault = log.match(/ERROR: AddressSanitizer.*|runtime error:.*|ERROR: LeakSanitizer.*/);
      if (fault) problems.push(`${proc.name}: ${fault[0]} (see ${proc.logPath})`);
    }
    if (this.displayReservation) rmSync(this.displayReservation, { force: true });
    if (this.tmp) {
      if (existsSync(this.appData)) cpSync(this.appData, join(this.out, 'data'), { recursive: true });
      if (existsSync(this.openedLog)) cpSync(this.openedLog, join(this.out, 'opened.log'));
      rmSync(this.tmp, { recursive: true, force: true });
    }
    return problems;
  }
}

// Runs `body` with a started session and always stops it; a failure leaves a screenshot behind.
export async function withSession(options, body) {
  const session = new Session(options);
  let failure = null;
  try {
    await session.start();
    await body(session);
  } catch (error) {
    failure = error;
    try {
      if (session.display) await session.screenshot('at-failure');
    } catch {
      // the display may be gone
    }
  }
  const problems = await session.stop();
  if (failure) {
    failure.message += `\n(output: ${session.out})`;
    throw failure;
  }
  if (problems.length) throw new Error(problems.join('\n'));
}
