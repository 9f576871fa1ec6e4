'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');
const bar = require('./support/bar-page');

const { UI, field, mode, message, hasText, lastResize } = bar;

const openBar = bar.useBarPage();

describe('start', () => {
  test('builds the row, asks for the state and applies its Ui', async () => {
    const { page, context, problems } = await openBar();
    assert.equal(await page.locator('#wave i').count(), 28);
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelector('.row').children].map((e) => e.id || e.className)),
      ['bird', 'q', 'listening', 'wave', 'timer', 'hint'],
    );
    assert.equal(await page.evaluate(() => typeof window.BarLogic.restoreDraft), 'function');
    assert.equal(await mode(page), 'input');
    assert.equal(await field(page).getAttribute('placeholder'), UI.strings.placeholder);
    assert.equal(await field(page).getAttribute('aria-label'), UI.strings.placeholder);
    assert.equal(await page.locator('#listening').textContent(), UI.strings.listening);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    assert.deepEqual(await h.calls(page, 'bar_state'), [{ command: 'bar_state', args: {} }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a failed state call leaves the texts empty until a ui event', async () => {
    const { page, context, problems } = await openBar({ answers: { bar_state: { reject: 'boom' } } });
    assert.equal(await field(page).getAttribute('placeholder'), null);
    assert.equal(await field(page).getAttribute('aria-label'), null);
    await h.emit(page, 'ui', UI);
    assert.equal(await field(page).getAttribute('placeholder'), UI.strings.placeholder);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the card is 72 px high and the window is told so', async () => {
    const { page, context } = await openBar();
    assert.equal(
      await page.evaluate(() => document.getElementById('card').getBoundingClientRect().height),
      72,
    );
    assert.equal(await lastResize(page), 72);
    await context.close();
  });
});

describe('typing and sending', () => {
  test('Return sends the trimmed text; kept empties the field', async () => {
    const { page, context } = await openBar();
    await field(page).focus();
    await page.keyboard.type('  buy milk  ');
    assert.equal(await hasText(page), true);
    // The Return hint fades in.
    await page.waitForFunction(() => getComputedStyle(document.getElementById('hint')).opacity === '1');
    await h.screenshot(page, 'bar-typing');
    await page.keyboard.press('Enter');
    await h.waitForCalls(page, 'bar_submit');
    assert.deepEqual(await h.calls(page, 'bar_submit'), [
      { command: 'bar_submit', args: { text: 'buy milk' } },
    ]);
    await page.waitForFunction(() => document.getElementById('q').value === '');
    assert.equal(await hasText(page), false);
    assert.equal(await mode(page), 'input');
    await context.close();
  });

  test('Return on an empty or blank field sends nothing', async () => {
    const { page, context } = await openBar();
    await field(page).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.type('    ');
    assert.equal(await hasText(page), false);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('hint')).opacity), '0');
    await h.press(page, 'Enter');
    assert.deepEqual(await h.calls(page, 'bar_submit'), []);
    assert.equal(await field(page).inputValue(), '    ');
    await context.close();
  });

  test('the field keeps its text until the answer, and a second Return meanwhile sends nothing', async () => {
    const { page, context } = await openBar({ answers: { bar_submit: { hold: true } } });
    await field(page).focus();
    await page.keyboard.type('buy milk');
    await page.keyboard.press('Enter');
    await h.waitForCalls(page, 'bar_submit');
    assert.equal(await field(page).inputValue(), 'buy milk');
    await h.press(page, 'Enter');
    assert.equal((await h.calls(page, 'bar_submit')).length, 1);
    await page.evaluate(() => window.__bridgeStub.release('bar_submit', { value: true }));
    await page.waitForFunction(() => document.getElementById('q').value === '');
    await context.close();
  });

  // Not kept: the words come back with the reason's text, in mode "error".
  for (const [name, answer, expected] of [
    ['full outbox', { value: false }, UI.strings.full],
    ['rejected call', { reject: 'Command bar_submit not allowed by ACL' }, UI.strings.failed],
  ]) {
    test(`a ${name} gives the words back`, async () => {
      const { page, context } = await openBar({ answers: { bar_submit: answer } });
      await field(page).focus();
      await page.keyboard.type('buy milk');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('card').dataset.mode === 'error');
      assert.equal(await field(page).inputValue(), 'buy milk');
      assert.equal(await message(page), expected);
      assert.equal(await hasText(page), true);
      assert.equal(await page.locator('#message').isVisible(), true);
      assert.deepEqual(await h.calls(page, 'bar_hide'), []);
      if (name === 'full outbox') {
        // The native window grows with the card; so does the viewport here.
        await page.setViewportSize({ width: 720, height: await lastResize(page) });
        await h.screenshot(page, 'bar-error');
      }
      // Typing again clears the problem.
      await page.keyboard.type('!');
      assert.equal(await mode(page), 'input');
      assert.equal(await message(page), '');
      assert.equal(await page.locator('#message').isVisible(), false);
      await context.close();
    });
  }

  test('a composition in progress does not send', async () => {
    const { page, context } = await openBar();
    await field(page).fill('kana');
    await page.evaluate(() =>
      document
        .getElementById('q')
        .dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })),
    );
    // The event was handled within the call above.
    assert.deepEqual(await h.calls(page, 'bar_submit'), []);
    await context.close();
  });
});

