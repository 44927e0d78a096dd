// A page of another site in the administrator's browser, right after a console login: its
// auto-submitted text/plain form carries no session cookie, is refused with 403 and changes
// nothing; the console itself keeps working, directly and behind nginx set up as the README says.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fixture, login, screenshot, apiSession, freePort, rpc, until} from './harness.mjs';

const NGINX = '/usr/sbin/nginx';

const f = fixture();
let hostile;
let hostileUrl;

// The hostile site on another loopback address; its one page posts a rename to `target`.
function hostilePage(target, id) {
  const call = JSON.stringify({jsonrpc: '2.0', id: 1, method: 'SetArrayName',
                               params: {domain: 0, id, name: 'pwned', pad: 'x'}});
  // text/plain sends name=value: the name ends the JSON text and the value fills the last member.
  const name = call.slice(0, call.length - '"}}'.length - 1);
  const quote = (s) => s.replace(/&/g, '&amp;').replace(/'/g, '&#39;');
  return `<!doctype html><title>Win a prize</title>
<form method="POST" action="${target}" enctype="text/plain">
<input type="hidden" name='${quote(name)}' value='x"}}'>
</form><script>document.forms[0].submit()</script>`;
}

before(async () => {
  await f.before();
  const api = await apiSession(f.service.port);
  const [id] = await api('GetLDList', {domain: 0});
  const port = await freePort();
  hostile = http.createServer((req, res) => {
    res.writeHead(200, {'Content-Type': 'text/html'});
    res.end(hostilePage(f.service.url, id));
  });
  await new Promise((resolve) => hostile.listen(port, '127.0.0.2', resolve));
  hostileUrl = `http://127.0.0.2:${port}/`;
});
after(async () => {
  if (hostile) hostile.close();
  await f.after();
});

async function arrayNames(api) {
  const ids = await api('GetLDList', {domain: 0});
  const names = [];
  for (const id of ids) names.push((await api('GetVDInfo', {domain: 0, id})).array.aname);
  return names;
}

test('a form posted from another site after a login changes nothing', async () => {
  const api = await apiSession(f.service.port);
  const before = await arrayNames(api);
  const page = await f.chromium.newPage();
  await login(page, f.service);
  await page.locator('tr[data-array-id]').first().waitFor();

  // The form's navigation, not one of the console's own calls still under way.
  const isForm = (r) => r.method() === 'POST' && r.url() === f.service.url && r.isNavigationRequest();
  const posted = page.waitForRequest(isForm);
  const answered = page.waitForResponse((r) => isForm(r.request()));
  await page.goto(hostileUrl);
  const request = await posted;
  const response = await answered;
  await page.waitForLoadState();
  assert.equal(response.status(), 403);
  assert.match(await page.locator('body').textContent(), /cross-site request refused/);
  const headers = await request.allHeaders();
  assert.equal(headers.cookie, undefined, 'the session cookie stays home');
  assert.equal(headers['sec-fetch-site'], 'cross-site');
  await screenshot(page, 'cross-site-form-refused');
  assert.deepEqual(await arrayNames(api), before);

  // The console is still logged in and works.
  await page.goto(f.service.url);
  await page.locator('tr[data-array-id]').first().waitFor();
  assert.equal(await page.locator('#login-page').isVisible(), false);
  assert.deepEqual(page.errors, []);

  // The hostile body itself is a working call: sent with the session, it renames the array.
  const sid = (await page.context().cookies()).find((c) => c.name === 'sid');
  assert.equal(sid.sameSite, 'Strict');
  const res = await fetch(f.service.url, {method: 'POST', headers: {'Content-Type': 'text/plain', Cookie: 'sid=' + sid.value},
                                          body: request.postData()});
  assert.deepEqual(await res.json(), {jsonrpc: '2.0', id: 1, result: true});
  assert.equal((await arrayNames(api))[0], 'pwned');
  await api('SetArrayName', {domain: 0, id: (await api('GetLDList', {domain: 0}))[0], name: before[0]});
});

test('the service answers no other origin and grants no preflight', async () => {
  const {reply} = await rpc(f.service.port, 'GetServerInfo');
  assert.ok(reply.result, 'a script without Origin is served');
  const preflight = await fetch(f.service.url, {method: 'OPTIONS', headers: {
    Origin: hostileUrl.slice(0, -1), 'Access-Control-Request-Method': 'POST',
    'Access-Control-Request-Headers': 'content-type, x-forwarded-host'}});
  assert.equal(preflight.headers.get('access-control-allow-origin'), null);
  assert.equal(preflight.headers.get('access-control-allow-headers'), null);
});

// nginx on loopback in front of the service, one server per way of passing the browser's name.
async function startProxy(servicePort) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'console-proxy-'));
  const ports = {viaHost: await freePort(), viaForwardedHost: await freePort(), bare: await freePort()};
  const server = (port, headers) => `
    server {
      listen 127.0.0.1:${port};
      location / {
        proxy_pass http://127.0.0.1:${servicePort};
        ${headers}
      }
    }`;
  fs.writeFileSync(path.join(dir, 'nginx.conf'), `
    pid ${dir}/nginx.pid;
    error_log ${dir}/error.log;
    events { worker_connections 64; }
    http {
      access_log off;
      ${server(ports.viaHost, 'proxy_set_header Host $http_host;')}
      ${server(ports.viaForwardedHost, 'proxy_set_header X-Forwarded-Host $http_host;')}
      ${server(ports.bare, '')}
    }`);
  const child = spawn(NGINX, ['-p', dir, '-c', path.join(dir, 'nginx.conf'), '-g', 'daemon off;'],
                      {stdio: ['ignore', 'ignore', 'pipe']});
  await until('nginx', async () => {
    try {
      return (await fetch(`http://127.0.0.1:${ports.bare}/`)).ok;
    } catch (e) {
      return false;
    }
  });
  return {
    ports,
    stop() {
      child.kill('SIGTERM');
      fs.rmSync(dir, {recursive: true, force: true});
    },
  };
}

test('the console works through a reverse proxy that passes the browser\'s name', {skip: !fs.existsSync(NGINX)}, async () => {
  const proxy = await startProxy(f.service.port);
  try {
    for (const way of ['viaHost', 'viaForwardedHost']) {
      const page = await f.chromium.newPage();
      await login(page, {url: `http://127.0.0.1:${proxy.ports[way]}/`});
      await page.locator('tr[data-array-id]').first().waitFor();
      await screenshot(page, 'cross-site-proxy-' + way);
      assert.deepEqual(page.errors, [], way);
    }
    // A proxy that passes neither field makes the console's own calls look cross-site.
    const page = await f.chromium.newPage();
    const refused = page.waitForResponse((r) => r.request().method() === 'POST');
    await page.goto(`http://127.0.0.1:${proxy.ports.bare}/`);
    const form = page.locator('#login-form');
    await form.getByLabel('Password').fill('');
    await form.getByRole('button', {name: 'Log in'}).click();
    assert.equal((await refused).status(), 403);
    await page.locator('#login-message').waitFor({state: 'visible'});
    assert.equal(await page.locator('#console').isVisible(), false);
    await screenshot(page, 'cross-site-proxy-bare');
  } finally {
    proxy.stop();
  }
});
