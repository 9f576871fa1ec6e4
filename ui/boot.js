// The first page of the main window: shows the mascot while it checks that the web app can be
// reached, then replaces itself with the web app; offline, it keeps retrying quietly.
(function () {
  'use strict';

  var RETRY_MS = 4000;

  // Own copies of the texts, so the page reads well before the web app has ever sent any.
  var LABELS = [
    { id: 'opening', key: 'opening', fallback: 'Opening Quillo\u2026' },
    { id: 'offline-title', key: 'offline_title', fallback: "Can't reach Quillo" },
    {
      id: 'offline-body',
      key: 'offline_body',
      fallback: "Check your internet connection. Quillo opens as soon as you're back online.",
    },
    { id: 'retry', key: 'retry', fallback: 'Try again' },
  ];

  // The build writes the web app origin it is configured for in place of the marker.
  var target = '@QUILLO_WEB_APP_ORIGIN@/';
  var retryTimer = null;
  var root = document.getElementById('root');

  function label(ui) {
    var strings = ui && typeof ui.strings === 'object' && ui.strings !== null ? ui.strings : {};
    if (ui && typeof ui.theme === 'string' && ui.theme !== '') {
      document.documentElement.setAttribute('data-theme', ui.theme);
    }
    if (ui && ui.rtl === true) {
      document.documentElement.dir = 'rtl';
    }
    LABELS.forEach(function (entry) {
      var text = strings[entry.key];
      document.getElementById(entry.id).textContent =
        typeof text === 'string' && text !== '' ? text : entry.fallback;
    });
  }

  // Any answer, even an opaque or failing one, proves the site is there.
  function reachable(url) {
    // A plain-http target is a local development server, which the page may not probe.
    if (url.indexOf('http://') === 0) {
      return Promise.resolve(true);
    }
    return fetch(url, { mode: 'no-cors', cache: 'no-store' }).then(
      function () {
        return true;
      },
      function () {
        return false;
      },
    );
  }

  function cancelRetry() {
    if (retryTimer !== null) {
      clearTimeout(retryTimer);
      retryTimer = null;
    }
  }

  function open() {
    cancelRetry();
    reachable(target).then(function (ok) {
      if (ok) {
        window.location.replace(target);
      } else {
        root.className = 'offline';
      }
      // A page that opens replaces this one, timer and all: still showing after the delay, the page
      // was not opened (offline, or its load failed or was refused), so it tries again from the probe.
      // Two overlapping attempts (a timer and the "online" event) must not leave two timers.
      cancelRetry();
      retryTimer = setTimeout(open, RETRY_MS);
    });
  }

  function bootState() {
    try {
      return Promise.resolve(window.__QUILLO__.invoke('boot_state', {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  document.getElementById('retry').addEventListener('click', function () {
    root.className = 'opening';
    open();
  });
  window.addEventListener('online', open);

  label(null);
  bootState()
    .then(
      function (answer) {
        if (answer && typeof answer === 'object' && typeof answer.url === 'string') {
          target = answer.url;
          label(answer.ui);
        }
      },
      function () {},
    )
    .then(open, open);
})();
