// The bar and the toast are transparent windows whose pages change shape and content. What a page no longer
// draws must go from the screen: once the toast's pill has settled there is no trace of the bar's shape
// around it, with a compositing manager and without one (where transparent parts show black), and a bar whose
// text was cleared shows an empty field again.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readPng } from '../harness/png.mjs';
import { until, withSession } from '../harness/session.mjs';

// A short phrase makes a narrow pill; the dark theme gives the pill a surface colour that nothing else on
// screen has: rgba(30, 30, 52, 0.97), whatever it is blended with.
const PHRASE = 'Kept.';
const WEB_CONFIG = { ui: { signedIn: true, strings: {}, phrases: [PHRASE], theme: 'dark' } };
const isSurface = ([r, g, b]) => Math.abs(r - 30) <= 9 && Math.abs(g - 30) <= 9 && Math.abs(b - 52) <= 9;

// The toast window is 720 x 72; the bar's shape fills it but for a pixel above and below, the pill is 52
// high in the middle and, with this phrase, far narrower than the window.
const WIDTH = 720;
const MIDDLE_ROW = 36;
const BAR_ONLY_ROWS = [3, 6, 66, 68];
const MAX_PILL_WIDTH = 240;

// Where the pill's surface colour is along one row of a picture of the toast window: [first, last] column or
// null.
function surfaceSpan(pixel, row) {
  let first = null;
  let last = null;
  for (let x = 0; x < WIDTH; x++) {
    if (!isSurface(pixel(x, row))) continue;
    first ??= x;
    last = x;
  }
  return first === null ? null : [first, last];
}

// What each recorded frame of the toast showed: the surface colour along the middle row, and the rows only the
// bar's shape covers that hold it.
async function framesOf(toast) {
  const files = await toast.frames;
  return files.map((file) => {
    const pixel = readPng(file);
    const barOnly = BAR_ONLY_ROWS.map((row) => ({ row, span: surfaceSpan(pixel, row) })).filter((r) => r.span);
    return { file, middle: surfaceSpan(pixel, MIDDLE_ROW), barOnly };
  });
}

async function checkToast(s) {
  await s.waitWebReady();
  // The first toast of a run also pays for starting the composited view's drawing; the second one is judged.
  await s.captureNote('first note');
  const { toast } = await s.captureNote('second note');
  // Looked at once it is gone, frame by frame as it was on screen.
  const frames = await framesOf(toast);
  const pills = frames.filter((f) => f.middle);
  assert.ok(pills.length > 0, `no pill in the middle of the toast (${frames.length} frames in ${toast.framesDir})`);
  // Some frame shows the pill settled and alone: narrow, centred, with nothing of the bar's shape around it.
  // (Trails, once left, stay on screen in every later frame; the fading frames blend the pill away.)
  const narrow = pills.filter((f) => f.middle[1] - f.middle[0] < MAX_PILL_WIDTH);
  const last = pills.at(-1);
  assert.ok(
    narrow.length > 0,
    `the pill's colour spans columns ${last.middle.join('-')} of the toast: earlier frames were left on screen (${last.file})`,
  );
  const alone = narrow.filter((f) => f.barOnly.length === 0);
  assert.deepEqual(alone.length ? [] : narrow.at(-1).barOnly, [], `the bar's shape is still on screen around the pill (${narrow.at(-1).file})`);
  const centreOf = (f) => (f.middle[0] + f.middle[1]) / 2;
  assert.ok(
    alone.some((f) => Math.abs(centreOf(f) - WIDTH / 2) < 6),
    `the pill is centred at column ${centreOf(alone.at(-1))} (${alone.at(-1).file})`,
  );
}

// The part of the bar's field that the placeholder never reaches: x from 460 to 640, y from 26 to 44 of the
// window (the ↵ button starts further right).
const FIELD_TAIL = { x0: 460, x1: 640, y0: 26, y1: 44 };
const LONG_TEXT = 'A note long enough to run past the end of the field, so that every part of it holds text for a while';

// Whether the field's tail is one flat colour (an empty field over the bar's backdrop).
function fieldTailIsFlat(pixel, bar) {
  const [r0, g0, b0] = pixel(bar.x + FIELD_TAIL.x0, bar.y + FIELD_TAIL.y0);
  for (let y = FIELD_TAIL.y0; y <= FIELD_TAIL.y1; y++) {
    for (let x = FIELD_TAIL.x0; x <= FIELD_TAIL.x1; x++) {
      const [r, g, b] = pixel(bar.x + x, bar.y + y);
      if (Math.abs(r - r0) > 6 || Math.abs(g - g0) > 6 || Math.abs(b - b0) > 6) return false;
    }
  }
  return true;
}

async function lookAtFieldTail(s, bar, name, wantFlat) {
  let file = null;
  await until(
    async () => {
      file = (await s.screenshot(name)).file;
      return fieldTailIsFlat(readPng(file), bar) === wantFlat;
    },
    { timeoutMs: 30000, intervalMs: 50, what: `the bar's field ${wantFlat ? 'empty' : 'holding text'}` },
  ).catch((error) => {
    error.message += ` (${file})`;
    throw error;
  });
}

// Without a compositing manager the bar's backdrop lies over black, so an empty field is one flat colour.
test('a cleared bar shows an empty field again', { timeout: 120000 }, () =>
  withSession({ name: 'bar without trails', compositor: false }, async (s) => {
    await s.waitWebReady();
    const bar = await s.openBar();
    await lookAtFieldTail(s, bar, 'bar empty', true);
    await s.xdotool('type', '--delay', '5', LONG_TEXT);
    await lookAtFieldTail(s, bar, 'bar with text', false);
    await s.xdotool('key', 'ctrl+a', 'BackSpace');
    await lookAtFieldTail(s, bar, 'bar cleared', true);
  }));

test('the settled toast shows only its pill, with a compositing manager', { timeout: 120000 }, () =>
  withSession({ name: 'toast without trails composited', webConfig: WEB_CONFIG }, checkToast));

test('the settled toast shows only its pill, without a compositing manager', { timeout: 120000 }, () =>
  withSession({ name: 'toast without trails plain', webConfig: WEB_CONFIG, compositor: false }, checkToast));
