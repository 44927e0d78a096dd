// At 420 px no page scrolls sideways: the event log, the mail recipients and the scheduled tasks
// stack their rows below 600 px like the arrays and disks, each cell labelled with its column.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {fixture, login, screenshot, until} from './harness.mjs';

const f = fixture({configJson: {
  tasks: [{domain: 0, id: 0, signature: 0, memberIndex: -1, type: 3, days: 2, startdate: 1765152000, date: 1765159200}],
  email_notification: {SMTP_Server: 'mail.example.test', SMTP_Port: 25, Protocol: 0, Sender: 'raid@example.test',
                       SMTP_User: '', SMTP_Password: '',
                       Receipients: [{enable: true, email: 'storage-operations-team@example.test', mask: 14},
                                     {enable: false, email: 'ops@example.test', mask: 8}]}}});
before(f.before);
after(f.after);

// What sticks out of the window: the page's width and every control or cell that ends past it.
function overflow(page) {
  return page.evaluate(() => {
    const out = [];
    if (document.documentElement.scrollWidth > window.innerWidth) {
      out.push('page ' + document.documentElement.scrollWidth + ' > ' + window.innerWidth);
    }
    for (const el of document.querySelectorAll('section:not([hidden]) td, section:not([hidden]) th, section:not([hidden]) button')) {
      const box = el.getBoundingClientRect();
      if (box.width > 0 && (box.left < 0 || box.right > window.innerWidth + 0.5)) {
        out.push(el.tagName + ' "' + el.textContent.trim().slice(0, 40) + '" at ' + Math.round(box.left) + '-' + Math.round(box.right));
      }
    }
    return out;
  });
}

test('at 420 px every page fits the window, its tables stacked', async () => {
  const page = await f.chromium.newPage({width: 420, height: 800});
  await login(page, f.service);
  await page.locator('tr[data-array-id]').first().waitFor();
  await page.locator('#health .health-line:not(.busy), #health .health-list').first().waitFor();
  assert.deepEqual(await overflow(page), [], 'overview');

  await page.getByRole('link', {name: 'Event log'}).click();
  const event = page.locator('#page-events tbody tr').first();
  await event.locator('td[data-label="Event"]').waitFor();
  assert.deepEqual(await overflow(page), [], 'event log');
  await until('an event as a stacked entry, its time labelled', async () => {
    const [display, label] = await event.evaluate((el) => [getComputedStyle(el).display,
      getComputedStyle(el.querySelector('td[data-label="Time"]'), '::before').content]).catch(() => []);
    return display === 'flex' && label === '"Time"';
  });
  await screenshot(page, 'narrow-event-log');

  await page.getByRole('link', {name: 'Settings'}).click();
  const recipient = page.locator('tr.recipient').first();
  await recipient.getByRole('button', {name: 'Send test mail'}).waitFor();
  await page.locator('tr[data-task="0"]').waitFor();
  assert.deepEqual(await overflow(page), [], 'settings');
  await screenshot(page, 'narrow-settings');

  await page.getByRole('link', {name: 'Firmware'}).click();
  await page.locator('#page-firmware').waitFor();
  assert.deepEqual(await overflow(page), [], 'firmware');

  // A wide window keeps the event log a table with its headers.
  await page.setViewportSize({width: 1280, height: 800});
  await page.getByRole('link', {name: 'Event log'}).click();
  // The page follows new events, so a row may be drawn anew while it is looked at.
  await until('the event log as a table', async () =>
    (await event.evaluate((el) => getComputedStyle(el).display).catch(() => '')) === 'table-row');
  assert.deepEqual(page.errors, []);
});
