'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./support/harness');

// Without an answer the page opens the web app origin that the build wrote into it.
const DEFAULT_TARGET = h.WEB_APP_ORIGIN + '/';
const FALLBACKS = {
  opening: 'Opening Quillo…',
  'offline-title': "Can't reach Quillo",
  'offline-body': "Check your internet connection. Quillo opens as soon as you're back online.",
  retry: 'Try again',
};
const NO_UI = { theme: null, rtl: false, locale: null, signedIn: false, strings: {}, phrases: [] };

let server;
let webApp;
let webAppHits = 0;
let browser;

before(async () => {
  server = await h.startUiServer();
  // A plain-http stand-in for the web app (a local development server, never probed).
  webApp = await h.startServer((request, response) => {
    webAppHits++;
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><title>Web app</title><p>signed in</p>');
  });
  browser = await h.launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
  await webApp?.close();
});

// The https web app as the page sees it: every request is routed through `site`, which the test
// switches between "up" (answers with `status`), "down" (no connection) and "held" (no answer yet).
// Navigations open the web app unless `navigation` is "fail": then they are dropped and the boot page
// stays, as the application's window does with a load that fails.
function fakeSite(status = 200) {
  const site = {
    mode: 'down',
    navigation: 'open',
    status,
    probes: [],
    navigations: [],
    heldRoutes: [],
    failedNavigations: 0,
  };
  site.handle = async (route) => {
    const request = route.request();
    (request.isNavigationRequest() ? site.navigations : site.probes).push({
      url: request.url(),
      headers: await request.allHeaders(),
    });
    if (request.isNavigationRequest() && site.navigation === 'fail') {
      await route.abort('aborted');
      return;
    }
    if (site.mode === 'held' && !request.isNavigationRequest()) {
      site.heldRoutes.push(route);
      return;
    }
    if (site.mode === 'up' || request.isNavigationRequest()) {
      await route.fulfill({
        status: site.status,
        contentType: 'text/html',
        body: '<!doctype html><title>Web app</title>',
      });
    } else {
      await route.abort('internetdisconnected');
    }
  };
  site.releaseHeld = async () => {
    const routes = site.heldRoutes.splice(0);
    for (const route of routes) {
      if (site.mode === 'up') await route.fulfill({ status: site.status, body: '' });
      else await route.abort('internetdisconnected');
    }
  };
  return site;
}

async function openBoot(bootState, site, options = {}) {
  return h.openPage(browser, server.origin + '/index.html', {
    viewport: { width: 900, height: 640 },
    answers: { boot_state: bootState },
    ...options,
    beforeLoad: async (page, context) => {
      await context.route('https://**/*', site.handle);
      page.on('requestfailed', (request) => {
        if (request.isNavigationRequest()) site.failedNavigations += 1;
      });
    },
  });
}

const rootClass = (page) => page.evaluate(() => document.getElementById('root').className);
const texts = (page) =>
  page.evaluate(
    (ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).textContent])),
    Object.keys(FALLBACKS),
  );
const visible = async (page) => {
  const shown = {};
  for (const id of ['opening', 'offline-title', 'offline-body', 'retry'])
    shown[id] = await page.locator('#' + id).isVisible();
  return shown;
};
const waitForClass = (page, name) =>
  page.waitForFunction((c) => document.getElementById('root').className === c, name, { polling: 20 });
// Replaced, not pushed: going back skips the boot page.
async function assertBootPageLeftHistory(page) {
  await page.goBack();
  assert.equal(page.url(), 'about:blank');
}
// Waits in real time for what the browser does on its own (requests, navigations), with a deadline.
async function until(condition, what) {
  for (const deadline = Date.now() + 30_000; !condition(); await h.sleep(10)) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
  }
}
// How many probes the page has asked for: counted in the page as it asks, so a look right after the clock
// moved sees whether the move made the page ask.
const asked = (page) => page.evaluate(() => window.__bridgeStub.fetches.length);
// Until the page has dealt with the outcome of its first `count` probes.
const probesSettled = (page, count) =>
  page.waitForFunction((n) => window.__bridgeStub.fetchesSettled >= n, count, { polling: 20 });
const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

