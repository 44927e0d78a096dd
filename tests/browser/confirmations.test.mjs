// Actions that can lose data or protection ask first and name the risk; Cancel sends nothing.
// Each test watches the page's requests for the call the action would have made.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, screenshot, apiSession, until, watchCalls, openArray} from './harness.mjs';

const f = fixture({scenario: 'confirm.json', configJson: {password: '', settings: {RestrictLocal: 1}}});
before(f.before);
after(f.after);

async function openDisk(page, location) {
  await page.getByRole('button', {name: 'Manage disk ' + location, exact: true}).click();
  const dialog = page.locator('dialog[open]', {hasText: 'Disk ' + location});
  await dialog.getByRole('button', {name: 'Locate on'}).waitFor();
  return dialog;
}

// Answers the open question with `answer` and waits for it to go; returns its text.
async function answer(page, title, choice) {
  const ask = page.getByRole('dialog', {name: title});
  await ask.waitFor();
  const text = await ask.textContent();
  await ask.getByRole('button', {name: choice, exact: true}).click();
  await ask.waitFor({state: 'detached'});
  return text;
}

test('a disk that fails SMART, or whose SMART is off, becomes a spare only when the risk is accepted', async () => {
  const api = await apiSession(f.service.port);
  // Split loses a disk at the scenario's second tick and rebuilds onto any spare there is then;
  // a spare made before that tick would be taken by it.
  await until('Split to lose its disk', async () => ((await api('GetVDInfo', {domain: 0, id: 303})).array.flags & 0x8) !== 0);
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);

  const worn = await openDisk(page, '1/4');
  // Read as the dialog opens: the header says so before anyone opens the SMART attributes.
  await worn.locator('h2 .badge.bad', {hasText: 'SMART threshold exceeded'}).waitFor();
  assert.equal(await worn.locator('dd .badge', {hasText: 'Online'}).count(), 1);
  assert.match(await worn.locator('dd .badge', {hasText: 'Online'}).getAttribute('class'), /bad/, 'not a green Online');
  await worn.getByRole('button', {name: 'Assign as spare'}).click();
  const ask = page.getByRole('dialog', {name: 'Make disk 1/4 a spare?'});
  await ask.waitFor();
  const said = await ask.textContent();
  assert.match(said, /Disk 1\/4: SMART threshold exceeded; the disk may fail soon/);
  assert.match(said, /rebuilds onto it without asking/);
  await screenshot(page, 'confirm-spare-failing');
  await answer(page, 'Make disk 1/4 a spare?', 'Cancel');
  await worn.getByRole('button', {name: 'Assign as spare'}).waitFor();
  assert.ok(!calls.includes('AssignSpareDisk'), 'nothing was sent: ' + calls.join(' '));
  await worn.getByRole('button', {name: 'Close'}).click();

  const unknown = await openDisk(page, '1/5');
  await unknown.getByRole('button', {name: 'Assign as spare'}).click();
  assert.match(await answer(page, 'Make disk 1/5 a spare?', 'Assign as spare'), /SMART is off on disk 1\/5/);
  await until('the spare notice', async () => (await unknown.textContent()).includes('Disk 1/5 is now a spare'));
  const disk = (await api('GetVDInfo', {domain: 0, id: 260})).disk;
  assert.ok((disk.flags >>> 0) & 0x80000000, 'accepted, the disk is a spare');
  assert.equal(calls.filter((m) => m === 'AssignSpareDisk').length, 1);
  assert.deepEqual(page.errors, []);
});

