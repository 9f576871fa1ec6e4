// The test's side of the stand-in web app: its control API over HTTPS, and waiting on what the page reports.
import https from 'node:https';
import { setTimeout as sleep } from 'node:timers/promises';

export class WebAppClient {
  constructor({ origin, ca }) {
    this.origin = origin;
    this.ca = ca;
    this.seen = [];
    this.lastSeq = 0;
  }

  request(method, path, body) {
    return new Promise((resolve, reject) => {
      const url = new URL(path, this.origin);
      const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
      const request = https.request(
        url,
        { method, ca: this.ca, headers: data ? { 'content-type': 'application/json', 'content-length': data.length } : {}, timeout: 10000 },
        (response) => {
          const chunks = [];
          response.on('data', (chunk) => chunks.push(chunk));
          response.on('end', () => {
            const text = Buffer.concat(chunks).toString('utf8');
            if (response.statusCode !== 200) reject(new Error(`${method} ${path}: ${response.statusCode} ${text}`));
            else resolve(text ? JSON.parse(text) : null);
          });
        },
      );
      request.on('timeout', () => request.destroy(new Error(`${method} ${path}: timed out`)));
      request.on('error', (error) => {
        // Whether the connection was one kept from an earlier request tells a server's close of an idle
        // connection from anything else.
        error.message += ` (${method} ${path} on a ${request.reusedSocket ? 'reused' : 'new'} connection)`;
        reject(error);
      });
      request.end(data);
    });
  }

  // Every record so far, in server order.
  async records() {
    const fresh = await this.request('GET', `/__control/records?since=${this.lastSeq}`);
    for (const entry of fresh) {
      this.seen.push(entry);
      this.lastSeq = Math.max(this.lastSeq, entry.seq);
    }
    return this.seen;
  }

  async recordsOf(type) {
    return (await this.records()).filter((r) => r.type === type);
  }

  // Polls until `match` holds for some record (or, with `count`, for that many); resolves with it (them).
  // The bound is generous: a loaded machine with two cores may take many seconds for what an idle one does at once.
  async waitFor(match, { timeoutMs = 30000, what = 'a matching record', count = 0 } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      let all = [];
      try {
        all = await this.records();
      } catch (error) {
        if (Date.now() > deadline) throw error;
      }
      const hits = all.filter(match);
      if (count === 0 && hits.length > 0) return hits[0];
      if (count > 0 && hits.length >= count) return hits.slice(0, count);
      if (Date.now() > deadline) {
        throw new Error(`the stand-in web app saw no ${what} within ${timeoutMs} ms; last records:\n` +
          all.slice(-12).map((r) => JSON.stringify(r).slice(0, 300)).join('\n'));
      }
      await sleep(100);
    }
  }

  configure(patch) {
    return this.request('POST', '/__control/config', patch);
  }

  setVerdicts(list) {
    return this.request('POST', '/__control/verdicts', { set: list });
  }

  // Answers the verdict held under `name` (or lets it through at once when it comes later).
  release(name) {
    return this.request('POST', '/__control/release', { name });
  }

  // Runs a command in the current page and resolves with its result (what the page reported).
  async command(command, { timeoutMs = 30000 } = {}) {
    const { id } = await this.request('POST', '/__control/command', command);
    const done = await this.waitFor((r) => r.type === 'page:command' && r.id === id, { timeoutMs, what: `the result of command ${id} (${command.op})` });
    return done.result;
  }

  invoke(commandName, args = {}, options) {
    return this.command({ op: 'invoke', command: commandName, args }, options);
  }

  // `code` is the body of an async function of `api` (call, report, show, sleep, bridge, pageId, start).
  eval(code, options) {
    return this.command({ op: 'eval', code }, options);
  }
}

// Helpers over records.
export const isInvoke = (command, ok) => (r) => r.type === 'page:invoke' && r.command === command && (ok === undefined || r.ok === ok);
export const isDispatch = (name) => (r) => r.type === 'page:dispatch' && (name === undefined || r.name === name);
export const isLoad = (r) => r.type === 'page:load';