test('opening, then offline, with the built-in texts when boot_state fails', async () => {
  const site = fakeSite();
  site.mode = 'held';
  const { page, context, problems } = await openBoot(
    { reject: 'Command boot_state not allowed by ACL' },
    site,
  );
  await page.waitForFunction(() => document.getElementById('opening').textContent !== '');
  await until(() => site.heldRoutes.length === 1, 'the probe');

  assert.equal(await rootClass(page), 'opening');
  assert.deepEqual(await texts(page), FALLBACKS);
  assert.deepEqual(await visible(page), {
    opening: true,
    'offline-title': false,
    'offline-body': false,
    retry: false,
  });
  assert.equal(await page.locator('img').isVisible(), true);
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector('img')).animationName),
    'bob',
  );
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector('img')).borderRadius),
    '50%',
  );
  await h.screenshot(page, 'boot-opening');

  // The probe of the built-in home URL: no-cors, never from the cache.
  assert.equal(site.probes.length, 1);
  assert.equal(site.probes[0].url, DEFAULT_TARGET);
  assert.deepEqual(await page.evaluate(() => window.__bridgeStub.fetches), [
    { url: DEFAULT_TARGET, init: { mode: 'no-cors', cache: 'no-store' } },
  ]);

  await site.releaseHeld();
  await waitForClass(page, 'offline');
  assert.deepEqual(await visible(page), {
    opening: false,
    'offline-title': true,
    'offline-body': true,
    retry: true,
  });
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector('img')).animationName),
    'none',
  );
  assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
  assert.equal(await page.evaluate(() => document.documentElement.dir), '');
  await h.screenshot(page, 'boot-offline');
  assert.deepEqual(problems, []);
  await context.close();
});

test('an answer without a text url keeps the built-in URL and texts', async () => {
  for (const answer of [
    { url: 42, ui: { ...NO_UI, strings: { opening: 'X' } } },
    null,
    'https://elsewhere.test/',
  ]) {
    const site = fakeSite();
    const { page, context } = await openBoot({ value: answer }, site);
    await waitForClass(page, 'offline');
    assert.deepEqual(await texts(page), FALLBACKS);
    assert.deepEqual(
      site.probes.map((probe) => probe.url),
      [DEFAULT_TARGET],
    );
    await context.close();
  }
});

test('the stored Ui labels the page: empty overrides fall back, blanks are shown as stored', async () => {
  const site = fakeSite();
  const ui = {
    ...NO_UI,
    theme: 'dark',
    rtl: true,
    strings: { opening: '', offline_title: '   ', offline_body: 'Sin conexión.', retry: 'Reintentar' },
  };
  const { page, context } = await openBoot({ value: { url: 'https://web.quillo.test/', ui } }, site);
  await waitForClass(page, 'offline');
  assert.deepEqual(await texts(page), {
    opening: FALLBACKS.opening,
    'offline-title': '   ',
    'offline-body': 'Sin conexión.',
    retry: 'Reintentar',
  });
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  assert.equal(await background(page), 'rgb(26, 26, 46)');
  assert.deepEqual(
    await page.evaluate(() => {
      const button = getComputedStyle(document.getElementById('retry'));
      return [button.backgroundColor, button.color];
    }),
    ['rgb(93, 212, 206)', 'rgb(26, 26, 46)'],
  );
  assert.deepEqual(
    site.probes.map((probe) => probe.url),
    ['https://web.quillo.test/'],
  );
  await h.screenshot(page, 'boot-offline-dark-rtl');
  await context.close();
});

test('without a theme the page follows the system, also when it changes', async () => {
  const site = fakeSite();
  const { page, context } = await openBoot({ value: { url: 'https://web.quillo.test/', ui: NO_UI } }, site, {
    colorScheme: 'dark',
  });
  await waitForClass(page, 'offline');
  assert.equal(await background(page), 'rgb(26, 26, 46)');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await background(page), 'rgb(250, 250, 248)');
  await context.close();

  const light = await openBoot(
    { value: { url: 'https://web.quillo.test/', ui: { ...NO_UI, theme: 'light' } } },
    fakeSite(),
    {
      colorScheme: 'dark',
    },
  );
  await waitForClass(light.page, 'offline');
  assert.equal(await background(light.page), 'rgb(250, 250, 248)');
  await light.context.close();
});

test('a plain-http target opens without a probe and replaces the boot page', async () => {
  const site = fakeSite();
  const target = webApp.origin + '/app/';
  const hitsBefore = webAppHits;
  const { page, context } = await openBoot({ value: { url: target, ui: NO_UI } }, site);
  await page.waitForURL(target);
  assert.equal(await page.title(), 'Web app');
  assert.equal(webAppHits - hitsBefore, 1, 'only the navigation, no probe');
  await assertBootPageLeftHistory(page);
  await context.close();
});

test('any answer of the web app counts as reachable, also an error status', async () => {
  for (const status of [200, 404, 500]) {
    const site = fakeSite(status);
    site.mode = 'up';
    const { page, context } = await openBoot(
      { value: { url: 'https://web.quillo.test/home', ui: NO_UI } },
      site,
    );
    await page.waitForURL('https://web.quillo.test/home');
    assert.equal(site.probes.length, 1, `status ${status}`);
    await assertBootPageLeftHistory(page);
    await context.close();
  }
});

