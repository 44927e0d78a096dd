// The forms check what the controller would cut or refuse before anything is sent: names (bytes,
// empty, taken), a capacity above the maximum, mail settings that cannot work, an unchanged
// password. The dialogs tell failed members, mirror pairs, SMART values and battery state as
// they are.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, screenshot, apiSession, until, watchCalls, openArray} from './harness.mjs';

const f = fixture({scenario: 'confirm.json'});
before(f.before);
after(f.after);

async function arrayNames(api) {
  const names = [];
  for (const id of await api('GetLDList', {domain: 0})) {
    const vd = await api('GetVDInfo', {domain: 0, id});
    if (vd.type === 1) names.push(vd.array.aname);
  }
  return names.sort();
}

test('create and rename refuse an empty name, a taken one and one over 15 bytes', async () => {
  const api = await apiSession(f.service.port);
  const before = await arrayNames(api);
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);
  await page.locator('tr[data-array-id]').first().waitFor();
  await page.getByRole('button', {name: 'Create array'}).click();
  const dialog = page.getByRole('dialog', {name: 'Create array'});
  await dialog.getByLabel('RAID level').selectOption('RAID0');
  await dialog.locator('fieldset.members label', {hasText: 'FREE-1T'}).click();
  const create = dialog.getByRole('button', {name: 'Create array'});
  const line = dialog.locator('.message.error');
  const cases = [
    ['', 'Not created: give the array a name'],
    ['Ledger', 'Not created: another array of this domain is already called Ledger; choose another name'],
    ['ÄÖÜäöüÄÖÜäöüÄÖÜ', 'Not created: the name takes 30 bytes and the controller keeps at most 15 (letters such as "Ä" take two); shorten it'],
  ];
  for (const [name, expected] of cases) {
    await dialog.getByLabel('Name').fill(name);
    await create.click();
    await until('the refusal of "' + name + '"', async () => (await line.textContent()) === expected);
    assert.equal(await dialog.getByLabel('Name').evaluate((el) => el === document.activeElement), true);
    assert.equal(await dialog.getByLabel('Name').getAttribute('aria-invalid'), 'true');
  }
  // The whole name stays in the field, and the hint counts bytes.
  assert.equal(await dialog.getByLabel('Name').inputValue(), 'ÄÖÜäöüÄÖÜäöüÄÖÜ');
  await dialog.getByText('At most 15 bytes: 30 used, 15 too many.').waitFor();
  await screenshot(page, 'forms-name-too-long');
  await dialog.getByRole('button', {name: 'Cancel'}).click();

  await openArray(page, 'Pair');
  // The title follows the name, so the dialog is found by being open.
  const pair = page.locator('dialog[open]');
  const rename = pair.getByLabel('New name');
  await until('the name field', async () => (await rename.inputValue()) === 'Pair');
  const renameLine = pair.locator('.subcard', {hasText: 'New name'}).locator('.message');
  for (const [name, expected] of [['Mirror', 'Not renamed: another array of this domain is already called Mirror; choose another name'],
                                  ['ÄÖÜäöüÄÖ', 'Not renamed: the name takes 16 bytes and the controller keeps at most 15 (letters such as "Ä" take two); shorten it']]) {
    await rename.fill(name);
    await rename.press('Enter');
    await until('the refusal of "' + name + '"', async () => (await renameLine.textContent()) === expected);
  }
  assert.ok(!calls.includes('CreateArray') && !calls.includes('SetArrayName'), 'nothing was sent: ' + calls.join(' '));
  assert.deepEqual(await arrayNames(api), before);

  // Seven two-byte letters fit, and come back whole.
  await rename.fill('ÄÖÜäöüß');
  await rename.press('Enter');
  await until('the rename', async () => (await renameLine.textContent()) === 'The array is now called ÄÖÜäöüß.');
  assert.ok((await arrayNames(api)).includes('ÄÖÜäöüß'));
  assert.deepEqual(page.errors, []);
});

test('a name typed while the array is still being read stays in the field', async () => {
  const page = await f.chromium.newPage();
  await login(page, f.service);
  await page.locator('tr[data-array-id]').first().waitFor();
  // The array's record comes late, as from a busy controller.
  let slow = true;
  const held = new Set();
  const hold = async (route) => {
    const body = route.request().method() === 'POST' ? route.request().postData() || '' : '';
    if (slow && body.includes('"GetVDInfo"')) await new Promise((r) => setTimeout(r, 1500));
    await route.continue();
  };
  await page.route('**/*', (route) => {
    const p = hold(route);
    held.add(p);
    return p.finally(() => held.delete(p));
  });
  await page.getByRole('button', {name: 'Manage array Ledger', exact: true}).click();
  const dialog = page.locator('dialog[open]');
  await dialog.getByLabel('New name').fill('Books');
  await dialog.getByLabel('Cache policy', {exact: true}).waitFor();
  assert.equal(await dialog.getByLabel('New name').inputValue(), 'Books');
  slow = false;
  await Promise.all([...held]);
  await page.unroute('**/*');
  await page.close();
  assert.deepEqual(page.errors, []);
});

