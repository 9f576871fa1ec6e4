// Notes of every kind left waiting in the outbox by an earlier run are delivered after the start, oldest
// first, each with its payload read from disk; the web app's page shows them in its notes list.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { withSession, until } from '../harness/session.mjs';
import { isDispatch, isInvoke } from '../harness/webapp-client.mjs';
import { toneWav, writeWaitingNotes } from '../harness/waiting-notes.mjs';

const IMAGE = readFileSync(new URL('../../../ui/bird.png', import.meta.url));
// The bytes are only carried and shown as a player, never decoded by Quillo.
const VOICE = toneWav();

test('waiting text, image and voice notes reach the web app after the start', { timeout: 120000 }, () =>
  withSession({ name: 'waiting notes of every kind', quillo: false }, async (s) => {
    const records = writeWaitingNotes(s.appData, [
      { kind: 'text', text: 'Call the plumber' },
      { kind: 'image', bytes: IMAGE, mime: 'image/png' },
      { kind: 'voice', bytes: VOICE, mime: 'audio/webm;codecs=opus' },
    ]);
    await s.startQuillo();
    await s.waitWebReady();

    const dispatches = await s.web.waitFor(isDispatch(), { count: 3, what: 'three dispatches' });
    assert.deepEqual(
      dispatches.map((d) => [d.name, d.payload]),
      [
        ['capture_text', { id: records[0].id, text: 'Call the plumber' }],
        ['capture_image', { dataUrl: `data:image/png;base64,${IMAGE.toString('base64')}`, id: records[1].id }],
        ['capture_voice', { dataUrl: `data:audio/webm;base64,${VOICE.toString('base64')}`, id: records[2].id }],
      ],
    );
    await s.web.waitFor(isInvoke('capture_result', true), { count: 3, what: 'three notes taken' });
    await until(() => s.readData('outbox.json') === '[]', { what: 'outbox.json emptied' });
    assert.deepEqual(readdirSync(join(s.appData, 'outbox-files')), [], 'the payload files are deleted');

    const shown = await until(async () => {
      const cards = await s.web.eval(`
        return [...document.querySelectorAll('#notes-list .note')].map((card) => ({
          id: card.dataset.id,
          status: card.querySelector('.note-status').textContent,
          text: card.querySelector('.note-text')?.textContent ?? null,
          imageWidth: card.querySelector('img')?.naturalWidth ?? null,
          player: Boolean(card.querySelector('audio[controls]')),
        }));`);
      return cards.length === 3 && cards.every((c) => c.status === 'taken') && cards.find((c) => c.imageWidth) ? cards : null;
    }, { what: 'the three notes shown as taken' });
    await s.screenshot('notes list');
    // Newest first.
    assert.deepEqual(shown, [
      { id: records[2].id, status: 'taken', text: null, imageWidth: null, player: true },
      { id: records[1].id, status: 'taken', text: null, imageWidth: 128, player: false },
      { id: records[0].id, status: 'taken', text: 'Call the plumber', imageWidth: null, player: false },
    ]);
  }));
