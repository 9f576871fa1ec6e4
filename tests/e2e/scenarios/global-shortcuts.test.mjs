// The global shortcuts: Ctrl+Alt+Space opens the bar with the keyboard and closes it again, the web app hears
// of each press; suspended, they are free for other programs; a shortcut another program holds is answered
// "taken"; a chosen shortcut survives a restart.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { SETTINGS, withSession } from '../harness/session.mjs';
import { isDispatch } from '../harness/webapp-client.mjs';

async function toggleBar(s, keys, viewable) {
  await s.xdotool('key', keys);
  return s.waitWindow('bar', (w) => w.viewable === viewable, { what: `the bar ${viewable ? 'shown' : 'hidden'} by ${keys}` });
}

// "held", or "taken" when the server refused the grab because another client holds the key.
function holdKeyOutcome(proc) {
  return proc.waitForLine((line) => ['held', 'taken'].includes(line) && line, { what: 'whether its grab was held' });
}

test('global shortcuts toggle the bar, refuse a held shortcut and persist', { timeout: 150000 }, () =>
  withSession({ name: 'global shortcuts' }, async (s) => {
    await s.waitWebReady();
    const bar = await toggleBar(s, 'ctrl+alt+space', true);
    await s.barHoldsKeyboard(bar);
    const [used] = await s.web.waitFor(isDispatch('hotkey_used'), { count: 1, what: 'hotkey_used' });
    assert.deepEqual(used.payload, { action: 'text' });
    await s.screenshot('bar from the shortcut');
    await toggleBar(s, 'ctrl+alt+space', false);
    await s.web.waitFor(isDispatch('hotkey_used'), { count: 2, what: 'the second hotkey_used' });

    // Suspended, the shortcuts are free for another program by the time the answer comes.
    assert.equal((await s.web.invoke('suspend_shortcuts', { suspended: true })).value, null);
    const other = s.spawn('hold-space', join(SETTINGS.tools, 'hold-key'), ['space', 'control,alt']);
    assert.equal(await holdKeyOutcome(other), 'held');
    await other.stop();
    assert.equal((await s.web.invoke('suspend_shortcuts', { suspended: false })).value, null);
    assert.equal((await s.web.invoke('get_shortcuts')).value[0].registered, true);

    // Another X client holds Ctrl+Alt+J.
    const holder = s.spawn('hold-key', join(SETTINGS.tools, 'hold-key'), ['j', 'control,alt']);
    assert.equal(await holdKeyOutcome(holder), 'held');
    const taken = await s.web.invoke('set_shortcut', { action: 'voice', accelerator: 'Control+Alt+KeyJ' });
    assert.deepEqual(taken.value, { ok: false, reason: 'taken' });
    await holder.stop();
    assert.equal(s.readData('shortcuts.json'), null);
    const listed = (await s.web.invoke('get_shortcuts')).value;
    assert.deepEqual(listed[1], { accelerator: 'Control+Alt+KeyV', action: 'voice', default: 'Control+Alt+KeyV', registered: true });

    const chosen = await s.web.invoke('set_shortcut', { action: 'text', accelerator: 'ctrl + alt + k' });
    assert.deepEqual(chosen.value, { ok: true });
    assert.equal(s.readData('shortcuts.json'), '{"text":"ctrl + alt + k"}');
    await toggleBar(s, 'ctrl+alt+k', true);
    await toggleBar(s, 'ctrl+alt+k', false);

    await s.trayClick('Quit Quillo');
    assert.deepEqual(await s.quillo.waitForExit(15000), { code: 0, signal: null });
    const lastSeq = (await s.web.records()).at(-1).seq;
    await s.startQuillo();
    await s.waitWebReady({ afterSeq: lastSeq });
    const after = (await s.web.invoke('get_shortcuts')).value;
    assert.deepEqual(after[0], { accelerator: 'ctrl + alt + k', action: 'text', default: 'Control+Alt+Space', registered: true });
    await toggleBar(s, 'ctrl+alt+k', true);
  }));
