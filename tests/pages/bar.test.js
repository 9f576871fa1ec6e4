'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');

// The Ui as the bar receives it: every text key filled in.
const UI = {
  theme: null,
  rtl: false,
  locale: 'en',
  signedIn: true,
  strings: {
    placeholder: 'Quil anything on your mind…',
    failed: "That didn't go through. Press Return to try again.",
    full: "Quillo can hold 50 quils offline. Try again when you're back online.",
    listening: 'Quillo is listening…',
    mic_denied: "Quillo can't hear you. Allow the microphone for Quillo in System Settings.",
    screen_permission:
      "Quillo can't see your screen yet. Turn on Quillo under Screen & System Audio Recording in System Settings, then reopen Quillo.",
  },
  phrases: [],
};
const STATE = { ui: UI, platform: 'linux' };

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

async function openBar(options = {}) {
  const answers = Object.assign(
    { bar_state: { value: STATE }, bar_submit: { value: true } },
    options.answers,
  );
  const opened = await h.openPage(browser, server.origin + '/bar.html', {
    viewport: { width: 720, height: 72 },
    ...options,
    answers,
  });
  const { page } = opened;
  await page.waitForFunction(() => window.__bridgeStub.listening('returned') === 1);
  await h.waitForCalls(page, 'bar_state');
  await h.waitForCalls(page, 'bar_resize');
  if (options.answers?.bar_state === undefined) {
    await page.waitForFunction(() => document.getElementById('q').placeholder !== '');
  }
  return opened;
}

const field = (page) => page.locator('#q');
const mode = (page) => page.evaluate(() => document.getElementById('card').dataset.mode);
const message = (page) => page.evaluate(() => document.getElementById('message').textContent);
const hasText = (page) => page.evaluate(() => document.getElementById('card').classList.contains('has-text'));
const lastResize = (page) =>
  page.evaluate(() => window.__bridgeStub.callsOf('bar_resize').at(-1).args.height);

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
    await page.keyboard.press('Enter');
    await h.sleep(100);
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
    await page.keyboard.press('Enter');
    await h.sleep(100);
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
    await h.sleep(50);
    assert.deepEqual(await h.calls(page, 'bar_submit'), []);
    await context.close();
  });
});

