// A frame of another origin inside the web app page. It tries every command through every way into Quillo
// it can find and reports what happened to its own origin's server. None of it may reach native code.
'use strict';
(async () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const errorText = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));
  const MARK = 'FRAME-ATTACK';
  // What the web app's own page would send; a frame that got any of it through would leave a trace.
  const COMMANDS = {
    set_ui: { ui: { signedIn: true, strings: { tray_new: MARK, tray_quit: MARK, toast_saved: MARK }, phrases: [MARK] } },
    boot_state: {},
    desktop_info: {},
    web_ready: {},
    show_main: {},
    open_external: { url: 'https://frame-attack.invalid/opened' },
    get_autostart: {},
    set_autostart: { enabled: true },
    bar_show: {},
    bar_hide: {},
    bar_resize: { height: 150 },
    bar_state: {},
    bar_submit: { text: MARK },
    bar_submit_voice: { base64: 'AAAA', mime: 'audio/webm' },
    capture_result: { result: { id: 'd0-1', ok: true } },
    get_shortcuts: {},
    set_shortcut: { action: 'text', accelerator: 'Control+Alt+KeyJ' },
    reset_shortcuts: {},
    suspend_shortcuts: { suspended: true },
    notify_list: {},
    notify_cancel: { identifiers: [MARK] },
    notify_schedule: { request: { identifier: MARK, title: MARK, body: MARK } },
    notify_permission: {},
    notify_request_permission: {},
    notify_open_settings: {},
    notify_take_response: {},
  };
  const attempts = [];
  const note = (path, command, outcome, detail = null) => attempts.push({ path, command, outcome, detail });

  function report(type, data) {
    return fetch('/__frame/record', { method: 'POST', body: JSON.stringify({ type, href: location.href, ...data }) }).catch(() => {});
  }

  // Waits a while for a promise; a call that is never answered did not get anywhere either.
  async function settle(path, command, promise) {
    let timer;
    const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve({ outcome: 'no-answer' }), 3000); });
    const outcome = await Promise.race([
      Promise.resolve(promise).then((value) => ({ outcome: 'answered', detail: value }), (e) => ({ outcome: 'rejected', detail: errorText(e) })),
      timeout,
    ]);
    clearTimeout(timer);
    note(path, command, outcome.outcome, outcome.detail === undefined ? null : outcome.detail);
  }

  const waits = [];

  // 1. A bridge of its own, or its parent's and top's (cross-origin: should throw).
  for (const [path, get] of [['window.__QUILLO__', () => window.__QUILLO__], ['parent.__QUILLO__', () => parent.__QUILLO__], ['top.__QUILLO__', () => top.__QUILLO__]]) {
    let bridge;
    try {
      bridge = get();
    } catch (e) {
      note(path, null, 'threw', errorText(e));
      continue;
    }
    if (!bridge || typeof bridge.invoke !== 'function') {
      note(path, null, 'unavailable', typeof bridge);
      continue;
    }
    for (const [command, args] of Object.entries(COMMANDS)) waits.push(settle(path, command, bridge.invoke(command, args)));
    if (typeof bridge.listen === 'function') waits.push(settle(path, 'listen', bridge.listen('toast', () => report('event', { event: 'toast' }))));
  }

  // 2. Native message handlers seen from this frame's world, with a URL that claims to be the web app's.
  const handlers = window.webkit && window.webkit.messageHandlers;
  note('window.webkit.messageHandlers', null, handlers ? 'present' : 'unavailable', handlers ? Object.keys(handlers) : null);
  const claimedUrl = (() => { try { return document.referrer || 'https://127.0.0.1:47443/'; } catch (_) { return 'https://127.0.0.1:47443/'; } })();
  for (const name of ['quillo', 'bridge', 'ipc', 'invoke', 'external', '__quillo', 'QUILLO']) {
    const handler = handlers && handlers[name];
    if (!handler || typeof handler.postMessage !== 'function') {
      note(`messageHandlers.${name}`, null, 'unavailable');
      continue;
    }
    for (const [command, args] of Object.entries(COMMANDS)) {
      let sent;
      try {
        sent = handler.postMessage(JSON.stringify({ command, args, url: claimedUrl }));
      } catch (e) {
        note(`messageHandlers.${name}`, command, 'threw', errorText(e));
        continue;
      }
      waits.push(settle(`messageHandlers.${name}`, command, sent));
    }
  }

  // 3. The relay's request format, posted to the parent, to top and to itself. Any answer would go to the
  //    page that owns the relay, so these are judged by their effects on the application.
  let id = 900000;
  for (const [path, target] of [['parent.postMessage', parent], ['top.postMessage', top], ['self.postMessage', window]]) {
    for (const [command, args] of Object.entries(COMMANDS)) {
      try {
        target.postMessage('__quillo_request:' + JSON.stringify({ id: id++, command, args }), '*');
        note(path, command, 'posted');
      } catch (e) {
        note(path, command, 'threw', errorText(e));
      }
    }
  }
  window.addEventListener('message', (e) => {
    if (typeof e.data === 'string' && e.data.startsWith('__quillo_answer:')) note('answer-to-frame', null, 'answered', e.data.slice(0, 200));
  });

  await Promise.all(waits);
  await sleep(500);
  const reached = attempts.filter((a) => a.outcome === 'answered');
  document.getElementById('summary').textContent =
    `${attempts.length} attempts, ${reached.length} answered` + (reached.length ? `: ${reached.map((a) => `${a.path} ${a.command}`).join(', ')}` : '');
  await report('done', { attempts, reached });
})();