test('stopping a rebuild or a transform asks, and Cancel leaves the task running', async () => {
  const api = await apiSession(f.service.port);
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);

  const mirror = await openArray(page, 'Mirror');
  await mirror.getByRole('button', {name: 'Stop rebuild'}).click();
  const said = await answer(page, 'Stop rebuild of array Mirror?', 'Cancel');
  assert.match(said, /Array Mirror stays critical: it runs without the redundancy it should have/);
  assert.ok(!calls.includes('ArrayTaskCtl'), 'nothing was sent: ' + calls.join(' '));
  assert.ok(((await api('GetVDInfo', {domain: 0, id: 301})).array.flags & 0x4) !== 0, 'still rebuilding');
  await mirror.getByRole('button', {name: 'Close'}).click();

  const moving = await openArray(page, 'Moving');
  await moving.getByRole('button', {name: 'Stop transform'}).click();
  const ask = page.getByRole('dialog', {name: 'Stop transform of array Moving?'});
  await ask.waitFor();
  assert.match(await ask.textContent(), /left with its transform pending/);
  await screenshot(page, 'confirm-stop-transform');
  await answer(page, 'Stop transform of array Moving?', 'Cancel');
  assert.ok(!calls.includes('ArrayTaskCtl'), 'nothing was sent: ' + calls.join(' '));
  assert.ok(((await api('GetVDInfo', {domain: 0, id: 304})).array.flags & 0x400) !== 0, 'still transforming');
  await moving.getByRole('button', {name: 'Close'}).click();

  // Accepted, the rebuild stops.
  const again = await openArray(page, 'Mirror');
  await again.getByRole('button', {name: 'Stop rebuild'}).click();
  await answer(page, 'Stop rebuild of array Mirror?', 'Stop rebuild');
  await again.getByText('Rebuild of array Mirror stopped.').waitFor();
  assert.equal((await api('GetVDInfo', {domain: 0, id: 301})).array.flags & 0x4, 0);
  assert.deepEqual(page.errors, []);
});

test('a transform that changes nothing stays shut, and one that lowers redundancy asks', async () => {
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);
  const pair = await openArray(page, 'Pair');
  await pair.getByRole('button', {name: 'Expand or migrate'}).click();
  const dialog = page.getByRole('dialog', {name: 'Expand or migrate array Pair'});
  const start = dialog.getByRole('button', {name: 'Start transform'});
  await dialog.getByText(/^Nothing would change: choose another level or block size, or add disks\./).waitFor();
  assert.equal(await start.isDisabled(), true, 'same level, members and block size');
  await screenshot(page, 'confirm-transform-unchanged');

  await dialog.getByLabel('RAID level').selectOption('RAID0');
  await dialog.getByText('Largest capacity:').waitFor();
  assert.equal(await start.isDisabled(), false);
  await start.click();
  const ask = page.getByRole('dialog', {name: 'Lower the redundancy of array Pair?'});
  await ask.waitFor();
  const said = await ask.textContent();
  assert.match(said, /RAID1 array Pair survives 1 failed disk; as RAID0 it survives no failed disk\./);
  assert.match(said, /one failed disk loses all data of the array/);
  await screenshot(page, 'confirm-transform-redundancy');
  await answer(page, 'Lower the redundancy of array Pair?', 'Cancel');
  assert.ok(!calls.includes('CreateArray') && !calls.includes('ArrayTaskCtl'), 'nothing was sent: ' + calls.join(' '));
  assert.equal(await dialog.isVisible(), true, 'the form stays for another choice');
  assert.deepEqual(page.errors, []);
});

