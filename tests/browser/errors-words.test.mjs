// A controller that answers with the service's bare "internal server error" is reported in the
// user's words on the health line and the overview, never as the service's code text.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, screenshot, until} from './harness.mjs';

const f = fixture();
before(f.before);
after(f.after);

test('a domain the controller does not answer for is named in plain words', async () => {
  const page = await f.chromium.newPage();
  // Domain 1's disk list fails as a controller that does not answer makes it fail.
  await page.route(f.service.url, async (route) => {
    const body = route.request().postData() || '';
    if (route.request().method() === 'POST' && body.includes('"GetPDList"') && body.includes('"domain":1')) {
      return route.fulfill({status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify({
        jsonrpc: '2.0', id: JSON.parse(body).id, error: {code: -32603, message: 'internal server error'}})});
    }
    return route.continue();
  });
  await login(page, f.service);
  const entry = page.locator('#health li', {hasText: 'Domain 1:'}).first();
  await until('domain 1 on the health line', async () => (await entry.count()) > 0, 30000);
  assert.equal(await entry.textContent(), 'Domain 1: could not be read: the controller did not answer');
  await page.locator('#domain-select').selectOption('1');
  const line = page.locator('#page-overview .message.error');
  await line.waitFor({timeout: 20000});
  assert.equal(await line.textContent(), 'The overview could not be refreshed: the controller did not answer.');
  assert.ok(!(await page.locator('body').textContent()).includes('internal server error'));
  // Nothing of domain 0 is left under domain 1's heading.
  assert.equal(await page.locator('#page-overview article.controller').count(), 0);
  await screenshot(page, 'errors-words-domain');
  assert.deepEqual(page.errors, []);
});
