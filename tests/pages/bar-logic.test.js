'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const BarLogic = require(path.resolve(__dirname, '..', '..', 'ui', 'bar-logic.js'));

const TEXTS = {
  full: 'Outbox full',
  failed: 'Did not go through',
  mic_denied: 'No mic',
  screen_permission: 'No screen',
};

test('failureMessage picks the text for the reason', () => {
  const cases = [
    [['full', TEXTS], 'Outbox full'],
    [['failed', TEXTS], 'Did not go through'],
    [['anything else', TEXTS], 'Did not go through'],
    [[undefined, TEXTS], 'Did not go through'],
    [[null, TEXTS], 'Did not go through'],
    [['mic_denied', { mic_denied: 'No mic', failed: 'x' }], 'No mic'],
    [['screen_permission', TEXTS], 'No screen'],
    [['full', null], ''],
    [['full', undefined], ''],
    [['full', { failed: 'Did not go through' }], ''],
    [['screen_permission', { full: 'Outbox full' }], ''],
    [['failed', { failed: '' }], ''],
    [['full', { full: 42 }], ''],
    [['constructor', {}], ''],
  ];
  for (const [[reason, strings], expected] of cases) {
    assert.equal(BarLogic.failureMessage(reason, strings), expected, `reason ${reason}`);
  }
});

test('escapeAction clears any text, blanks included, and closes on an empty field', () => {
  const cases = [
    ['half a thought', 'clear'],
    ['   ', 'clear'],
    ['\t', 'clear'],
    ['', 'close'],
    [undefined, 'close'],
    [null, 'close'],
  ];
  for (const [text, expected] of cases) {
    assert.equal(BarLogic.escapeAction(text), expected, JSON.stringify(text));
  }
});

test('restoreDraft puts the words that came back in front', () => {
  const cases = [
    [['buy milk', ''], 'buy milk'],
    [['buy milk', 'call mum'], 'buy milk call mum'],
    [['buy milk', 'buy milk'], 'buy milk'],
    [['', 'call mum'], 'call mum'],
    [['  buy milk ', '  call mum  '], 'buy milk call mum'],
    [['buy milk', '   '], 'buy milk'],
    [['  buy milk', 'buy milk  '], 'buy milk'],
    [[undefined, 'call mum'], 'call mum'],
    [['buy milk', undefined], 'buy milk'],
    [[undefined, undefined], ''],
    [['   ', '   '], ''],
  ];
  for (const [[failed, current], expected] of cases) {
    assert.equal(BarLogic.restoreDraft(failed, current), expected, `${failed} / ${current}`);
  }
});

test('recording limits', () => {
  assert.equal(BarLogic.MAX_RECORDING_MS, 60000);
  assert.equal(BarLogic.MIN_RECORDING_MS, 700);
});

test('keepRecording wants 700 ms and some bytes', () => {
  const cases = [
    [[699, 9000], false],
    [[700, 9000], true],
    [[5000, 0], false],
    [[5000, 1], true],
    [[0, 0], false],
  ];
  for (const [[duration, bytes], expected] of cases) {
    assert.equal(BarLogic.keepRecording(duration, bytes), expected, `${duration} ms, ${bytes} bytes`);
  }
});

test('formatTimer shows minutes and two-digit seconds', () => {
  const cases = [
    [0, '0:00'],
    [999, '0:00'],
    [7400, '0:07'],
    [59999, '0:59'],
    [60000, '1:00'],
    [61000, '1:01'],
    [600000, '10:00'],
    [3600000, '60:00'],
    [-5, '0:00'],
    [-60000, '0:00'],
  ];
  for (const [ms, expected] of cases) {
    assert.equal(BarLogic.formatTimer(ms), expected, `${ms} ms`);
  }
});

