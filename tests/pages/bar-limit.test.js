'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');
const bar = require('./support/bar-page');

const { field, hasText } = bar;

const openBar = bar.useBarPage();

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