test('a capacity above the maximum is refused with the maximum, and nothing is sent', async () => {
  const api = await apiSession(f.service.port);
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);
  await page.locator('tr[data-array-id]').first().waitFor();
  await page.getByRole('button', {name: 'Create array'}).click();
  const dialog = page.getByRole('dialog', {name: 'Create array'});
  await dialog.getByLabel('Name').fill('OverMax');
  await dialog.getByLabel('RAID level').selectOption('RAID0');
  const box = dialog.locator('fieldset.members label', {hasText: 'FREE-1T'});
  await box.click();
  const disk = await api('GetVDInfo', {domain: 0, id: 270});
  await dialog.getByText('Largest capacity:').waitFor();
  const most = await until('the maximum', async () => {
    const m = /Largest capacity: ([\d.]+) GB/.exec(await dialog.locator('.hint[aria-live]').textContent());
    return m ? m[1] : null;
  });
  assert.ok(Number(most) * 1e9 <= disk.capacity * 512 + 1e7, 'the maximum is about the disk');
  await dialog.getByLabel('Capacity in GB').fill('5000');
  await dialog.getByRole('button', {name: 'Create array'}).click();
  const line = dialog.locator('.message.error');
  await line.waitFor();
  assert.equal(await line.textContent(), 'Not created: these disks give at most ' + most +
               ' GB at this level; ask for that or less, or leave the capacity empty for the largest');
  assert.equal(await dialog.getByLabel('Capacity in GB').getAttribute('aria-invalid'), 'true');
  assert.ok(!calls.includes('CreateArray'), 'nothing was sent: ' + calls.join(' '));
  await screenshot(page, 'forms-capacity-above-maximum');

  // The maximum as shown, typed back, is taken as the maximum.
  await dialog.getByLabel('Capacity in GB').fill(most);
  await dialog.getByRole('button', {name: 'Create array'}).click();
  await dialog.waitFor({state: 'detached'});
  await page.locator('.notices', {hasText: 'Array OverMax was created.'}).waitFor();
  assert.equal(calls.filter((m) => m === 'CreateArray').length, 1);
  assert.deepEqual(page.errors, []);
});

test('a critical array marks its lost member, a RAID10 shows its mirror pairs', async () => {
  const page = await f.chromium.newPage();
  await login(page, f.service);
  const row = page.locator('tr[data-array-id="303"]');
  await until('Split to be critical', async () => (await row.locator('.badge').first().textContent()) === 'Critical', 30000);
  const split = await openArray(page, 'Split');
  const lost = split.locator('li.member-lost');
  await lost.waitFor();
  assert.equal(await lost.count(), 1, 'one member is marked');
  assert.equal(await lost.textContent(), 'Failed [1/11] HD7200 2T0EZN0 SPLIT-B');
  assert.ok((await split.locator('dd ul li', {hasText: 'SPLIT-A'}).getAttribute('class')) === null, 'the healthy one is not');
  await screenshot(page, 'forms-critical-members');
  await split.getByRole('button', {name: 'Close'}).click();

  // A member slot with no disk at all.
  const half = await openArray(page, 'Half');
  await half.locator('li.member-lost').waitFor();
  assert.deepEqual(await half.locator('dd ul li').allTextContents(), ['[1/20] HD7200 2T0EZN0 HALF-A', 'Missing member 2: no disk there']);
  await half.getByRole('button', {name: 'Close'}).click();

  const stripe = await openArray(page, 'Stripe');
  const groups = stripe.locator('dd > ul > li');
  await until('the mirror pairs', async () => (await groups.count()) === 2);
  assert.match(await groups.nth(0).textContent(), /^Mirror pair 1:.*STRIPE-A.*STRIPE-B$/);
  assert.match(await groups.nth(1).textContent(), /^Mirror pair 2:.*STRIPE-C.*STRIPE-D$/);
  assert.deepEqual(page.errors, []);
});

test('SMART raw values read as numbers and temperatures as degrees', async () => {
  const api = await apiSession(f.service.port);
  const info = await api('GetSmartInfo', {domain: 0, id: 256});
  const page = await f.chromium.newPage();
  await login(page, f.service);
  await page.getByRole('button', {name: 'Manage disk 1/1', exact: true}).click();
  const dialog = page.locator('dialog[open]', {hasText: 'Disk 1/1'});
  await dialog.getByRole('button', {name: 'Show SMART attributes'}).click();
  await dialog.locator('tr[data-attr]').first().waitFor();
  let temperatures = 0;
  for (const a of info.attrs) {
    // The six bytes the service sends, read here as one little-endian number.
    const bytes = a.raw.split(' ').map((b) => parseInt(b, 16));
    const value = bytes.reduceRight((n, b) => n * 256 + b, 0);
    const cell = await dialog.locator('tr[data-attr="' + a.id + '"] td').nth(4).textContent();
    if (/Temperature/.test(a.name)) {
      temperatures++;
      assert.equal(cell, bytes[0] + ' °C', a.name);
    } else {
      assert.equal(cell, value.toLocaleString('en-US'), a.name);
    }
  }
  assert.ok(temperatures > 0, 'the disk reports a temperature');
  await dialog.locator('tr[data-attr]').last().scrollIntoViewIfNeeded();
  await screenshot(page, 'forms-smart-values');
  assert.deepEqual(page.errors, []);
});