test('offline, it tries again every 4 s and opens once the web app answers', async () => {
  const site = fakeSite();
  const { page, context } = await openBoot({ value: { url: 'https://web.quillo.test/', ui: NO_UI } }, site, {
    clock: true,
  });
  await waitForClass(page, 'offline');
  assert.equal(site.probes.length, 1);
  await page.clock.runFor(3990);
  assert.equal(await asked(page), 1);
  await page.clock.runFor(20);
  assert.equal(await asked(page), 2);
  // Still offline: the class stays and the next attempt is 4 s later.
  await probesSettled(page, 2);
  assert.equal(await rootClass(page), 'offline');
  assert.equal(site.probes.length, 2);
  site.mode = 'up';
  await page.clock.runFor(4010);
  await page.waitForURL('https://web.quillo.test/');
  assert.equal(site.probes.length, 3);
  await context.close();
});

test('a failed navigation goes back to probing, offline while the web app cannot be reached', async () => {
  const site = fakeSite();
  // The first probe waits until the boot page has loaded.
  site.mode = 'held';
  site.navigation = 'fail';
  const { page, context, problems } = await openBoot(
    { value: { url: 'https://web.quillo.test/', ui: NO_UI } },
    site,
    { clock: true },
  );
  await until(() => site.heldRoutes.length === 1, 'the first probe');
  site.mode = 'up';
  await site.releaseHeld();
  await until(() => site.failedNavigations === 1, 'the navigation failing');
  assert.equal(site.navigations.length, 1);
  assert.equal(page.url(), server.origin + '/index.html');
  assert.equal(await rootClass(page), 'opening');
  assert.equal(site.probes.length, 1);

  // Still showing 4 s after the attempt: probe again; the web app is gone now.
  site.mode = 'down';
  await page.clock.runFor(3990);
  assert.equal(await asked(page), 1);
  await page.clock.runFor(20);
  await waitForClass(page, 'offline');
  assert.equal(site.probes.length, 2);

  // Back, and the navigation goes through: the usual retry opens the web app.
  site.mode = 'up';
  site.navigation = 'open';
  await page.clock.runFor(4010);
  await page.waitForURL('https://web.quillo.test/');
  assert.equal(site.probes.length, 3);
  assert.equal(site.navigations.length, 2);
  assert.deepEqual(problems, []);
  await context.close();
});

test('a navigation that keeps failing while the probe answers keeps trying', async () => {
  const site = fakeSite();
  site.mode = 'held';
  site.navigation = 'fail';
  const { page, context } = await openBoot({ value: { url: 'https://web.quillo.test/', ui: NO_UI } }, site, {
    clock: true,
  });
  await until(() => site.heldRoutes.length === 1, 'the first probe');
  site.mode = 'up';
  await site.releaseHeld();
  for (let attempt = 1; attempt <= 3; attempt++) {
    await until(() => site.failedNavigations === attempt, `navigation ${attempt} failing`);
    assert.equal(site.navigations.length, attempt);
    assert.equal(site.probes.length, attempt);
    await page.clock.runFor(4010);
  }
  assert.equal(await rootClass(page), 'opening');
  await context.close();
});

test('the retry button shows the opening state, cancels the pending timer and probes', async () => {
  const site = fakeSite();
  const { page, context } = await openBoot({ value: { url: 'https://web.quillo.test/', ui: NO_UI } }, site, {
    clock: true,
  });
  await waitForClass(page, 'offline');
  await page.clock.runFor(2000);
  site.mode = 'held';
  await page.click('#retry');
  assert.equal(await rootClass(page), 'opening');
  await until(() => site.heldRoutes.length === 1, 'the probe of the retry');
  assert.deepEqual(await visible(page), {
    opening: true,
    'offline-title': false,
    'offline-body': false,
    retry: false,
  });
  // The timer of the first failure would fire 2 s after the click; it was cancelled.
  await page.clock.runFor(2500);
  assert.equal(await asked(page), 2);
  assert.equal(site.probes.length, 2);
  site.mode = 'down';
  await site.releaseHeld();
  await waitForClass(page, 'offline');
  // The next attempt comes 4 s after this failure.
  await page.clock.runFor(3900);
  assert.equal(await asked(page), 2);
  await page.clock.runFor(200);
  assert.equal(await asked(page), 3);
  await until(() => site.probes.length === 3, 'the third probe');
  await context.close();
});

test('the network coming back opens the web app at once', async () => {
  const site = fakeSite();
  const { page, context } = await openBoot({ value: { url: 'https://web.quillo.test/', ui: NO_UI } }, site, {
    clock: true,
  });
  await waitForClass(page, 'offline');
  await context.setOffline(true);
  site.mode = 'up';
  // The clock is paused: only the "online" event can open the web app now.
  await context.setOffline(false);
  await page.waitForURL('https://web.quillo.test/');
  await context.close();
});
