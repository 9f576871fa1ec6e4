// Notes left waiting in Quillo's outbox before it starts, as an earlier run would have left them: the
// records in outbox.json and the payload files in outbox-files/. Used by scenarios and by the demo.
//
//   node waiting-notes.mjs --demo DATA_DIR IMAGE_FILE    writes the demo's waiting image and voice notes
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// notes: [{ kind: 'text', text } | { kind: 'voice' | 'image', bytes: Buffer, mime }]. Writes them in order
// into the data directory `appData`; answers the records written.
export function writeWaitingNotes(appData, notes) {
  const files = join(appData, 'outbox-files');
  mkdirSync(files, { recursive: true });
  const createdMs = Date.now() - 60000;
  const records = notes.map((note, index) => {
    const file = note.kind === 'text' ? null : `${createdMs}-${index}.bin`;
    if (file) writeFileSync(join(files, file), note.bytes);
    return {
      id: `d${createdMs}-${index}`,
      kind: note.kind,
      text: note.kind === 'text' ? note.text : '',
      file,
      mime: file ? note.mime : null,
      created_ms: createdMs + index,
      refusals: 0,
      tries: 0,
      held: false,
    };
  });
  writeFileSync(join(appData, 'outbox.json'), JSON.stringify(records));
  return records;
}

// A short tone as 8 kHz, 8-bit mono WAV.
export function toneWav({ hz = 440, seconds = 1.5, rate = 8000 } = {}) {
  const samples = Math.round(rate * seconds);
  const wav = Buffer.alloc(44 + samples);
  wav.write('RIFF', 0, 'ascii');
  wav.writeUInt32LE(36 + samples, 4);
  wav.write('WAVEfmt ', 8, 'ascii');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate, 28); // bytes per second
  wav.writeUInt16LE(1, 32); // block size
  wav.writeUInt16LE(8, 34); // bits per sample
  wav.write('data', 36, 'ascii');
  wav.writeUInt32LE(samples, 40);
  for (let i = 0; i < samples; i++) {
    const fade = Math.min(1, i / 400, (samples - i) / 400);
    wav[44 + i] = Math.round(128 + 90 * fade * Math.sin((2 * Math.PI * hz * i) / rate));
  }
  return wav;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [flag, appData, imageFile] = process.argv.slice(2);
  if (flag !== '--demo' || !appData || !imageFile) {
    process.stderr.write('usage: waiting-notes.mjs --demo DATA_DIR IMAGE_FILE\n');
    process.exit(2);
  }
  writeWaitingNotes(appData, [
    { kind: 'image', bytes: readFileSync(imageFile), mime: 'image/png' },
    { kind: 'voice', bytes: toneWav(), mime: 'audio/wav' },
  ]);
}