test('meterHeights folds samples into bars by their peaks', () => {
  assert.deepEqual(BarLogic.meterHeights([0, 0, 255, 255, 128, 0], 3, 34), [4, 34, 19]);
  // A peak of 15 out of 255 over a span of 8.5 px is exactly half a pixel: it rounds up.
  assert.deepEqual(BarLogic.meterHeights([15], 1, 12.5), [5]);
  assert.deepEqual(BarLogic.meterHeights([0, 15, 0, 0], 2, 12.5), [5, 4]);
});

test('meterHeights always answers one height per bar', () => {
  const silent = BarLogic.meterHeights(new Uint8Array(64), 24, 34);
  assert.equal(silent.length, 24);
  assert.ok(silent.every((height) => height === 4));

  // Fewer samples than bars: one sample a bar, the bars past the end stay flat.
  assert.deepEqual(BarLogic.meterHeights([255, 128, 0], 5, 34), [34, 19, 4, 4, 4]);
  assert.deepEqual(BarLogic.meterHeights([], 4, 34), [4, 4, 4, 4]);

  // The analyser's 64 bins into the bar's 28: two bins a bar, the top eight bins unused.
  const bins = new Uint8Array(64);
  bins[55] = 255;
  bins[56] = 255;
  const heights = BarLogic.meterHeights(bins, 28, 34);
  assert.equal(heights.length, 28);
  assert.equal(heights[27], 34);
  assert.ok(heights.slice(0, 27).every((height) => height === 4));
  bins.fill(0);
  bins[63] = 255;
  assert.ok(BarLogic.meterHeights(bins, 28, 34).every((height) => height === 4));
});

test('a note holds 5000 characters, counted as code points like the outbox counts them', () => {
  assert.equal(BarLogic.MAX_NOTE_CHARS, 5000);
  const cases = [
    ['', 0],
    ['buy milk', 8],
    ['\u{1F600}', 1],
    ['a\u{1F600}b\u{1F44D}\u{1F3FD}', 5],
    ['\u00E9', 1],
    ['e\u0301', 2],
    ['\uD83D', 1],
  ];
  for (const [text, expected] of cases) {
    assert.equal(BarLogic.countChars(text), expected, JSON.stringify(text));
  }
});

test('fitText takes the excess from just before the caret, where an edit puts it', () => {
  const E = '\u{1F600}';
  const cases = [
    // [text, caret, limit] => [text, caret]
    [['abc', 3, 5], ['abc', 3]],
    [['abcde', 5, 5], ['abcde', 5]],
    [['abcdefg', 7, 5], ['abcde', 5]],
    // Pasted in the middle: the pasted words are cut, what follows the caret stays.
    [['abXYZcd', 5, 5], ['abXcd', 3]],
    // Emoji count once and are never split.
    [[`ab${E}${E}${E}`, 8, 4], [`ab${E}${E}`, 6]],
    [[`${E}${E}x`, 4, 2], [`${E}x`, 2]],
    // A caret inside a pair counts as after it.
    [[`ab${E}`, 3, 2], ['ab', 2]],
    // More excess than lies before the caret: the rest goes from the end.
    [['abcdef', 1, 3], ['bcd', 0]],
    // No caret: the end.
    [['abcdefg', null, 5], ['abcde', 5]],
    [['abcdefg', undefined, 5], ['abcde', 5]],
  ];
  for (const [[text, caret, limit], [expectedText, expectedCaret]] of cases) {
    assert.deepEqual(
      BarLogic.fitText(text, caret, limit),
      { text: expectedText, caret: expectedCaret },
      `${JSON.stringify(text)} at ${caret}, ${limit}`,
    );
  }
});

test('the rules are one frozen object without state', () => {
  assert.ok(Object.isFrozen(BarLogic));
  assert.deepEqual(Object.keys(BarLogic).sort(), [
    'MAX_NOTE_CHARS',
    'MAX_RECORDING_MS',
    'MIN_RECORDING_MS',
    'countChars',
    'escapeAction',
    'failureMessage',
    'fitText',
    'formatTimer',
    'keepRecording',
    'meterHeights',
    'restoreDraft',
  ]);
});
