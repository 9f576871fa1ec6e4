'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');
const bar = require('./support/bar-page');

const { UI, field, mode, message } = bar;

const openBar = bar.useBarPage();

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
    // The fake microphone beeps now and then, in real time: frame by frame until the meter shows a beep.
    const meter = () =>
      page.evaluate(() => [...document.querySelectorAll('#wave i')].map((i) => i.style.height));
    let heights = await meter();
    for (const deadline = Date.now() + 30_000; !heights.some((height) => parseInt(height) > 4); ) {
      if (Date.now() > deadline) assert.fail(`the meter never rose with the microphone's sound: ${heights}`);
      await page.clock.runFor(16);
      heights = await meter();
    }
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
    // The recording is judged too short in the same step that hides the bar.
    await h.waitForCalls(page, 'bar_hide');
    await waitMode(page, 'input');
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
    // The recording is dropped in the same step that releases the microphone.
    await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 0, null, { polling: 20 });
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
      // Kept or not is settled in the step that releases the microphone; a hand-over is answered within the
      // turn that makes it.
      await page.waitForFunction(() => window.__bridgeStub.liveTracks() === 0, null, { polling: 20 });
      if (sent) await h.waitForCalls(page, 'bar_submit_voice');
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
