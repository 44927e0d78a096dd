// The event log page follows new events by itself and stays on the page the user is on.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, apiSession, until} from './harness.mjs';

const f = fixture({scenario: 'many_events.json'});
before(f.before);
after(f.after);

test('new events show on the event log page without a click, on the same page', async () => {
  const api = await apiSession(f.service.port);
  await until('the queued events in the log', async () => (await api('GetEventLogCount')) >= 130, 20000);
  const page = await f.chromium.newPage();
  await login(page, f.service);
  await page.getByRole('link', {name: 'Event log'}).click();
  const position = page.locator('#page-events .pager span[aria-live]');
  await until('the first page', async () => /^Events 1-100 of \d+ /.test(await position.textContent()));
  await page.getByRole('button', {name: 'Older events'}).click();
  await until('page 2', async () => (await position.textContent()).endsWith('(page 2 of 2)'));
  const before = await api('GetEventLogCount');

  // Each login through the API is an event of its own.
  await apiSession(f.service.port);
  await apiSession(f.service.port);
  const now = before + 2;
  assert.equal(await api('GetEventLogCount'), now);
  await until('the new count on page 2', async () => (await position.textContent()) ===
    'Events 101-' + now + ' of ' + now + ' (page 2 of 2)', 10000);

  // On the first page the newest event comes in on top.
  await page.getByRole('button', {name: 'Newer events'}).click();
  await until('page 1', async () => (await position.textContent()).includes('(page 1 of 2)'));
  await apiSession(f.service.port);
  await until('the newest on top', async () => (await position.textContent()) === 'Events 1-100 of ' + (now + 1) + ' (page 1 of 2)', 10000);
  const newest = await api('GetEventLog', {start: 0, length: 1});
  const first = page.locator('#page-events tbody tr').first();
  assert.equal((await first.locator('td').nth(5).textContent()).trim(), String(newest[0].code));
  assert.equal((await first.locator('td').nth(0).textContent()).trim(), await page.evaluate((t) => {
    const d = new Date(t * 1000);
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' + p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
  }, newest[0].time));
  assert.deepEqual(page.errors, []);
});
