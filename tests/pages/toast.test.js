'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');

let server;
let browser;

before(async () => {
  server = await h.startUiServer();
  browser = await h.launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function openToast(options = {}) {
  const opened = await h.openPage(browser, server.origin + '/toast.html', {
    viewport: { width: 720, height: 72 },
    clock: true,
    ...options,
  });
  await opened.page.waitForFunction(() => window.__bridgeStub.listening('toast_out') === 1);
  return opened;
}

function shapeState(page) {
  return page.evaluate(() => {
    const shape = document.getElementById('shape');
    const style = getComputedStyle(shape);
    return {
      classes: shape.className,
      width: shape.style.width,
      opacity: shape.style.opacity,
      transform: shape.style.transform,
      text: document.getElementById('text').textContent,
      computedOpacity: style.opacity,
      computedTransform: style.transform,
      renderedWidth: shape.getBoundingClientRect().width,
      renderedHeight: shape.getBoundingClientRect().height,
    };
  });
}

// What the words measure at the toast's type size, plus the pill's fixed parts.
function expectedPillWidth(page, words) {
  return page.evaluate((text) => {
    const probe = document.createElement('span');
    probe.style.cssText =
      'position:absolute;visibility:hidden;white-space:nowrap;font-size:17px;font-weight:600;';
    probe.textContent = text;
    document.body.appendChild(probe);
    const width = Math.ceil(probe.getBoundingClientRect().width) + 76;
    probe.remove();
    return width;
  }, words);
}

// Advances the fake clock in small steps until the shape has the class; frames come every 16 ms.
async function runUntilClass(page, name) {
  for (let elapsed = 0; elapsed <= 100; elapsed += 4) {
    if (await page.evaluate((c) => document.getElementById('shape').classList.contains(c), name)) return;
    await page.clock.runFor(4);
  }
  throw new Error(`the shape never got ${name}`);
}

// CSS transitions and animations run on real time (the fake clock only drives the script's timers and
// frames): wait until none is running. Asking for them brings the style up to date first, so a transition
// that a class change has just started is among them.
async function settle(page) {
  await page.waitForFunction(() => document.getAnimations().length === 0, null, { polling: 20 });
}

test('starts invisible, as the bar shape', async () => {
  const { page, context, problems } = await openToast();
  const state = await shapeState(page);
  assert.equal(state.classes, 'shape');
  assert.equal(state.computedOpacity, '0');
  assert.equal(await page.title(), 'Quillo');
  assert.equal(
    await page.evaluate(() => document.querySelectorAll('body > span[style*="visibility:hidden"]').length),
    1,
  );
  assert.deepEqual(problems, []);
  await context.close();
});

test('morph: the bar shape turns into the pill, then the mascot hops', async () => {
  const { page, context } = await openToast();
  const words = 'Got it, boss.';
  const pill = await expectedPillWidth(page, words);
  await h.emit(page, 'toast', { text: words, theme: null, rtl: false, morph: true });

  let state = await shapeState(page);
  assert.equal(state.classes, 'shape');
  assert.equal(state.width, '100%');
  assert.equal(state.opacity, '1');
  assert.equal(state.text, words);
  assert.equal(state.renderedWidth, 720);
  assert.equal(state.renderedHeight, 70);

  await runUntilClass(page, 'animate');
  state = await shapeState(page);
  assert.equal(state.classes, 'shape animate pill');
  assert.equal(state.width, `${pill}px`);

  await settle(page);
  state = await shapeState(page);
  assert.equal(state.renderedWidth, pill);
  assert.equal(state.renderedHeight, 52);
  assert.equal(state.computedOpacity, '1');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('text')).opacity), '1');
  // The words fit inside the pill: mascot, gap, words, end padding.
  const layout = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    return {
      shape: box(document.getElementById('shape')),
      img: box(document.querySelector('#shape img')),
      text: box(document.getElementById('text')),
    };
  });
  assert.equal(layout.img.width, 34);
  assert.equal(layout.img.left - layout.shape.left, 9);
  assert.ok(layout.text.right <= layout.shape.right - 20, 'the words stay inside the pill');

  await page.clock.runFor(235);
  assert.equal((await shapeState(page)).classes.includes('landed'), false);
  await page.clock.runFor(10);
  assert.equal((await shapeState(page)).classes, 'shape animate pill landed');
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector('#shape img')).animationName),
    'hop',
  );
  await settle(page);
  await h.screenshot(page, 'toast-pill');
  await context.close();
});