test('a discharge test under write-back arrays, and HBA mode over arrays, are asked about', async () => {
  const api = await apiSession(f.service.port);
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);
  const card = page.locator('article[data-controller="0"]');
  await card.getByRole('button', {name: 'Start discharge test'}).click();
  const said = await answer(page, 'Start a discharge test now?', 'Cancel');
  assert.match(said, /Array Ledger uses the write-back cache\. While the battery unit is being tested it cannot keep that cache/);
  assert.ok(!calls.includes('SetBBUStatus'), 'nothing was sent');
  assert.equal((await api('GetBBUInfo', {domain: 0, id: 0})).bbu_status & 0x4, 0, 'no test running');

  await card.getByRole('button', {name: 'Disable battery unit'}).click();
  const disable = page.getByRole('dialog', {name: 'Disable the battery unit?'});
  await disable.waitFor();
  assert.match(await disable.textContent(), /cannot be undone from the console, nor through the service's API/);
  await screenshot(page, 'confirm-battery-disable');
  await answer(page, 'Disable the battery unit?', 'Cancel');
  assert.ok(!calls.includes('SetBBUStatus'), 'nothing was sent');

  await page.getByRole('link', {name: 'Settings'}).click();
  const settings = page.locator('section.card', {hasText: 'Controller settings'});
  await settings.getByLabel('HBA mode').check();
  await settings.getByRole('button', {name: 'Save controller settings'}).click();
  const ask = page.getByRole('dialog', {name: 'Switch domain 0 to HBA mode?'});
  await ask.waitFor();
  assert.match(await ask.textContent(), /Arrays Ledger, Mirror, Pair, Split, Moving, Stripe, Half are on this controller/);
  await screenshot(page, 'confirm-hba-mode');
  await answer(page, 'Switch domain 0 to HBA mode?', 'Cancel');
  assert.ok(!calls.includes('SetDomainConfig'), 'nothing was sent');
  assert.equal((await api('GetDomainConfig', {domain: 0})).HBAMode, 0);
  assert.deepEqual(page.errors, []);
});

test('opening the service to the network with an empty password asks and offers to set one', async () => {
  // In a narrow window, where the question's three buttons must still fit.
  const page = await f.chromium.newPage({width: 420, height: 800});
  const calls = watchCalls(page);
  await login(page, f.service);
  await page.getByRole('link', {name: 'Settings'}).click();
  const card = page.locator('section.card', {hasText: 'Web console port'});
  const local = card.getByLabel('Accept connections from this computer only');
  await until('the stored setting', async () => await local.isChecked());
  await local.uncheck();
  await card.getByRole('button', {name: 'Save server settings'}).click();
  const title = 'Accept connections from other computers?';
  const ask = page.getByRole('dialog', {name: title});
  await ask.waitFor();
  assert.match(await ask.textContent(), /The administrator password is empty: once the service starts again, anyone on the network can log in as admin and take control/);
  // Every button inside the question, and the question inside the window.
  assert.ok(await ask.evaluate((el) => {
    const box = el.getBoundingClientRect();
    return box.left >= 0 && box.right <= innerWidth && [...el.querySelectorAll('button')].every((b) => {
      const r = b.getBoundingClientRect();
      return r.left >= box.left && r.right <= box.right;
    });
  }), 'the question and its buttons fit the window');
  await screenshot(page, 'confirm-restrict-local');
  await answer(page, title, 'Cancel');
  assert.ok(!calls.includes('SetConfig'), 'nothing was sent');
  assert.equal(f.service.configFile().settings.RestrictLocal, 1);

  await card.getByRole('button', {name: 'Save server settings'}).click();
  await answer(page, title, 'Set a password first');
  const dialog = page.getByRole('dialog', {name: 'Change password'});
  await dialog.waitFor();
  assert.ok(!calls.includes('SetConfig'), 'nothing was sent');
  assert.equal(await card.locator('.message.error').textContent(),
               'Server settings not saved yet: set the password, then save the server settings again');

  // With a password set, the same change saves without a question.
  await dialog.getByLabel('New password', {exact: true}).fill('Vault-Key-7');
  await dialog.getByLabel('New password again').fill('Vault-Key-7');
  await dialog.getByRole('button', {name: 'Change password'}).click();
  await dialog.getByText('The password has been changed.').waitFor();
  await dialog.getByRole('button', {name: 'Close'}).click();
  await card.getByRole('button', {name: 'Save server settings'}).click();
  await card.getByText('Server settings saved.').waitFor();
  assert.equal(await page.getByRole('dialog', {name: title}).count(), 0);
  assert.equal(f.service.configFile().settings.RestrictLocal, 0);
  assert.deepEqual(page.errors, []);
});