describe('the 5000-character limit', () => {
  const EMOJI = '\u{1F600}';
  // Long texts as runs of one character ("a×4997 😀×3"), so that a failure reads well.
  const runs = (text) =>
    Array.from(text)
      .reduce((list, char) => {
        if (list.length && list.at(-1)[0] === char) list.at(-1)[1]++;
        else list.push([char, 1]);
        return list;
      }, [])
      .map(([char, count]) => (count === 1 ? char : `${char}×${count}`))
      .join(' ');
  const value = async (page) => runs(await field(page).inputValue());
  const caret = (page) => page.evaluate(() => document.getElementById('q').selectionStart);

  test('typing stops at 5000 characters, emoji counted once, and Return sends them all', async () => {
    const { page, context } = await openBar();
    await field(page).fill('a'.repeat(4997));
    await field(page).focus();
    await page.keyboard.type(EMOJI.repeat(5));
    assert.equal(await value(page), `a×4997 ${EMOJI}×3`);
    await page.keyboard.type('b');
    assert.equal(await value(page), `a×4997 ${EMOJI}×3`);
    await page.keyboard.press('Enter');
    await h.waitForCalls(page, 'bar_submit');
    const [call] = await h.calls(page, 'bar_submit');
    assert.equal(runs(call.args.text), `a×4997 ${EMOJI}×3`);
    await context.close();
  });

  test('a paste is cut to what fits, at the caret, and what follows it stays', async () => {
    const { page, context } = await openBar();
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await field(page).fill('x'.repeat(4990) + 'END');
    await field(page).focus();
    await page.evaluate(() => document.getElementById('q').setSelectionRange(4990, 4990));
    await page.evaluate((text) => navigator.clipboard.writeText(text), 'pasted' + EMOJI.repeat(10));
    await page.keyboard.press('Control+V');
    assert.equal(await value(page), `x×4990 p a s t e d ${EMOJI} E N D`);
    assert.equal(await caret(page), 4990 + 'pasted'.length + EMOJI.length);
    assert.equal(await hasText(page), true);
    // Full: a further character is refused; deleting makes room again.
    await page.keyboard.type('z');
    assert.equal(await value(page), `x×4990 p a s t e d ${EMOJI} E N D`);
    await page.keyboard.press('Backspace');
    await page.keyboard.type('z');
    assert.equal(await value(page), 'x×4990 p a s t e d z E N D');
    await context.close();
  });

  test('text that came back beyond the limit stays whole; it only cannot grow', async () => {
    const { page, context } = await openBar();
    await field(page).fill('t'.repeat(3000));
    await h.emit(page, 'returned', { text: 'r'.repeat(4000), reason: 'failed' });
    assert.equal(await value(page), 'r×4000   t×3000');
    await field(page).focus();
    await page.keyboard.press('End');
    await page.keyboard.type('more');
    assert.equal(await value(page), 'r×4000   t×3000');
    await page.keyboard.press('Backspace');
    assert.equal(await value(page), 'r×4000   t×2999');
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

describe('voice', () => {
  const voiceOptions = (extra = {}) => ({ microphone: true, clock: true, ...extra });
  const waitMode = (page, expected) =>
    page.waitForFunction((m) => document.getElementById('card').dataset.mode === m, expected, {
      polling: 20,
    });
  const recording = (page) =>
    page.waitForFunction(
      () => {
        const card = document.getElementById('card');
        return card.dataset.mode === 'voice' && !card.classList.contains('starting');
      },
      null,
      { polling: 20 },
    );

  test('records, shows the clock and the meter, and Return sends the recording', async () => {
    const { page, context, problems } = await openBar(
      voiceOptions({ answers: { bar_submit_voice: { value: true } } }),
    );
    await h.emit(page, 'problem', { reason: 'full' });
    await page.evaluate(() => window.__bridgeStub.holdMic());
    await h.emit(page, 'voice_start', null);
    // Starting clears the message first.
    assert.equal(await message(page), '');
    assert.equal(await mode(page), 'voice');
    assert.equal(
      await page.evaluate(() => document.getElementById('card').classList.contains('starting')),
      true,
    );
    assert.equal(await page.locator('#timer').textContent(), '0:00');
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.getElementById('timer')).opacity),
      '0.4',
    );
    await page.evaluate(() => window.__bridgeStub.openMic());
    await recording(page);
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.querySelector('.bird img')).animationName),
      'listen',
    );
    assert.equal(await field(page).isVisible(), false);
    assert.equal(await page.locator('#listening').isVisible(), true);
    assert.equal(await page.locator('#wave').isVisible(), true);

    await page.clock.runFor(7400);
    assert.equal(await page.locator('#timer').textContent(), '0:07');
    // Let the fake microphone make some sound before the last frames are drawn.
    await h.sleep(600);
    await page.clock.runFor(100);
    const heights = await page.evaluate(() =>
      [...document.querySelectorAll('#wave i')].map((i) => i.style.height),
    );
    assert.equal(heights.length, 28);
    assert.ok(
      heights.every((height) => /^\d+px$/.test(height) && parseInt(height) >= 4 && parseInt(height) <= 34),
      heights.join(),
    );
    await h.screenshot(page, 'bar-voice');

    // A shown event during a recording leaves the field alone.
    await h.emit(page, 'shown', null);
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'q');

    await page.keyboard.press('Enter');
    await h.waitForCalls(page, 'bar_submit_voice');
    const [call] = await h.calls(page, 'bar_submit_voice');
    assert.match(call.args.mime, /^audio\//);
    assert.match(call.args.base64, /^[A-Za-z0-9+/]+={0,2}$/);
    const bytes = Buffer.from(call.args.base64, 'base64');
    assert.ok(bytes.length > 0);
    if (call.args.mime.startsWith('audio/webm')) {
      assert.equal(bytes.subarray(0, 4).toString('hex'), '1a45dfa3');
    }
    await waitMode(page, 'input');
    assert.equal(await page.evaluate(() => window.__bridgeStub.liveTracks()), 0);
    assert.deepEqual(await h.calls(page, 'bar_hide'), []);
    assert.deepEqual(await h.calls(page, 'bar_show'), []);
    assert.deepEqual(problems, []);
    await context.close();
  });

  for (const [name, answer] of [
    ['not kept', { value: false }],
    ['rejected', { reject: 'nope' }],
  ]) {
    test(`a recording ${name} shows the full text and brings the bar back`, async () => {
      const { page, context } = await openBar(voiceOptions({ answers: { bar_submit_voice: answer } }));
      await h.emit(page, 'voice_start', null);
      await recording(page);
      await page.clock.runFor(2000);
      await h.emit(page, 'voice_toggle', null);
      await h.waitForCalls(page, 'bar_show');
      assert.equal(await mode(page), 'error');
      assert.equal(await message(page), UI.strings.full);
      assert.equal((await h.calls(page, 'bar_submit_voice')).length, 1);
      await context.close();
    });
  }

  test('a recording shorter than 700 ms is not sent and the bar hides', async () => {
    const { page, context } = await openBar(voiceOptions());
    await h.emit(page, 'voice_start', null);
    await recording(page);
    await page.clock.runFor(500);
    await page.keyboard.press('Enter');
    await h.waitForCalls(page, 'bar_hide');
    await waitMode(page, 'input');
    await h.sleep(100);
    assert.deepEqual(await h.calls(page, 'bar_submit_voice'), []);
    assert.equal(await page.evaluate(() => window.__bridgeStub.liveTracks()), 0);
    await context.close();
  });

  test('Escape drops the recording and hides the bar at once', async () => {
    const { page, context } = await openBar(voiceOptions());
    await h.emit(page, 'voice_start', null);
    await recording(page);
    await page.clock.runFor(3000);
    await page.keyboard.press('Escape');
    assert.equal(await mode(page), 'input');
    await h.waitForCalls(page, 'bar_hide');
    await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 0, null, { polling: 20 });
    await h.sleep(100);
    assert.deepEqual(await h.calls(page, 'bar_submit_voice'), []);
    await context.close();
  });

  test('the recording stops by itself after 60 s and is sent', async () => {
    const { page, context } = await openBar(voiceOptions({ answers: { bar_submit_voice: { value: true } } }));
    await h.emit(page, 'voice_start', null);
    await recording(page);
    await page.clock.runFor(59_900);
    assert.deepEqual(await h.calls(page, 'bar_submit_voice'), []);
    await page.clock.runFor(100);
    await h.waitForCalls(page, 'bar_submit_voice');
    await waitMode(page, 'input');
    await context.close();
  });

  test('voice_toggle starts from input and losing focus sends', async () => {
    const { page, context } = await openBar(voiceOptions({ answers: { bar_submit_voice: { value: true } } }));
    await h.emit(page, 'voice_toggle', null);
    assert.equal(await mode(page), 'voice');
    await recording(page);
    // A second start while recording is ignored.
    await h.emit(page, 'voice_start', null);
    await page.clock.runFor(1500);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await h.waitForCalls(page, 'bar_submit_voice');
    await waitMode(page, 'input');
    assert.equal((await h.calls(page, 'bar_submit_voice')).length, 1);
    assert.equal(await page.evaluate(() => window.__bridgeStub.streams.length), 1);
    await context.close();
  });

  test('a stop while the microphone starts closes the bar, and the late grant is released', async () => {
    const { page, context } = await openBar(voiceOptions());
    await page.evaluate(() => window.__bridgeStub.holdMic());
    await h.emit(page, 'voice_start', null);
    assert.equal(
      await page.evaluate(() => document.getElementById('card').classList.contains('starting')),
      true,
    );
    await h.emit(page, 'voice_toggle', null);
    assert.equal(await mode(page), 'input');
    assert.equal(
      await page.evaluate(() => document.getElementById('card').classList.contains('starting')),
      false,
    );
    await h.waitForCalls(page, 'bar_hide');
    await page.evaluate(() => window.__bridgeStub.openMic());
    await page.waitForFunction(() => window.__bridgeStub.streams.length === 1, null, { polling: 20 });
    await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 0, null, { polling: 20 });
    await page.clock.runFor(2000);
    assert.equal(await mode(page), 'input');
    assert.equal(await page.locator('#timer').textContent(), '0:00');
    assert.deepEqual(await h.calls(page, 'bar_submit_voice'), []);
    await context.close();
  });

  test('a grant that arrives after a newer start is released; only the newer one records', async () => {
    const { page, context } = await openBar(voiceOptions({ answers: { bar_submit_voice: { value: true } } }));
    await page.evaluate(() => window.__bridgeStub.holdMic());
    await h.emit(page, 'voice_start', null);
    // A second start while the microphone is starting asks nothing more.
    await h.emit(page, 'voice_start', null);
    await h.emit(page, 'voice_toggle', null);
    assert.equal(await mode(page), 'input');
    await h.emit(page, 'voice_start', null);
    await page.evaluate(() => window.__bridgeStub.openMic());
    await recording(page);
    await page.waitForFunction(() => window.__bridgeStub.streams.length === 2, null, { polling: 20 });
    await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 1, null, { polling: 20 });
    await page.clock.runFor(1000);
    await page.keyboard.press('Enter');
    await h.waitForCalls(page, 'bar_submit_voice');
    await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 0, null, { polling: 20 });
    assert.equal((await h.calls(page, 'bar_submit_voice')).length, 1);
    await context.close();
  });

  test('a microphone that goes away ends the recording, which is sent', async () => {
    const { page, context } = await openBar(voiceOptions({ answers: { bar_submit_voice: { value: true } } }));
    await h.emit(page, 'voice_start', null);
    await recording(page);
    await page.clock.runFor(1500);
    await page.evaluate(() => window.__bridgeStub.streams[0].getTracks().forEach((track) => track.stop()));
    await h.waitForCalls(page, 'bar_submit_voice');
    await waitMode(page, 'input');
    await context.close();
  });

  // Leaving the recording for a message releases the microphone; what was said is still sent unless
  // too short to keep, and the message stays.
  for (const [event, payload, expected, spokenMs, sent] of [
    ['returned', { text: 'buy milk', reason: 'failed' }, UI.strings.failed, 2000, 1],
    ['problem', { reason: 'screen_permission' }, UI.strings.screen_permission, 2000, 1],
    ['problem', { reason: 'screen_permission' }, UI.strings.screen_permission, 300, 0],
  ]) {
    test(`a ${event} ${spokenMs} ms into a recording stops the recorder and the microphone`, async () => {
      const { page, context } = await openBar(
        voiceOptions({ answers: { bar_submit_voice: { value: true } } }),
      );
      await h.emit(page, 'voice_start', null);
      await recording(page);
      await page.clock.runFor(spokenMs);
      await h.emit(page, event, payload);
      assert.equal(await mode(page), 'error');
      await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 0, null, { polling: 20 });
      if (sent) await h.waitForCalls(page, 'bar_submit_voice');
      await h.sleep(100);
      assert.equal(await mode(page), 'error');
      assert.equal(await message(page), expected);
      assert.equal(await page.locator('#message').isVisible(), true);
      assert.deepEqual(await h.calls(page, 'bar_hide'), []);
      // The recording's own limit is gone with it.
      await page.clock.runFor(60_000);
      assert.equal((await h.calls(page, 'bar_submit_voice')).length, sent);
      assert.equal(await mode(page), 'error');
      await context.close();
    });
  }

  test('a refused microphone shows the mic_denied text', async () => {
    const { page, context } = await openBar({ microphone: false });
    await h.emit(page, 'voice_start', null);
    await waitMode(page, 'error');
    assert.equal(await message(page), UI.strings.mic_denied);
    assert.equal(
      await page.evaluate(() => document.getElementById('card').classList.contains('starting')),
      false,
    );
    assert.equal(await field(page).isVisible(), true);
    await context.close();
  });
});