test('pop: the pill rises into place and fades in', async () => {
  const { page, context } = await openToast();
  const words = 'Tucked under my wing.';
  const pill = await expectedPillWidth(page, words);
  await h.emit(page, 'toast', { text: words, theme: null, rtl: false, morph: false });

  let state = await shapeState(page);
  assert.equal(state.classes, 'shape pill pop');
  assert.equal(state.width, `${pill}px`);
  assert.equal(state.opacity, '0');
  assert.equal(state.computedTransform, 'matrix(0.96, 0, 0, 0.96, 0, 6)');

  await runUntilClass(page, 'animate');
  state = await shapeState(page);
  assert.equal(state.classes, 'shape pill animate');
  assert.equal(state.opacity, '1');

  await settle(page);
  state = await shapeState(page);
  assert.equal(state.computedTransform, 'none');
  assert.equal(state.computedOpacity, '1');
  assert.equal(state.renderedWidth, pill);

  await page.clock.runFor(175);
  assert.equal((await shapeState(page)).classes.includes('landed'), false);
  await page.clock.runFor(10);
  assert.equal((await shapeState(page)).classes.includes('landed'), true);
  await context.close();
});

test('a phrase wider than the window is capped at 704 px and cut off on one line', async () => {
  const { page, context } = await openToast();
  const words = 'Filed. You may forget it now. '.repeat(6).trim();
  await h.emit(page, 'toast', { text: words, morph: true });
  await page.clock.runFor(40);
  await settle(page);
  const state = await shapeState(page);
  assert.equal(state.width, '704px');
  assert.equal(state.renderedWidth, 704);
  assert.equal(state.renderedHeight, 52);
  const text = await page.evaluate(() => {
    const span = document.getElementById('text').getBoundingClientRect();
    return { height: span.height, right: span.right };
  });
  assert.ok(text.height < 30, `one line, ${text.height} px high`);
  assert.ok(text.right > 720, 'the rest runs past the edge, hidden');
  await h.screenshot(page, 'toast-long');
  await context.close();
});

test('toast_out fades the toast, and a new toast shows at once', async () => {
  const { page, context } = await openToast();
  await h.emit(page, 'toast', { text: 'Safe with me.', morph: false });
  await page.clock.runFor(40);
  await settle(page);
  await h.emit(page, 'toast_out', null);
  let state = await shapeState(page);
  assert.ok(state.classes.includes('animate'));
  assert.equal(state.opacity, '0');
  // Opacity fades over 160 ms ease-out.
  const fade = await page.evaluate(() => {
    const style = getComputedStyle(document.getElementById('shape'));
    const list = (value) => value.split(/,\s*(?![^()]*\))/);
    const index = list(style.transitionProperty).indexOf('opacity');
    return [list(style.transitionDuration)[index], list(style.transitionTimingFunction)[index]];
  });
  assert.deepEqual(fade, ['0.16s', 'ease-out']);
  await settle(page);
  assert.equal((await shapeState(page)).computedOpacity, '0');

  // While faded out: a morph toast is at once fully opaque, as the bar.
  await h.emit(page, 'toast', { text: 'Caught it.', morph: true });
  state = await shapeState(page);
  assert.equal(state.classes, 'shape');
  assert.equal(state.computedOpacity, '1');
  assert.equal(state.renderedWidth, 720);
  await context.close();
});

