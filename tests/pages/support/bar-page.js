// The capture bar page as the tests open it: the Ui it is given and a page with the bridge stub,
// ready once the page has asked for its state and listens to its events.
'use strict';

const h = require('./harness');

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

async function openBar({ browser, server }, options = {}) {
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

// For a test file: a served ui/ and a browser for its tests, and the bar opener that uses them.
function useBarPage() {
  const shared = h.useUiBrowser();
  return (options) => openBar(shared, options);
}

const field = (page) => page.locator('#q');
const mode = (page) => page.evaluate(() => document.getElementById('card').dataset.mode);
const message = (page) => page.evaluate(() => document.getElementById('message').textContent);
const hasText = (page) => page.evaluate(() => document.getElementById('card').classList.contains('has-text'));
const lastResize = (page) =>
  page.evaluate(() => window.__bridgeStub.callsOf('bar_resize').at(-1).args.height);

module.exports = { UI, useBarPage, field, mode, message, hasText, lastResize };
