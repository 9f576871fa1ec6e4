// The capture bar's pure rules: no state, no document. Loaded by the page as the global BarLogic
// and by module loaders (the tests) as the module's exports.
var BarLogic = (function () {
  'use strict';

  // The outbox keeps a note's first 5000 code points; the field holds no more, so nothing is cut unseen.
  var MAX_NOTE_CHARS = 5000;
  var MAX_RECORDING_MS = 60000;
  var MIN_RECORDING_MS = 700;

  function trimmed(text) {
    return typeof text === 'string' ? text.trim() : '';
  }

  function failureMessage(reason, strings) {
    var texts = strings && typeof strings === 'object' ? strings : {};
    var key =
      reason === 'full' || reason === 'mic_denied' || reason === 'screen_permission' ? reason : 'failed';
    var text = Object.prototype.hasOwnProperty.call(texts, key) ? texts[key] : undefined;
    return typeof text === 'string' ? text : '';
  }

  // Blanks count as text: a field of spaces is cleared first, not closed.
  function escapeAction(text) {
    return typeof text === 'string' && text.length > 0 ? 'clear' : 'close';
  }

  // The words that came back go in front of whatever was typed since.
  function restoreDraft(failedText, currentText) {
    var failed = trimmed(failedText);
    var current = trimmed(currentText);
    if (failed === '') {
      return current;
    }
    if (current === '' || current === failed) {
      return failed;
    }
    return failed + ' ' + current;
  }

  function countChars(text) {
    return Array.from(text).length;
  }

  function isPairStart(code) {
    return code >= 0xd800 && code <= 0xdbff;
  }

  function isPairEnd(code) {
    return code >= 0xdc00 && code <= 0xdfff;
  }

  // At most `limit` code points. An edit leaves its text just before the caret, so the excess goes
  // from there; the caret (a UTF-16 offset, as the field counts) stays after what is kept.
  function fitText(text, caret, limit) {
    var at = Number.isInteger(caret) ? Math.min(Math.max(caret, 0), text.length) : text.length;
    var splitsPair =
      at > 0 && at < text.length && isPairStart(text.charCodeAt(at - 1)) && isPairEnd(text.charCodeAt(at));
    if (splitsPair) {
      at++;
    }
    var before = Array.from(text.slice(0, at));
    var after = Array.from(text.slice(at));
    var excess = before.length + after.length - limit;
    if (excess <= 0) {
      return { text: text, caret: at };
    }
    var fromBefore = Math.min(excess, before.length);
    var kept = before.slice(0, before.length - fromBefore).join('');
    var rest = after.slice(0, after.length - (excess - fromBefore)).join('');
    return { text: kept + rest, caret: kept.length };
  }

  function keepRecording(durationMs, bytes) {
    return durationMs >= MIN_RECORDING_MS && bytes > 0;
  }

  function formatTimer(ms) {
    var total = Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0;
    var seconds = total % 60;
    return Math.floor(total / 60) + ':' + (seconds < 10 ? '0' : '') + seconds;
  }

  function meterHeights(samples, bars, maxHeight) {
    var count = samples ? samples.length : 0;
    var step = Math.max(1, Math.floor(count / bars));
    var heights = [];
    for (var i = 0; i < bars; i++) {
      var end = Math.min(count, (i + 1) * step);
      var peak = 0;
      for (var j = i * step; j < end; j++) {
        if (samples[j] > peak) {
          peak = samples[j];
        }
      }
      // Math.round rounds halves up; the product first keeps exact halves exact.
      heights.push(Math.round(4 + (peak * (maxHeight - 4)) / 255));
    }
    return heights;
  }

  return Object.freeze({
    failureMessage: failureMessage,
    escapeAction: escapeAction,
    restoreDraft: restoreDraft,
    MAX_NOTE_CHARS: MAX_NOTE_CHARS,
    countChars: countChars,
    fitText: fitText,
    MAX_RECORDING_MS: MAX_RECORDING_MS,
    MIN_RECORDING_MS: MIN_RECORDING_MS,
    keepRecording: keepRecording,
    formatTimer: formatTimer,
    meterHeights: meterHeights,
  });
})();

if (typeof module === 'object' && module && module.exports) {
  module.exports = BarLogic;
}
