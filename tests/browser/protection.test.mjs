// Lost protection and lost alerts on the health line: a write-back cache with no battery unit
// ready, a stopped rebuild (as urgent as a critical array), a transform that waits, and alert
// mails a mail server refuses; each entry opens where it can be mended.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {startService, startBrowser, startSmtp, login, screenshot, until} from './harness.mjs';

let smtp;
let service;
let chromium;

before(async () => {
  smtp = await startSmtp('mailer', 'Mail-Secret-9');
  // The plain listener refuses recipients whose local part starts with "reject".
  service = await startService({scenario: 'protection.json', configJson: {email_notification: {
    SMTP_Server: '127.0.0.1', SMTP_Port: smtp.ports.plain, Protocol: 0, Sender: 'raid@example.test',
    SMTP_User: '', SMTP_Password: '',
    Receipients: [{enable: true, email: 'reject-ops@example.test', mask: 14},
                  {enable: true, email: 'ops@example.test', mask: 14}]}}});
  chromium = await startBrowser();
});
after(async () => {
  if (chromium) await chromium.close();
  if (service) await service.stop();
  if (smtp) await smtp.stop();
});

const entries = (page) => page.locator('#health .health-list li').allTextContents();
const CACHED = 'Domain 0: array Cached caches writes with no protection: the battery unit of Arkmoor AX 3808 HW has faulted';
const MIRROR = 'Domain 0: array Mirror needs a rebuild';
const MOVING = 'Domain 0: array Moving has a transform pending that is not running';
const BATTERY = 'Domain 0: the battery unit of Arkmoor AX 3808 HW has faulted';

test('the health line names the unprotected cache, the stopped rebuild, the waiting transform and the refused alert mails', async () => {
  const page = await chromium.newPage();
  await login(page, service);
  await until('the protection entries', async () => (await entries(page)).includes(MOVING), 30000);
  let list = await entries(page);
  for (const expected of [CACHED, MIRROR, MOVING, BATTERY]) assert.ok(list.includes(expected), expected + ' in ' + JSON.stringify(list));
  // The stopped rebuild stands with the critical entries, before the warnings.
  const severity = (text) => page.locator('#health li', {hasText: text}).getAttribute('class');
  assert.equal(await severity(MIRROR), 'bad');
  assert.equal(await severity(CACHED), 'warn');
  assert.ok(list.indexOf(MIRROR) < list.indexOf(CACHED) && list.indexOf(MIRROR) < list.indexOf(MOVING), JSON.stringify(list));
  assert.equal(await page.locator('tr[data-array-id]', {hasText: 'Mirror'}).locator('.badge').textContent(), 'Needs rebuild');

  // The mailer tries once a minute: the refused recipient is named, the other one is not.
  await until('the refused alert mails', async () => (await entries(page)).some((t) => t.startsWith('Mail: ')), 150000);
  list = await entries(page);
  const mail = list.filter((t) => t.startsWith('Mail: '));
  assert.equal(mail.length, 1, JSON.stringify(mail));
  assert.match(mail[0], /^Mail: alert mails to reject-ops@example\.test are not going out: the try at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d failed \(the mail server said: .+\)$/);
  assert.equal(await severity('reject-ops@example.test'), 'bad');
  assert.ok(smtp.messages('plain').length >= 1, 'the other recipient got its alert');
  assert.ok((await page.title()).startsWith('(' + list.length + ') '));
  await screenshot(page, 'protection-health');

  // Each entry opens where it is mended: the mail settings, the array's cache policy and tasks.
  await page.locator('#health li', {hasText: 'reject-ops'}).getByRole('button').click();
  await page.locator('#page-settings').waitFor();
  const card = page.locator('section.card', {hasText: 'Mail notification'});
  await card.getByLabel('SMTP server').waitFor();
  assert.equal(new URL(page.url()).hash, '#settings');
  await screenshot(page, 'protection-opens-mail');

  await page.locator('#health li', {hasText: 'array Cached'}).getByRole('button').click();
  let dialog = page.getByRole('dialog', {name: 'Array Cached'});
  await dialog.getByLabel('Cache policy', {exact: true}).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#health li', {hasText: 'array Mirror'}).getByRole('button').click();
  dialog = page.getByRole('dialog', {name: 'Array Mirror'});
  await dialog.getByRole('button', {name: 'Start rebuild'}).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#health li', {hasText: 'array Moving'}).getByRole('button').click();
  dialog = page.getByRole('dialog', {name: 'Array Moving'});
  await dialog.getByRole('button', {name: 'Start transform'}).waitFor();
  await screenshot(page, 'protection-opens-transform');
  await page.keyboard.press('Escape');
  assert.deepEqual(page.errors, []);
});
