// The capture bar's behaviour: typing and sending, voice recording, the message line, and the
// height that the native window follows.
(function () {
  'use strict';

  var WAVE_BARS = 28;
  var METER_MAX_HEIGHT = 34;
  var CLOCK_MS = 250;

  var logic = window.BarLogic;

  var card = document.getElementById('card');
  var field = document.getElementById('q');
  var message = document.getElementById('message');
  var label = document.getElementById('listening');
  var wave = document.getElementById('wave');
  var timer = document.getElementById('timer');
  var waveBars = [];
  for (var i = 0; i < WAVE_BARS; i++) {
    waveBars.push(wave.appendChild(document.createElement('i')));
  }

  var strings = {};
  var voice = null;
  // Each microphone request gets a number, so a grant that arrives after a newer request was
  // made is released instead of starting a second recording.
  var micRequest = 0;
  // A note on its way to the native side; a second Return meanwhile would send it twice.
  var submitting = false;
  // The field's length (code points) before the edit in progress: an edit may fill the field up to the
  // note limit, and never lengthens words that came back longer than that.
  var charsBeforeEdit = null;

  function invoke(command, args) {
    try {
      return Promise.resolve(window.__QUILLO__.invoke(command, args || {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function tell(command, args) {
    invoke(command, args).catch(function () {});
  }

  function listen(event, handler) {
    try {
      Promise.resolve(window.__QUILLO__.listen(event, handler)).catch(function () {});
    } catch (error) {
      // Without the bridge there is nothing to listen to.
    }
  }

  function payloadObject(event) {
    var payload = event && event.payload;
    return payload && typeof payload === 'object' ? payload : {};
  }

  function mode() {
    return card.dataset.mode;
  }

  function setMode(next) {
    card.dataset.mode = next;
    // Whatever takes the bar out of a recording (a message) ends it, sent as a stop with send would:
    // the microphone never stays open unseen.
    if (next !== 'voice' && voice) {
      stopVoice(true);
    }
  }

  function text(key) {
    var value = Object.prototype.hasOwnProperty.call(strings, key) ? strings[key] : undefined;
    return typeof value === 'string' ? value : '';
  }

  function syncHasText() {
    card.classList.toggle('has-text', field.value.trim() !== '');
  }

  function clearProblem() {
    message.textContent = '';
    setMode('input');
  }

  function showProblem(reason) {
    message.textContent = logic.failureMessage(reason, strings);
    setMode('error');
  }

  function applyUi(ui) {
    if (!ui || typeof ui !== 'object') {
      return;
    }
    strings = ui.strings && typeof ui.strings === 'object' ? ui.strings : {};
    var root = document.documentElement;
    if (typeof ui.theme === 'string' && ui.theme !== '') {
      root.setAttribute('data-theme', ui.theme);
    } else {
      root.removeAttribute('data-theme');
    }
    root.dir = ui.rtl === true ? 'rtl' : 'ltr';
    if (typeof ui.locale === 'string') {
      root.lang = ui.locale;
    }
    var placeholder = text('placeholder');
    field.placeholder = placeholder;
    field.setAttribute('aria-label', placeholder || 'Quillo');
    label.textContent = text('listening');
  }

  // Nothing typed is lost: the words come back into the field with the reason shown below.
  function comeBack(words, reason) {
    field.value = logic.restoreDraft(words, field.value);
    message.textContent = logic.failureMessage(reason, strings);
    setMode('error');
    syncHasText();
  }

  function send() {
    var words = field.value.trim();
    if (words === '' || submitting) {
      return;
    }
    clearProblem();
    submitting = true;
    invoke('bar_submit', { text: words }).then(
      function (kept) {
        submitting = false;
        if (kept === true) {
          field.value = '';
          syncHasText();
        } else {
          comeBack(words, 'full');
        }
      },
      function () {
        submitting = false;
        comeBack(words, 'failed');
      },
    );
  }

  function keepWithinLimit() {
    var limit = Math.max(logic.MAX_NOTE_CHARS, charsBeforeEdit === null ? 0 : charsBeforeEdit);
    charsBeforeEdit = null;
    var fitted = logic.fitText(field.value, field.selectionEnd, limit);
    if (fitted.text !== field.value) {
      field.value = fitted.text;
      field.setSelectionRange(fitted.caret, fitted.caret);
    }
  }

  function focusField(selectAll) {
    field.focus();
    if (selectAll) {
      field.select();
    }
  }

  // --- Voice ---------------------------------------------------------------------------------

  function stopTracks(stream) {
    try {
      stream.getTracks().forEach(function (track) {
        track.stop();
      });
    } catch (error) {
      // A stream without tracks holds nothing to release.
    }
  }

  function resetMeter() {
    waveBars.forEach(function (bar) {
      bar.style.height = '';
    });
  }

  function startMeter(session) {
    try {
      var AudioContextClass = window.AudioContext || window.webkitAudioContext;
      var context = new AudioContextClass();
      session.audio = context;
      var analyser = context.createAnalyser();
      analyser.fftSize = 128;
      context.createMediaStreamSource(session.stream).connect(analyser);
      if (context.state !== 'running') {
        try {
          Promise.resolve(context.resume()).catch(function () {});
        } catch (error) {
          // A context that stays suspended only leaves the meter flat.
        }
      }
      var samples = new Uint8Array(analyser.frequencyBinCount);
      var draw = function () {
        if (voice !== session) {
          return;
        }
        analyser.getByteFrequencyData(samples);
        var heights = logic.meterHeights(samples, WAVE_BARS, METER_MAX_HEIGHT);
        for (var b = 0; b < WAVE_BARS; b++) {
          waveBars[b].style.height = heights[b] + 'px';
        }
        session.frame = requestAnimationFrame(draw);
      };
      draw();
    } catch (error) {
      // No meter; the recording goes on.
    }
  }

  function readBase64(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () {
        var url = typeof reader.result === 'string' ? reader.result : '';
        var comma = url.indexOf(',');
        resolve(comma < 0 ? '' : url.slice(comma + 1));
      };
      reader.onerror = function () {
        reject(reader.error);
      };
      reader.readAsDataURL(blob);
    });
  }

  function handOver(blob) {
    readBase64(blob).then(
      function (base64) {
        invoke('bar_submit_voice', { base64: base64, mime: blob.type })
          .then(
            function (kept) {
              return kept === true;
            },
            function () {
              return false;
            },
          )
          .then(function (kept) {
            if (waitingForHandOver()) {
              setMode('input');
            }
            if (!kept) {
              // A recording cannot go back into the field; say so and bring the bar back.
              message.textContent = logic.failureMessage('full', strings);
              setMode('error');
              tell('bar_show');
            }
          });
      },
      function () {
        // Unreadable: the bar stays in voice mode until the next stop closes it.
      },
    );
  }

  // After a stop with send the bar stays in voice mode until the recording is handed over; a message or
  // a newer recording meanwhile owns the bar, and the hand-over leaves it alone.
  function waitingForHandOver() {
    return mode() === 'voice' && !voice && !card.classList.contains('starting');
  }

  function finish(session) {
    if (session.finished) {
      return;
    }
    session.finished = true;
    stopTracks(session.stream);
    if (session.audio) {
      try {
        Promise.resolve(session.audio.close()).catch(function () {});
      } catch (error) {
        // Already closed.
      }
    }
    var duration = performance.now() - session.startedAt;
    var blob = new Blob(session.chunks, { type: session.recorder.mimeType || 'audio/mp4' });
    if (!session.send) {
      return;
    }
    if (!logic.keepRecording(duration, blob.size)) {
      if (waitingForHandOver()) {
        setMode('input');
        tell('bar_hide');
      }
      return;
    }
    handOver(blob);
  }

  function detach(session, send) {
    voice = null;
    session.send = send;
    clearInterval(session.clock);
    clearTimeout(session.limit);
    if (session.frame !== null) {
      cancelAnimationFrame(session.frame);
    }
  }

  function stopVoice(send) {
    var session = voice;
    if (!session) {
      // The microphone is still starting: only close; the grant then releases it.
      card.classList.remove('starting');
      if (mode() === 'voice') {
        setMode('input');
        tell('bar_hide');
      }
      return;
    }
    detach(session, send);
    if (!send) {
      setMode('input');
      tell('bar_hide');
    }
    if (session.recorder.state === 'inactive') {
      finish(session);
      return;
    }
    try {
      session.recorder.stop();
    } catch (error) {
      finish(session);
    }
  }

  function record(stream) {
    var recorder;
    try {
      recorder = new MediaRecorder(stream);
    } catch (error) {
      stopTracks(stream);
      showProblem('mic_denied');
      return;
    }
    var session = {
      stream: stream,
      recorder: recorder,
      chunks: [],
      startedAt: performance.now(),
      send: false,
      clock: null,
      limit: null,
      frame: null,
      audio: null,
      finished: false,
    };
    recorder.ondataavailable = function (event) {
      if (event.data && event.data.size > 0) {
        session.chunks.push(event.data);
      }
    };
    recorder.onstop = function () {
      // A recorder that stopped on its own (the microphone went away) still sends what it heard.
      if (voice === session) {
        detach(session, true);
      }
      finish(session);
    };
    try {
      recorder.start();
    } catch (error) {
      stopTracks(stream);
      showProblem('mic_denied');
      return;
    }
    voice = session;
    session.clock = setInterval(function () {
      timer.textContent = logic.formatTimer(performance.now() - session.startedAt);
    }, CLOCK_MS);
    session.limit = setTimeout(function () {
      if (voice === session) {
        stopVoice(true);
      }
    }, logic.MAX_RECORDING_MS);
    startMeter(session);
  }

  function startVoice() {
    if (voice || card.classList.contains('starting')) {
      return;
    }
    clearProblem();
    setMode('voice');
    card.classList.add('starting');
    timer.textContent = logic.formatTimer(0);
    resetMeter();
    var request = ++micRequest;
    var asking;
    try {
      asking = navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (error) {
      asking = Promise.reject(error);
    }
    Promise.resolve(asking).then(
      function (stream) {
        if (request !== micRequest) {
          stopTracks(stream);
          return;
        }
        card.classList.remove('starting');
        if (mode() !== 'voice') {
          stopTracks(stream);
          return;
        }
        record(stream);
      },
      function () {
        if (request !== micRequest) {
          return;
        }
        card.classList.remove('starting');
        showProblem('mic_denied');
      },
    );
  }

  // --- Wiring --------------------------------------------------------------------------------

  document.addEventListener('keydown', function (event) {
    if (mode() !== 'voice') {
      return;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      stopVoice(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      stopVoice(false);
    }
  });

  // Nothing said is thrown away: clicking elsewhere ends the recording and sends it.
  window.addEventListener('blur', function () {
    if (voice) {
      stopVoice(true);
    }
  });

  field.addEventListener('beforeinput', function () {
    if (charsBeforeEdit === null) {
      charsBeforeEdit = logic.countChars(field.value);
    }
  });

  // A composition is fitted once it ends; changing the field under an input method would break it.
  field.addEventListener('compositionend', keepWithinLimit);

  field.addEventListener('input', function (event) {
    if (!event.isComposing) {
      keepWithinLimit();
    }
    if (mode() === 'error') {
      clearProblem();
    }
    syncHasText();
  });

  field.addEventListener('keydown', function (event) {
    if (event.isComposing || event.keyCode === 229 || mode() === 'voice') {
      return;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      send();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      if (logic.escapeAction(field.value) === 'clear') {
        field.value = '';
        clearProblem();
        syncHasText();
      } else {
        tell('bar_hide');
      }
    }
  });

  // Clicks on the card keep the caret in the field.
  card.addEventListener('mousedown', function (event) {
    if (event.target === field || mode() === 'voice') {
      return;
    }
    event.preventDefault();
    focusField(false);
  });

  new ResizeObserver(function () {
    tell('bar_resize', { height: Math.ceil(card.getBoundingClientRect().height) });
  }).observe(card);

  listen('ui', function (event) {
    applyUi(event && event.payload);
  });
  listen('shown', function () {
    if (mode() !== 'voice') {
      focusField(true);
    }
  });
  listen('voice_start', function () {
    startVoice();
  });
  listen('voice_toggle', function () {
    if (mode() === 'voice') {
      stopVoice(true);
    } else {
      startVoice();
    }
  });
  listen('problem', function (event) {
    showProblem(payloadObject(event).reason);
  });
  listen('returned', function (event) {
    var payload = payloadObject(event);
    if (typeof payload.text === 'string') {
      comeBack(payload.text, payload.reason);
    }
  });

  window.addEventListener('focus', function () {
    if (mode() !== 'voice') {
      focusField(false);
    }
  });

  invoke('bar_state').then(
    function (answer) {
      if (answer && typeof answer === 'object') {
        applyUi(answer.ui);
      }
    },
    function () {},
  );
  syncHasText();
})();
