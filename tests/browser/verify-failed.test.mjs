// A failed verify: on the health line once, for the array it ran on even when another array has
// the same name; in that array's dialog with its time and what to do; acknowledged, it is gone
// from both and stays gone in this browser.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, screenshot, until} from './harness.mjs';

const f = fixture({scenario: 'verify-failed.json'});
before(f.before);
after(f.after);

const entries = (page) => page.locator('#health .health-list li').allTextContents();

async function openArray(page, level) {
  const row = page.locator('tr[data-array-id]', {hasText: level});
  await row.getByRole('button', {name: 'Manage array Data'}).click();
  const dialog = page.getByRole('dialog', {name: 'Array Data'});
  await dialog.locator('dl.facts').waitFor();
  return dialog;
}

test('a failed verify belongs to the array it ran on, says what to do and can be acknowledged', async () => {
  const page = await f.chromium.newPage();
  await login(page, f.service);
  // The mirror is seen verifying, then the controller reports the verify failed (tick 25).
  await page.locator('tr[data-array-id]', {hasText: 'RAID1'}).locator('progress').waitFor();
  await until('the failed verify', async () => (await entries(page)).some((t) => t.includes('its verify failed')), 60000);
  const failed = (await entries(page)).filter((t) => t.includes('its verify failed'));
  assert.equal(failed.length, 1, JSON.stringify(failed));
  assert.match(failed[0], /^Domain 0: array Data: its verify failed \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)$/);

  // The entry opens the mirror, whose dialog says when and what to do.
  await page.locator('#health li', {hasText: 'its verify failed'}).getByRole('button').click();
  let dialog = page.getByRole('dialog', {name: 'Array Data'});
  await dialog.locator('dl.facts').waitFor();
  assert.equal(await dialog.locator('dt:text-is("RAID level") + dd').textContent(), 'RAID1');
  const box = dialog.getByRole('group', {name: 'Verify failed'});
  await box.waitFor();
  assert.match(await box.textContent(), /At \d{4}-\d\d-\d\d \d\d:\d\d:\d\d: Array "Data" verify failed\./);
  assert.match(await box.textContent(), /run the verify again/);
  await screenshot(page, 'verify-failed-dialog');
  await page.keyboard.press('Escape');

  // The RAID5 of the same name never ran one.
  dialog = await openArray(page, 'RAID5');
  assert.equal(await dialog.getByRole('group', {name: 'Verify failed'}).count(), 0);
  await page.keyboard.press('Escape');

  // Acknowledged: gone from the dialog and the health line, and after a reload too.
  dialog = await openArray(page, 'RAID1');
  await dialog.getByRole('group', {name: 'Verify failed'}).getByRole('button', {name: 'Acknowledge'}).click();
  await dialog.getByRole('group', {name: 'Verify failed'}).waitFor({state: 'detached'});
  assert.ok(!(await entries(page)).some((t) => t.includes('verify failed')), JSON.stringify(await entries(page)));
  await page.keyboard.press('Escape');
  await page.reload();
  await page.locator('#health .health-line').first().waitFor();
  await page.locator('tr[data-array-id]').first().waitFor();
  await page.waitForTimeout(3000);
  assert.ok(!(await entries(page)).some((t) => t.includes('verify')), JSON.stringify(await entries(page)));
  await screenshot(page, 'verify-failed-acknowledged');
  assert.deepEqual(page.errors, []);
});

test('a failed verify nobody saw run is not pinned on either namesake', async () => {
  // A fresh browser profile: the first page opens after the failure.
  const page = await f.chromium.newPage();
  await page.goto(f.service.url);
  await page.evaluate(() => localStorage.clear());
  await login(page, f.service);
  await until('the failed verify', async () => (await entries(page)).some((t) => t.includes('verify failed')), 30000);
  const list = await entries(page);
  assert.ok(list.includes('Domain 0: 2 arrays are called Data and one of them: its verify failed (' +
    /\((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\)/.exec(list.find((t) => t.includes('verify failed')))[1] +
    '); the event log does not say which'), JSON.stringify(list));
  for (const level of ['RAID1', 'RAID5']) {
    await openArray(page, level);
    assert.equal(await page.getByRole('dialog', {name: 'Array Data'}).getByRole('group', {name: 'Verify failed'}).count(), 0, level);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(page.errors, []);
});
