// A session that ends while the page is in use is told apart: a restart of the service says so,
// and a session the service dropped while it kept running is not called expired.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import path from 'node:path';
import {startService, startBrowser, login, screenshot, rpc, until, SERVICE} from './harness.mjs';

let service;
let chromium;
let again = null;

before(async () => {
  service = await startService();
  chromium = await startBrowser();
});
after(async () => {
  if (chromium) await chromium.close();
  if (again && again.exitCode === null) {
    again.kill('SIGINT');
    await until('the restarted service to stop', () => again.exitCode !== null, 30000).catch(() => again.kill('SIGKILL'));
  }
  if (service) await service.stop();
});

test('a session ended by a logout elsewhere is not called expired', async () => {
  const page = await chromium.newPage();
  await login(page, service);
  await page.locator('tr[data-array-id]').first().waitFor();
  // The same session ended from elsewhere: its cookie logged out through the API.
  const sid = (await chromium.context.cookies()).find((c) => c.name === 'sid').value;
  await rpc(service.port, 'Logout', {}, 'sid=' + sid);
  await page.locator('#login-page').waitFor({state: 'visible', timeout: 10000});
  assert.equal(await page.locator('#login-message').textContent(),
               'The service ended your session: it was restarted, other logins pushed it out, or you logged out ' +
               'in another window. Please log in again.');
  assert.deepEqual(page.errors, []);
});

test('a restart of the service is named as such', async () => {
  const page = await chromium.newPage();
  await login(page, service);
  await page.locator('tr[data-array-id]').first().waitFor();
  // Stop the service and start it again on the same port with the same configuration.
  const {port, config, dir} = service;
  await service.stop({keepFiles: true});
  await page.locator('body.stale').waitFor({timeout: 20000});
  again = spawn(SERVICE, ['-debug', '-port', String(port), '-config', config, '-log', path.join(dir, 'again.log')],
                {stdio: 'ignore'});
  await until('the service back', async () => {
    try {
      return (await rpc(port, 'GetServerInfo')).reply.result !== undefined;
    } catch (e) {
      return false;
    }
  }, 30000);
  await page.locator('#health .stale-note').getByRole('button', {name: 'Retry now'}).click();
  await page.locator('#login-page').waitFor({state: 'visible', timeout: 20000});
  assert.equal(await page.locator('#login-message').textContent(),
               'The service was restarted, which ended your session. Please log in again.');
  await screenshot(page, 'session-restarted');
  assert.deepEqual(page.errors, []);
});
