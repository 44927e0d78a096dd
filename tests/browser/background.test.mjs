// A console left in a background tab: its title's count of problems stays true, read at a slow
// pace while the page is hidden, and the page is back on its quick rounds when shown again.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, screenshot, apiSession, until, countCalls} from './harness.mjs';

const f = fixture({scenario: 'background.json'});
before(f.before);
after(f.after);

// Headless Chromium keeps every page visible; the page is told it is hidden the way a browser
// tells it when its tab goes to the background.
function emulateVisibility(page) {
  return page.addInitScript(() => {
    let hiddenNow = false;
    Object.defineProperty(Document.prototype, 'visibilityState', {configurable: true, get: () => (hiddenNow ? 'hidden' : 'visible')});
    Object.defineProperty(Document.prototype, 'hidden', {configurable: true, get: () => hiddenNow});
    window.setHiddenForTest = (value) => {
      hiddenNow = value;
      document.dispatchEvent(new Event('visibilitychange'));
    };
  });
}

test('a hidden page updates its title within a minute of a disk failing, at a slow pace', async () => {
  const api = await apiSession(f.service.port);
  const page = await f.chromium.newPage();
  await emulateVisibility(page);
  await login(page, f.service);
  await page.locator('#health .health-line.ok').waitFor({timeout: 30000});
  assert.equal(await page.title(), 'Overview - RAID Management Console');
  const calls = countCalls(page);
  await page.evaluate(() => window.setHiddenForTest(true));
  const hiddenAt = Date.now();
  assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');

  // The disk fails at the scenario's 45th second; the title follows while the page stays hidden.
  const title = await until('the count in the hidden page\'s title', async () => {
    const t = await page.title();
    return t.startsWith('(') ? t : null;
  }, 120000);
  const seenAt = Date.now();
  const failed = (await api('GetEventLog', {start: 0, length: 100})).find((e) => e.code === 3);
  assert.ok(failed, 'the disk failure is in the event log');
  assert.ok(seenAt - failed.time * 1000 <= 60000,
            'title changed ' + (seenAt - failed.time * 1000) / 1000 + ' s after the failure');
  assert.match(title, /^\(2\) Overview - RAID Management Console$/, 'the failed disk and the critical array');
  assert.equal(await page.evaluate(() => document.visibilityState), 'hidden');

  // The slow pace: the event count every 30 s, the domain when it changed or once a minute.
  const minutes = (seenAt - hiddenAt) / 60000;
  const counts = calls.byMethod();
  assert.ok(calls.of('GetEventLogCount') <= Math.ceil(minutes * 2) + 1, 'while hidden: ' + JSON.stringify(counts));
  assert.ok(calls.of('GetLDList') <= Math.ceil(minutes) + 2, 'while hidden: ' + JSON.stringify(counts));
  assert.ok(calls.total() <= 40 * (minutes + 1), 'while hidden: ' + JSON.stringify(counts));

  // Shown again: the page reads at once, without waiting out the hidden pace.
  calls.reset();
  await page.evaluate(() => window.setHiddenForTest(false));
  await until('a round right after the page is shown', async () => calls.of('GetLDList') > 0, 5000);
  await page.locator('tr[data-array-id] .badge', {hasText: 'Critical'}).waitFor({timeout: 5000});
  await page.waitForTimeout(6000);
  assert.ok(calls.of('GetEventLogCount') >= 3, 'quick rounds again: ' + JSON.stringify(calls.byMethod()));
  await screenshot(page, 'background-shown-again');
  assert.deepEqual(page.errors, []);
});
