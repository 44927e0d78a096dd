// A page chosen while the console is still starting is shown once, when the domains are known:
// its lists are filled and its forms drawn once.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture} from './harness.mjs';

const f = fixture();
before(f.before);
after(f.after);

// Holds the console's first GetDomainCount after the login until `release()`.
async function holdDomainCount(page) {
  let release;
  const held = new Promise((r) => { release = r; });
  let first = true;
  await page.route(f.service.url, async (route) => {
    const body = route.request().postData() || '';
    if (route.request().method() === 'POST' && body.includes('"GetDomainCount"') && first) {
      first = false;
      await held;
    }
    return route.continue();
  });
  return () => release();
}

test('pages chosen during the start are shown once the domains are known', async () => {
  const page = await f.chromium.newPage();
  await page.goto(f.service.url);
  // The check for a session at page load asks too: let it through before holding the login's.
  const form = page.locator('#login-form');
  await form.getByLabel('Password').waitFor();
  const release = await holdDomainCount(page);
  await form.getByLabel('Password').fill('');
  await form.getByRole('button', {name: 'Log in'}).click();
  await page.locator('#console').waitFor({state: 'visible'});
  await page.getByRole('link', {name: 'Settings'}).click();
  await page.getByRole('link', {name: 'Firmware'}).click();
  release();
  const controllers = page.locator('#page-firmware option[value="0:0"]');
  await controllers.waitFor({state: 'attached', timeout: 10000});
  await page.getByRole('link', {name: 'Settings'}).click();
  const ctrl = page.locator('section.card', {hasText: 'Controller settings'});
  await ctrl.getByLabel('Rebuild priority (%)').waitFor();
  await page.waitForTimeout(2000);
  assert.equal(await ctrl.getByLabel('Rebuild priority (%)').count(), 1, 'each field once');
  assert.equal(await page.locator('#domain-picker').isVisible(), true, 'the picker of two domains');
  assert.deepEqual(page.errors, []);
});