test('mail settings that cannot work are refused before saving; no recipient is pointed out', async () => {
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);
  await page.getByRole('link', {name: 'Settings'}).click();
  const card = page.locator('section.card', {hasText: 'Mail notification'});
  const line = card.locator('form > .message');
  await card.getByRole('button', {name: 'Add recipient'}).click();
  const row = card.locator('tr.recipient').last();
  const cases = [
    [{server: '', sender: 'raid@example.test', to: 'ops@example.test'}, 'give the mail server\'s name', 'SMTP server'],
    [{server: 'mail host', sender: 'raid@example.test', to: 'ops@example.test'}, '"mail host" is not a server name (letters, digits, dots and dashes)', 'SMTP server'],
    [{server: 'mail.example.test', sender: 'not-an-address', to: 'ops@example.test'}, '"not-an-address" is not a mail address (name@example.com)', 'Sender address'],
    [{server: 'mail.example.test', sender: 'raid@example.test', to: 'bad'}, '"bad" is not a mail address (name@example.com)', null],
    [{server: 'mail.example.test', sender: 'raid@example.test', to: 'ops@example.test', port: '70000'}, 'The port must be a whole number from 0 to 65535.', 'Port'],
  ];
  for (const [v, expected, label] of cases) {
    await card.getByLabel('SMTP server').fill(v.server);
    await card.getByLabel('Port').fill(v.port || '25');
    await card.getByLabel('Sender address').fill(v.sender);
    await row.getByLabel('Recipient address').fill(v.to);
    await card.getByRole('button', {name: 'Save mail settings'}).click();
    await until('the refusal: ' + expected, async () => (await line.textContent()) === 'Mail settings not saved: ' + expected);
    const focused = label ? card.getByLabel(label) : row.getByLabel('Recipient address');
    assert.equal(await focused.evaluate((el) => el === document.activeElement), true, 'the field at fault has the focus');
  }
  await screenshot(page, 'forms-mail-refused');
  assert.ok(!calls.includes('SetConfig'), 'nothing was sent: ' + calls.join(' '));

  // Saved, but with its one recipient switched off: said.
  await card.getByLabel('Port').fill('25');
  await row.getByLabel('Recipient address').fill('ops@example.test');
  await row.getByLabel('Enabled').uncheck();
  await card.getByRole('button', {name: 'Save mail settings'}).click();
  await until('the warning', async () => (await line.textContent()) ===
    'Mail settings saved. No recipient is enabled with events to mail: no alert mail goes out.');
  assert.equal(await line.getAttribute('class'), 'message warn');
  assert.equal(f.service.configFile().email_notification.Sender, 'raid@example.test');
  assert.deepEqual(page.errors, []);
});

test('a faulted battery offers no test; cancelling write-back puts the policy back; an empty password stays unchanged', async () => {
  const page = await f.chromium.newPage();
  const calls = watchCalls(page);
  await login(page, f.service);
  await page.getByLabel('Domain').selectOption('1');
  const card = page.locator('article[data-controller="0"]', {hasText: 'AM3808B0007002'});
  await card.locator('.battery .badge', {hasText: 'Faulted'}).waitFor();
  assert.equal(await card.getByRole('button', {name: 'Start discharge test'}).count(), 0);
  assert.equal(await card.getByRole('button', {name: 'Disable battery unit'}).count(), 0);
  await card.getByText('The battery unit has faulted: it protects no cache and cannot be tested. Have it replaced.').waitFor();
  await screenshot(page, 'forms-battery-faulted');

  const cache = await openArray(page, 'Cache');
  const policy = cache.getByLabel('Cache policy');
  await until('the policy select', async () => (await policy.inputValue()) === '2');
  await policy.selectOption({label: 'Forced write-back'});
  await cache.getByRole('button', {name: 'Apply cache policy'}).click();
  const ask = page.getByRole('dialog', {name: 'Use forced write-back without protection?'});
  await ask.getByRole('button', {name: 'Cancel'}).click();
  await ask.waitFor({state: 'detached'});
  assert.equal(await policy.inputValue(), '2', 'the select shows the policy in force again');
  assert.ok(!calls.includes('SetCachePolicy'));
  await cache.getByRole('button', {name: 'Close'}).click();

  await page.getByRole('button', {name: 'Change password'}).click();
  const dialog = page.getByRole('dialog', {name: 'Change password'});
  await dialog.getByRole('button', {name: 'Change password'}).click();
  await dialog.getByText('Password not changed: the password is empty now; type the new password twice').waitFor();
  assert.ok(!calls.includes('SetPassword'), 'nothing was sent');
  assert.deepEqual(page.errors, []);
});
