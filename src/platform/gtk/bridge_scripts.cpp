#include "platform/gtk/bridge_scripts.h"

namespace quillo::gtk {

const std::string_view kPageBridgeScript = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__QUILLO__')) return;
  // Taken before any page script runs, so a page cannot redirect the bridge's own traffic.
  const post = window.postMessage.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const REQUEST = '__quillo_request:';
  const ANSWER = '__quillo_answer:';
  const pending = new Map();
  const handlers = new Map();
  // Per event, one list per listen call still being answered, of the events that came meanwhile: the native
  // side may send one as soon as it knows of the listener.
  const early = new Map();
  let nextId = 1;

  window.addEventListener('message', (e) => {
    if (e.source !== window || typeof e.data !== 'string' || !e.data.startsWith(ANSWER)) return;
    let answer;
    try { answer = parse(e.data.slice(ANSWER.length)); } catch (_) { return; }
    const waiting = pending.get(answer && answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (!answer.ok) { waiting.reject(String(answer.error)); return; }
    let value = null;
    try { value = parse(answer.value); } catch (_) {}
    waiting.resolve(value);
  });

  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    let text;
    try {
      text = stringify({id, command: String(command), args: args === undefined ? {} : args});
    } catch (err) {
      reject(String(err));
      return;
    }
    pending.set(id, {resolve, reject});
    post(REQUEST + text, '*');
  });

  const listen = (event, handler) => {
    const name = String(event);
    if (typeof handler !== 'function') return Promise.reject('listen: the handler is not a function');
    const missed = [];
    if (!early.has(name)) early.set(name, new Set());
    early.get(name).add(missed);
    const settle = () => {
      const waiting = early.get(name);
      waiting.delete(missed);
      if (waiting.size === 0) early.delete(name);
    };
    return invoke('listen', {event: name}).then(() => {
      settle();
      let entries = handlers.get(name);
      if (!entries) { entries = new Set(); handlers.set(name, entries); }
      const entry = {handler};
      entries.add(entry);
      for (const payload of missed) {
        try { handler({event: name, payload}); } catch (err) { console.error(err); }
      }
      let listening = true;
      return () => {
        if (!listening) return Promise.resolve(null);
        listening = false;
        entries.delete(entry);
        if (entries.size > 0 || handlers.get(name) !== entries) return Promise.resolve(null);
        handlers.delete(name);
        return invoke('unlisten', {event: name});
      };
    }, (err) => {
      settle();
      throw err;
    });
  };

  // Called by native code for every event this page listens for.
  const deliver = (event, payload) => {
    for (const missed of early.get(event) || []) missed.push(payload);
    const entries = handlers.get(event);
    if (!entries) return;
    for (const entry of [...entries]) {
      try { entry.handler({event, payload}); } catch (err) { console.error(err); }
    }
  };

  const bridge = {};
  Object.defineProperty(bridge, 'invoke', {value: invoke, enumerable: true});
  Object.defineProperty(bridge, 'listen', {value: listen, enumerable: true});
  Object.defineProperty(bridge, 'deliver', {value: deliver});
  Object.freeze(bridge);
  Object.defineProperty(window, '__QUILLO__', {value: bridge, writable: false, configurable: false});
})();
)JS";

const std::string_view kRelayScript = R"JS((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillo;
  if (!handler) return;
  const REQUEST = '__quillo_request:';
  const ANSWER = '__quillo_answer:';
  window.addEventListener('message', (e) => {
    // Only the page's own bridge: not a synthetic event, not another frame's message.
    if (!e.isTrusted || e.source !== window) return;
    if (typeof e.data !== 'string' || !e.data.startsWith(REQUEST)) return;
    const answer = (message) => window.postMessage(ANSWER + JSON.stringify(message), '*');
    const refuse = (id, err) => answer({id, ok: false, error: 'the call could not be read: ' + String(err)});
    const body = e.data.slice(REQUEST.length);
    // The page bridge writes the id first, so a call too big or too deep to read is still answered.
    const head = /^\{"id":(\d+),/.exec(body);
    let request;
    try { request = JSON.parse(body); } catch (err) { if (head) refuse(Number(head[1]), err); return; }
    if (!request || typeof request.command !== 'string') return;
    const id = request.id;
    let text;
    try {
      text = JSON.stringify({command: request.command, args: request.args === undefined ? {} : request.args,
                             url: location.href});
    } catch (err) { refuse(id, err); return; }
    handler.postMessage(text).then(
        (value) => answer({id, ok: true, value}),
        (err) => answer({id, ok: false, error: String(err && err.message !== undefined ? err.message : err)}));
  });
})();
)JS";

}  // namespace quillo::gtk