describe('Escape', () => {
  test('clears a field with text, also blanks, and clears the problem', async () => {
    const { page, context } = await openBar();
    await h.emit(page, 'problem', { reason: 'screen_permission' });
    await field(page).focus();
    await page.keyboard.type('   ');
    await h.emit(page, 'problem', { reason: 'screen_permission' });
    assert.equal(await mode(page), 'error');
    await page.keyboard.press('Escape');
    assert.equal(await field(page).inputValue(), '');
    assert.equal(await mode(page), 'input');
    assert.equal(await message(page), '');
    assert.deepEqual(await h.calls(page, 'bar_hide'), []);
    await context.close();
  });

  test('closes the bar on an empty field', async () => {
    const { page, context } = await openBar();
    await field(page).focus();
    await page.keyboard.press('Escape');
    await h.waitForCalls(page, 'bar_hide');
    assert.equal(await mode(page), 'input');
    await context.close();
  });
});

describe('events', () => {
  test('returned brings the text back in front of what is typed', async () => {
    const { page, context } = await openBar();
    await field(page).fill('call mum');
    await h.emit(page, 'returned', { text: 'buy milk', reason: 'failed' });
    assert.equal(await field(page).inputValue(), 'buy milk call mum');
    assert.equal(await message(page), UI.strings.failed);
    assert.equal(await mode(page), 'error');
    assert.equal(await hasText(page), true);
    await context.close();
  });

  test('returned without a reason shows the failed text', async () => {
    const { page, context } = await openBar();
    await h.emit(page, 'returned', { text: 'buy milk' });
    assert.equal(await field(page).inputValue(), 'buy milk');
    assert.equal(await message(page), UI.strings.failed);
    await context.close();
  });

  test('returned without a string text is ignored', async () => {
    const { page, context, problems } = await openBar();
    for (const payload of [{ text: 42, reason: 'failed' }, { reason: 'failed' }, null, 'buy milk']) {
      await h.emit(page, 'returned', payload);
    }
    await page.evaluate(() => window.__bridgeStub.emitWithoutPayload('returned'));
    assert.equal(await mode(page), 'input');
    assert.equal(await field(page).inputValue(), '');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('problem shows its reason, or the failed text without a payload', async () => {
    const { page, context } = await openBar();
    await h.emit(page, 'problem', { reason: 'screen_permission' });
    assert.equal(await message(page), UI.strings.screen_permission);
    assert.equal(await mode(page), 'error');
    await page.evaluate(() => window.__bridgeStub.emitWithoutPayload('problem'));
    assert.equal(await message(page), UI.strings.failed);
    assert.equal(await mode(page), 'error');
    await context.close();
  });

  test('the window follows the card: larger with the message, 72 again without', async () => {
    const { page, context } = await openBar();
    await h.emit(page, 'problem', { reason: 'full' });
    await page.waitForFunction(() => window.__bridgeStub.callsOf('bar_resize').at(-1).args.height > 72);
    const card = await page.evaluate(() => document.getElementById('card').getBoundingClientRect().height);
    assert.ok(card > 72 && card < 180, `card ${card}`);
    assert.equal(await lastResize(page), Math.ceil(card));
    // The longest message wraps and grows the card further.
    await h.emit(page, 'problem', { reason: 'screen_permission' });
    await page.waitForFunction(
      (before) => window.__bridgeStub.callsOf('bar_resize').at(-1).args.height > before,
      Math.ceil(card),
    );
    await field(page).focus();
    await page.keyboard.type('x');
    await page.waitForFunction(() => window.__bridgeStub.callsOf('bar_resize').at(-1).args.height === 72);
    const heights = (await h.calls(page, 'bar_resize')).map((call) => call.args.height);
    assert.ok(heights.every((height) => Number.isInteger(height)));
    await context.close();
  });

  test('shown focuses the field and selects all of it', async () => {
    const { page, context } = await openBar();
    await field(page).fill('unsent words');
    await page.evaluate(() => document.getElementById('q').blur());
    await h.emit(page, 'shown', null);
    assert.deepEqual(
      await page.evaluate(() => {
        const q = document.getElementById('q');
        return [document.activeElement === q, q.selectionStart, q.selectionEnd];
      }),
      [true, 0, 12],
    );
    // The next keystroke replaces the selection.
    await page.keyboard.type('n');
    assert.equal(await field(page).inputValue(), 'n');
    await context.close();
  });

  test('a mouse-down on the card and the window gaining focus put the caret in the field', async () => {
    const { page, context } = await openBar();
    await page.evaluate(() => document.getElementById('q').blur());
    await page.mouse.click(30, 36);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    await page.evaluate(() => document.getElementById('q').blur());
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    await context.close();
  });

  test('the mascot shakes on a problem; reduced motion stills it', async () => {
    const animation = (page) =>
      page.evaluate(() => getComputedStyle(document.querySelector('.bird img')).animationName);
    const normal = await openBar();
    await h.emit(normal.page, 'problem', { reason: 'full' });
    assert.equal(await animation(normal.page), 'shake');
    await normal.context.close();

    const still = await openBar({ reducedMotion: 'reduce' });
    await h.emit(still.page, 'problem', { reason: 'full' });
    assert.equal(await animation(still.page), 'none');
    await still.page.evaluate(() => document.getElementById('card').setAttribute('data-mode', 'voice'));
    assert.equal(await animation(still.page), 'none');
    assert.deepEqual(
      await still.page.evaluate(() => {
        const bar = getComputedStyle(document.querySelector('#wave i'));
        const bird = getComputedStyle(document.querySelector('.bird img'));
        return [bar.transitionDuration, bird.transitionDuration];
      }),
      ['0s', '0s'],
    );
    await still.context.close();
  });

  test('ui applies theme, direction, language and texts', async () => {
    const { page, context } = await openBar();
    const cardColour = () =>
      page.evaluate(() => getComputedStyle(document.getElementById('card')).backgroundColor);
    assert.equal(await cardColour(), 'rgba(250, 250, 248, 0.72)');

    await h.emit(page, 'ui', {
      ...UI,
      theme: 'dark',
      rtl: true,
      locale: 'ar',
      strings: { ...UI.strings, placeholder: 'اكتب', listening: 'أستمع' },
    });
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
    assert.equal(await cardColour(), 'rgba(26, 26, 46, 0.62)');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
    assert.equal(await field(page).getAttribute('placeholder'), 'اكتب');
    assert.equal(await field(page).getAttribute('aria-label'), 'اكتب');
    assert.equal(await page.locator('#listening').textContent(), 'أستمع');
    // Right to left: the mascot stands at the right end.
    const bird = await page.locator('.bird').boundingBox();
    assert.ok(bird.x > 600, `bird at ${bird.x}`);

    // No theme: the system decides; no locale: the language stays; no placeholder: "Quillo".
    await h.emit(page, 'ui', { ...UI, theme: null, locale: null, strings: { full: 'x' } });
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar');
    assert.equal(await field(page).getAttribute('placeholder'), '');
    assert.equal(await field(page).getAttribute('aria-label'), 'Quillo');
    assert.equal(await page.locator('#listening').textContent(), '');
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await cardColour(), 'rgba(26, 26, 46, 0.62)');

    await h.emit(page, 'ui', { ...UI, theme: 'light' });
    assert.equal(await cardColour(), 'rgba(250, 250, 248, 0.72)');
    // An absent payload changes nothing.
    await h.emit(page, 'ui', null);
    assert.equal(await cardColour(), 'rgba(250, 250, 248, 0.72)');
    await context.close();
  });

  test('the mascot tilts while there is text, the other way right to left', async () => {
    const { page, context } = await openBar();
    const turn = () => page.evaluate(() => getComputedStyle(document.querySelector('.bird img')).transform);
    await field(page).fill('x');
    await field(page).dispatchEvent('input');
    await page.waitForFunction(() =>
      getComputedStyle(document.querySelector('.bird img')).transform.startsWith('matrix(0.98'),
    );
    const ltr = new DOMMatrixLike(await turn());
    assert.ok(ltr.b < 0, 'turns anticlockwise');
    await h.emit(page, 'ui', { ...UI, rtl: true });
    await page.waitForFunction(() => document.getAnimations().length === 0, null, { polling: 20 });
    const rtl = new DOMMatrixLike(await turn());
    assert.ok(rtl.b > 0, 'turns clockwise');
    assert.ok(Math.abs(Math.atan2(rtl.b, rtl.a) * (180 / Math.PI) - 9) < 0.01, '9 degrees');
    await context.close();
  });
});

// Reads "matrix(a, b, c, d, e, f)".
function DOMMatrixLike(text) {
  const [a, b] = text
    .replace(/^matrix\(|\)$/g, '')
    .split(',')
    .map(Number);
  this.a = a;
  this.b = b;
}