test('a toast without a payload pops in empty, following the system, left to right', async () => {
  for (const send of [
    (page) => h.emit(page, 'toast', null),
    (page) => page.evaluate(() => window.__bridgeStub.emitWithoutPayload('toast')),
  ]) {
    const { page, context, problems } = await openToast({ colorScheme: 'dark' });
    await page.evaluate(() => {
      document.documentElement.setAttribute('data-theme', 'light');
      document.documentElement.dir = 'rtl';
    });
    await send(page);
    const state = await shapeState(page);
    assert.equal(state.classes, 'shape pill pop');
    assert.equal(state.text, '');
    assert.equal(state.width, '76px');
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.getElementById('shape')).color),
      'rgb(245, 245, 245)',
    );
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test('the theme of the payload wins over the system; none follows it', async () => {
  const cases = [
    ['dark', 'light', 'rgb(10, 10, 10)', 'rgba(250, 250, 248, 0.97)'],
    ['dark', null, 'rgb(245, 245, 245)', 'rgba(30, 30, 52, 0.97)'],
    ['light', 'dark', 'rgb(245, 245, 245)', 'rgba(30, 30, 52, 0.97)'],
    ['light', null, 'rgb(10, 10, 10)', 'rgba(250, 250, 248, 0.97)'],
  ];
  for (const [system, theme, fg, surface] of cases) {
    const { page, context } = await openToast({ colorScheme: system });
    await h.emit(page, 'toast', { text: 'Noted. Carry on.', theme, rtl: false, morph: false });
    const colours = await page.evaluate(() => {
      const style = getComputedStyle(document.getElementById('shape'));
      return [style.color, style.backgroundColor];
    });
    assert.deepEqual(colours, [fg, surface], `${system} system, theme ${theme}`);
    if (system === 'dark' && theme === null) {
      await page.clock.runFor(40);
      await settle(page);
      await h.screenshot(page, 'toast-pill-dark');
    }
    await context.close();
  }
});

test('right to left mirrors the row', async () => {
  const { page, context } = await openToast();
  await h.emit(page, 'toast', { text: 'Leave it with me.', theme: null, rtl: true, morph: true });
  await page.clock.runFor(40);
  await settle(page);
  const layout = await page.evaluate(() => {
    const shape = document.getElementById('shape');
    const style = getComputedStyle(shape);
    return {
      dir: document.documentElement.dir,
      shape: shape.getBoundingClientRect().toJSON(),
      img: document.querySelector('#shape img').getBoundingClientRect().toJSON(),
      text: document.getElementById('text').getBoundingClientRect().toJSON(),
      paddingLeft: style.paddingLeft,
      paddingRight: style.paddingRight,
    };
  });
  assert.equal(layout.dir, 'rtl');
  assert.equal(layout.shape.right - layout.img.right, 9);
  assert.ok(layout.text.right < layout.img.left);
  assert.deepEqual([layout.paddingLeft, layout.paddingRight], ['20px', '8px']);
  await context.close();
});

test('reduced motion animates only opacity and the mascot does not hop', async () => {
  const { page, context } = await openToast({ reducedMotion: 'reduce' });
  await h.emit(page, 'toast', { text: 'Caught it.', morph: true });
  await page.clock.runFor(40);
  await page.clock.runFor(300);
  const motion = await page.evaluate(() => {
    const of = (el) => {
      const style = getComputedStyle(el);
      return [
        style.transitionProperty,
        style.transitionDuration,
        style.transitionTimingFunction,
        style.transitionDelay,
      ];
    };
    return {
      classes: document.getElementById('shape').className,
      shape: of(document.getElementById('shape')),
      img: of(document.querySelector('#shape img')),
      text: of(document.getElementById('text')),
      hop: getComputedStyle(document.querySelector('#shape img')).animationName,
    };
  });
  assert.equal(motion.classes, 'shape animate pill landed');
  for (const part of ['shape', 'img', 'text']) {
    assert.deepEqual(motion[part], ['opacity', '0.12s', 'linear', '0s'], part);
  }
  assert.equal(motion.hop, 'none');
  await context.close();
});
