// A screenshot from the shortcut Ctrl+Alt+S (or the tray): the user drags across the whole screen in maim's selection; the picture reaches
// the web app as a JPEG whose longer side is 1600, and the toast shows around the middle of the drag. Escape
// during the selection stores nothing and leaves no file behind. maim's own messages never reach Quillo's output.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import {
  captureDirs,
  capturePrograms,
  captureProgramLines,
  dragSeenAt,
  recordInputQueries,
  startSelection,
} from '../harness/screenshots.mjs';
import { withSession, until } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'a JPEG');
  for (let at = 2; at + 9 < bytes.length; ) {
    const marker = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xffc0 && marker <= 0xffcf && ![0xffc4, 0xffc8, 0xffcc].includes(marker))
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    at += 2 + length;
  }
  assert.fail('no frame header in the JPEG');
}

test('a dragged screenshot reaches the web app scaled to 1600 pixels', { timeout: 150000 }, () =>
  withSession({ name: 'screenshot' }, async (s) => {
    await s.waitWebReady();
    const queries = await recordInputQueries(s);
    const ends = { quillo: s.quillo.pid, maim: await startSelection(s, 'shortcut') };
    const [from, to] = [[4, 4], [1916, 1076]];
    await s.xdotool('mousemove', String(from[0]), String(from[1]));
    await s.xdotool('mousedown', '1');
    await dragSeenAt(queries, ends, from);
    // Every step is sampled: the toast's spot comes from the first and the last, not from the ones between.
    for (let step = 1; step <= 8; step += 1) {
      const at = [0, 1].map((axis) => Math.round(from[axis] + ((to[axis] - from[axis]) * step) / 8));
      await s.xdotool('mousemove', String(at[0]), String(at[1]));
      await dragSeenAt(queries, step < 8 ? { quillo: ends.quillo } : ends, at);
    }
    const watch = await s.watchWindow('toast', 'toast after the drag');
    await s.xdotool('mouseup', '1');

    const toast = await watch.mapped;
    // Centred on the middle of the drag (the toast is the bar's size, 720 × 72).
    const middle = [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2];
    assert.ok(Math.abs(toast.x + 360 - middle[0]) <= 2, `toast x ${toast.x}`);
    assert.ok(Math.abs(toast.y + 36 - middle[1]) <= 2, `toast y ${toast.y}`);

    const dispatch = await s.web.waitFor(isDispatch('capture_image'), { what: 'capture_image' });
    const match = /^data:image\/jpeg;base64,(.+)$/.exec(dispatch.payload.dataUrl);
    assert.ok(match, 'a JPEG data URL');
    const size = jpegSize(Buffer.from(match[1], 'base64'));
    assert.equal(Math.max(size.width, size.height), 1600);
    assert.ok(Math.abs(size.width / size.height - (to[0] - from[0]) / (to[1] - from[1])) < 0.02, JSON.stringify(size));
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
    assert.deepEqual(captureDirs(s), []);
    assert.deepEqual(captureProgramLines(s.quillo.logPath), [], "maim's messages stay out of Quillo's output");
  }));

test('Escape during the selection stores nothing and leaves no file', { timeout: 120000 }, () =>
  withSession({ name: 'screenshot cancelled' }, async (s) => {
    await s.waitWebReady();
    await startSelection(s);
    // slop reads the keyboard's state once a frame (with a compositing manager it draws through OpenGL), so
    // a tap shorter than a frame can slip by: the key is held, as a person holds it, until maim has ended.
    await s.xdotool('keydown', 'Escape');
    try {
      await until(() => capturePrograms(s.marker).length === 0, { what: 'maim ended by Escape' });
    } finally {
      await s.xdotool('keyup', 'Escape');
    }
    // The capture's directory goes once Quillo is through with the capture.
    await until(() => captureDirs(s).length === 0, { what: "the selection's capture directory removed" });
    // Time for a store, a toast or a report that should not come; nothing is awaited here.
    await sleep(500);
    assert.deepEqual(captureProgramLines(s.quillo.logPath), [], 'a cancel is not reported');
    assert.equal((await s.web.records()).filter(isDispatch('capture_image')).length, 0);
    assert.ok([null, '[]'].includes(s.readData('outbox.json')), 'nothing stored');
    assert.equal((await s.window('toast'))?.viewable ?? false, false);
    assert.equal((await s.window('bar'))?.viewable ?? false, false);
  }));
