// The stand-in web app page. It reaches Quillo only through the page bridge (window.__QUILLO__) and is
// reached only through window.__quilloDesktop.dispatch. Everything it sees is reported to its server; what
// it does beyond starting up, the test decides (capture verdicts, commands).
'use strict';
(() => {
  const pageId = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
  const bridge = window.__QUILLO__;
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const state = { signedIn: null, webReady: false, dispatches: 0 };
  let reportCount = 0;

  const errorText = (e) => (typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : String(e));

  function show(text) {
    const list = document.getElementById('log');
    const item = document.createElement('li');
    item.textContent = text;
    list.prepend(item);
    while (list.children.length > 14) list.lastChild.remove();
  }

  // The notes list: one card per note id, as a user of the web app would see what arrived.
  const NOTE_KINDS = { capture_text: 'text', capture_voice: 'voice', capture_image: 'image' };
  const notes = new Map();

  function noteCard(kind, payload) {
    const id = payload && typeof payload.id === 'string' ? payload.id : '(no id)';
    let card = notes.get(id);
    if (!card) {
      card = document.createElement('li');
      card.className = `note ${kind}`;
      card.dataset.id = id;
      notes.set(id, card);
      document.getElementById('notes-list').prepend(card);
      document.getElementById('notes-empty').hidden = true;
    }
    card.replaceChildren();
    const head = document.createElement('div');
    head.className = 'note-head';
    const label = document.createElement('span');
    label.textContent = `${kind} · ${id}`;
    const status = document.createElement('span');
    status.className = 'note-status';
    status.textContent = 'received';
    head.append(label, status);
    card.append(head);
    const dataUrl = payload && typeof payload.dataUrl === 'string' && payload.dataUrl.startsWith('data:') ? payload.dataUrl : null;
    if (kind === 'text') {
      const text = document.createElement('p');
      text.className = 'note-text';
      text.textContent = payload && typeof payload.text === 'string' ? payload.text : '(no text)';
      card.append(text);
    } else if (!dataUrl) {
      const text = document.createElement('p');
      text.className = 'note-text';
      text.textContent = '(no data URL)';
      card.append(text);
    } else if (kind === 'image') {
      const image = document.createElement('img');
      image.alt = `image note ${id}`;
      image.src = dataUrl;
      card.append(image);
    } else {
      const audio = document.createElement('audio');
      audio.controls = true;
      audio.preload = 'metadata';
      audio.src = dataUrl;
      card.append(audio);
    }
    return card;
  }

  function noteAnswered(id, result) {
    const card = notes.get(id);
    if (!card) return;
    const verdict = result === null ? 'no answer' : result.ok ? 'taken' : `refused: ${result.reason ?? '(no reason)'}`;
    card.classList.toggle('refused', Boolean(result && !result.ok));
    card.classList.toggle('waiting', result === null);
    card.querySelector('.note-status').textContent = verdict;
  }

  function render() {
    document.getElementById('status').textContent =
      `bridge ${bridge ? 'present' : 'missing'} · signed in: ${state.signedIn ?? '?'} · ` +
      `web_ready: ${state.webReady ? 'yes' : 'no'} · dispatches: ${state.dispatches} · page ${pageId}`;
  }

  // sendBeacon still goes out while the page is being replaced, which is when some reports matter most.
  function report(type, data = {}) {
    const body = JSON.stringify({ type, page: pageId, n: ++reportCount, href: location.href, at: Date.now(), ...data });
    const sent = navigator.sendBeacon && navigator.sendBeacon('/__page/record', new Blob([body], { type: 'text/plain' }));
    if (!sent) fetch('/__page/record', { method: 'POST', body, keepalive: true }).catch(() => {});
  }

  async function call(command, args = {}, extra = {}) {
    const started = Date.now();
    try {
      const value = await bridge.invoke(command, args);
      report('invoke', { command, args, ok: true, value, started, ...extra });
      show(`${command} → ${JSON.stringify(value)}`);
      return { ok: true, value };
    } catch (e) {
      const error = errorText(e);
      report('invoke', { command, args, ok: false, error, started, ...extra });
      show(`${command} ✗ ${error}`);
      return { ok: false, error };
    }
  }

  function resultFor(action, id) {
    switch (action.verdict) {
      case 'ok':
        return { id, ok: true };
      case 'none':
        return null;
      case 'refuse':
        return 'reason' in action && action.reason === null ? { id, ok: false } : { id, ok: false, reason: action.reason ?? 'not_now' };
      default:
        return { id, ok: false, reason: action.verdict };
    }
  }

  async function runStep(step) {
    if (step === 'web_ready') {
      await call('web_ready');
    } else if (step === 'reload') {
      report('reloading');
      location.reload();
    } else if (step && typeof step === 'object' && step.set_ui) {
      await call('set_ui', { ui: step.set_ui });
    }
  }

  async function answerCapture(name, payload) {
    let action;
    try {
      const response = await fetch('/__page/verdict', {
        method: 'POST',
        cache: 'no-store',
        body: JSON.stringify({ page: pageId, name, payload: { id: payload && payload.id } }),
      });
      action = await response.json();
    } catch (e) {
      report('error', { where: 'verdict', error: errorText(e) });
      return;
    }
    if (action.delayMs) await sleep(action.delayMs);
    const result = resultFor(action, payload.id);
    noteAnswered(payload.id, result);
    if (result) await call('capture_result', { result }, { verdict: action.verdict, id: payload.id });
    for (const step of action.then ?? []) await runStep(step);
  }

  window.__quilloDesktop = {
    dispatch(name, payload) {
      state.dispatches += 1;
      render();
      show(`dispatch ${name} ${JSON.stringify(payload).slice(0, 120)}`);
      report('dispatch', { name, payload });
      if (NOTE_KINDS[name]) noteCard(NOTE_KINDS[name], payload);
      if (typeof name === 'string' && name.startsWith('capture_')) answerCapture(name, payload);
    },
  };

  async function start() {
    const config = await (await fetch('/__page/config', { cache: 'no-store' })).json();
    const ui = await call('set_ui', { ui: config.ui });
    if (ui.ok) state.signedIn = Boolean(config.ui && config.ui.signedIn);
    await call('desktop_info');
    if (config.webReadyDelayMs) await sleep(config.webReadyDelayMs);
    const ready = await call('web_ready');
    state.webReady = ready.ok;
    render();
    return { autoStart: true };
  }

  // A button for the test to press with the real pointer (some things need a user's gesture, such as
  // window.open); answers its middle in the page's coordinates.
  function button(label, onClick) {
    document.getElementById('test-button')?.remove();
    const element = document.createElement('button');
    element.id = 'test-button';
    element.textContent = label;
    element.style.cssText = 'position:fixed;left:40px;top:360px;width:240px;height:44px;z-index:10;font-size:15px';
    element.addEventListener('click', (event) => {
      report('button', { label });
      onClick(event);
    });
    document.body.append(element);
    const rect = element.getBoundingClientRect();
    return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
  }

  // What the test may use in an "eval" command.
  const api = { call, report, show, sleep, bridge, pageId, start, errorText, button };

  async function runCommand(command) {
    let result;
    try {
      if (command.op === 'invoke') result = await call(command.command, command.args ?? {}, { commandId: command.id });
      else if (command.op === 'eval') result = await new AsyncFunction('api', command.code)(api);
      else if (command.op === 'start') result = await start();
      else result = { error: `unknown op ${command.op}` };
    } catch (e) {
      result = { thrown: errorText(e) };
    }
    report('command', { id: command.id, op: command.op, result: result === undefined ? null : result });
  }

  async function pollCommands() {
    for (;;) {
      let command;
      try {
        const response = await fetch(`/__page/next?page=${pageId}`, { cache: 'no-store' });
        command = await response.json();
      } catch (_) {
        await sleep(300);
        continue;
      }
      if (command && command.op) runCommand(command);
    }
  }

  const handlers = window.webkit && window.webkit.messageHandlers;
  report('load', {
    bridge: typeof bridge,
    invoke: typeof (bridge && bridge.invoke),
    listen: typeof (bridge && bridge.listen),
    mainWorldHandlers: handlers ? Object.keys(handlers) : null,
    referrer: document.referrer,
  });
  render();
  show(`loaded ${location.href}`);
  pollCommands();
  if (!bridge) return;
  (async () => {
    const config = await (await fetch('/__page/config', { cache: 'no-store' })).json();
    if (config.autoStart) await start();
    report('started', { autoStart: Boolean(config.autoStart) });
  })().catch((e) => report('error', { where: 'start', error: errorText(e) }));
})();
