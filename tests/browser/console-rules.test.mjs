// The console's own rules, run in Node without a browser: the member counts Create waits for,
// when write-back is asked about, memory in binary units, the settings' range checks, array
// names as the controller keeps them, SMART raw values and the mail settings' checks.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {LEVEL_CHOICES, memberCountProblem, writeBackRisk, redundancy} from '../../assets/src/levels.js';
import {memory, wholeNumber, arrayState} from '../../assets/src/format.js';
import {nameBytes, nameProblem, nameHint} from '../../assets/src/names.js';
import {rawNumber, rawText} from '../../assets/src/smart-table.js';
import {mailProblem, noRecipientWarning} from '../../assets/src/mail-view.js';
import {cacheUnprotected} from '../../assets/src/protection.js';
import {MailFailures} from '../../assets/src/mail-failures.js';

const level = (key) => LEVEL_CHOICES.find((c) => c.key === key);
// RAID0, RAID1 (at most 2), RAID5, RAID6, JBOD (no limit given: 64).
const DRIVER = {raid_levels: [1, 2, 3, 4, 7], max_mpa: [16, 2, 16, 16, 0], cache_policies: [15, 15, 15, 15, 15]};

test('member counts: what each level needs before Create is offered', () => {
  const cases = [
    ['RAID0', 1, 0, null],
    ['RAID1', 1, 0, 'RAID1 needs at least 2 disks.'],
    ['RAID1', 3, 0, 'RAID1 takes at most 2 disks.'],          // the driver's max_mpa
    ['RAID5', 2, 0, 'RAID5 needs at least 3 disks.'],
    ['RAID5', 3, 0, null],
    ['RAID6', 3, 0, 'RAID6 needs at least 4 disks.'],
    ['RAID6', 17, 0, 'RAID6 takes at most 16 disks.'],
    ['JBOD', 64, 0, null],                                      // max_mpa 0: the request's 64
    ['JBOD', 65, 0, 'JBOD takes at most 64 disks.'],
    ['RAID10', 3, 2, 'RAID10 needs at least 4 disks: two sub-arrays of 2.'],
    ['RAID10', 5, 2, 'RAID10 needs a multiple of 2 disks.'],
    ['RAID10', 6, 2, null],
    ['RAID50', 6, 2, 'RAID50 needs at least 3 disks per sub-array.'],
    ['RAID50', 5, 3, 'RAID50 needs at least 6 disks: two sub-arrays of 3.'],
    ['RAID50', 5, 2, 'RAID50 needs at least 6 disks: two sub-arrays of 3.'],   // the count first, whatever the sub-array size
    ['RAID60', 7, 4, 'RAID60 needs at least 8 disks: two sub-arrays of 4.'],
    ['RAID50', 6, 3, null],
    ['RAID60', 68, 4, 'RAID60 takes at most 64 disks.'],
  ];
  for (const [key, count, subdisks, expected] of cases) {
    assert.equal(memberCountProblem(DRIVER, level(key), count, subdisks), expected, key + ' with ' + count + '/' + subdisks);
  }
});

test('write-back is asked about unless a controller has both cache memory and a ready battery', () => {
  const ctrl = (ramsize, bbu) => ({info: {ramsize}, bbu});
  const ready = {bbu_installed: 1, bbu_status: 0x1};
  const cases = [
    [[ctrl(2 ** 31, ready)], null],
    [[ctrl(0, null)], 'has no cache memory and no battery unit'],
    [[ctrl(0, ready)], 'has no cache memory:'],
    [[ctrl(2 ** 31, null)], 'has no battery unit that is ready'],
    [[ctrl(2 ** 31, {bbu_installed: 0, bbu_status: 0x1})], 'has no battery unit that is ready'],
    [[ctrl(2 ** 31, {bbu_installed: 1, bbu_status: 0x9})], 'has no battery unit that is ready'],   // faulted
    [[ctrl(2 ** 31, {bbu_installed: 1, bbu_status: 0x0})], 'has no battery unit that is ready'],   // disabled
    [[ctrl(2 ** 31, {bbu_installed: 1, bbu_status: 0x3})], null],                                   // charging
    [[ctrl(2 ** 31, {bbu_installed: 1, bbu_status: 0x5})], 'has no battery unit that is ready'],   // discharge test
  ];
  for (const [controllers, expected] of cases) {
    const risk = writeBackRisk(controllers);
    const name = JSON.stringify(controllers);
    if (expected === null) assert.equal(risk, null, name);
    else {
      assert.ok(risk.includes(expected), name + ': ' + risk);
      assert.ok(risk.includes('lost if the power fails'), 'the risk is named');
    }
  }
});

test('memory sizes read in binary units', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1 KiB'], [2048 * 512, '1 MiB'], [1536 * 2 ** 20, '1.50 GiB'],
                 [2 ** 31, '2 GiB'], [2 ** 40, '1 TiB'], [3 * 2 ** 50, '3072 TiB']];
  for (const [n, expected] of cases) assert.equal(memory(n), expected, String(n));
});

test('a settings field is a whole number within its range, or an error naming it', () => {
  const field = (value) => {
    const attrs = new Map();
    return {value, setAttribute: (k, v) => attrs.set(k, v), removeAttribute: (k) => attrs.delete(k), attrs};
  };
  for (const [text, expected] of [['0', 0], [' 7 ', 7], ['100', 100], ['1e2', 100]]) {
    const input = field(text);
    assert.equal(wholeNumber('Rebuild priority', input, 0, 100, '%'), expected, text);
    assert.equal(input.attrs.has('aria-invalid'), false);
  }
  for (const text of ['', '-3', '101', '2.5', 'ten']) {
    const input = field(text);
    assert.throws(() => wholeNumber('Rebuild priority', input, 0, 100, '%'), (e) => {
      assert.equal(e.message, 'Rebuild priority must be a whole number from 0 to 100 %.');
      assert.equal(e.input, input, 'the error points at the field');
      return true;
    }, text);
    assert.equal(input.attrs.get('aria-invalid'), 'true', text);
  }
  assert.throws(() => wholeNumber('Web console port', field('0'), 1, 65535, ''),
                /^Error: Web console port must be a whole number from 1 to 65535\.$/);
});

test('names: bytes as the controller counts them, none empty, none twice in a domain', () => {
  const data = {arrays: [{id: 300, array: {aname: 'Ledger'}}, {id: 301, array: {aname: 'Pair'}}]};
  assert.equal(nameBytes('ÄÖÜ'), 6);
  assert.equal(nameBytes('€'), 3);
  const cases = [
    ['Vault', null, null],
    ['', null, /give the array a name/],
    ['   ', null, /give the array a name/],
    ['Ledger', null, /already called Ledger/],
    ['Ledger', 300, null],                         // its own name
    ['ledger', null, null],                        // the controller compares bytes
    ['ABCDEFGHIJKLMNO', null, null],               // 15 bytes
    ['ABCDEFGHIJKLMNOP', null, /takes 16 bytes .* at most 15/],
    ['ÄÖÜäöüÄ', null, null],                       // 7 letters, 14 bytes
    ['ÄÖÜäöüÄÖ', null, /takes 16 bytes/],       // 8 letters, 16 bytes
    ['ÄÖÜäöüÄÖÜäöüÄÖÜ', null, /takes 30 bytes/],
  ];
  for (const [name, self, expected] of cases) {
    const problem = nameProblem(name, data, self);
    if (expected === null) assert.equal(problem, null, name);
    else assert.match(problem, expected, name);
  }
  assert.equal(nameHint('ÄÖÜ'), 'At most 15 bytes (letters such as "Ä" take two): 9 left.');
  assert.equal(nameHint('ÄÖÜäöüÄÖ'), 'At most 15 bytes: 16 used, 1 too many.');
});

test('redundancy: how many failed disks each plain level survives', () => {
  for (const [level, members, expected] of [[1, 3, 0], [7, 2, 0], [2, 2, 1], [2, 3, 2], [3, 4, 1], [4, 5, 2]]) {
    assert.equal(redundancy(level, members), expected, level + '/' + members);
  }
});

test('SMART raw values: six bytes as one little-endian number, temperatures in degrees', () => {
  const cases = [
    [{name: 'Power-On Hours', raw: 'A8 66 00 00 00 00'}, 26280, '26,280'],
    [{name: 'Reallocated Sector Count', raw: '00 00 00 00 00 00'}, 0, '0'],
    [{name: 'Total Host Writes', raw: 'FF FF FF FF FF FF'}, 2 ** 48 - 1, '281,474,976,710,655'],
    [{name: 'Temperature', raw: '22 00 12 00 2D 00'}, 0x2D00120022, '34 °C'],   // current, min, max
    [{name: 'Airflow Temperature', raw: '1F 00 00 00 00 00'}, 31, '31 °C'],
    [{name: 'Odd', raw: 'not bytes'}, null, 'not bytes'],
  ];
  for (const [attr, number, text] of cases) {
    assert.equal(rawNumber(attr.raw), number, attr.raw);
    assert.equal(rawText(attr), text, attr.raw);
  }
});

test('mail settings: a server, a sender and recipients that look like addresses', () => {
  const inputs = {server: 'server', sender: 'sender'};
  const settings = (over) => ({SMTP_Server: 'mail.example.com', Sender: 'raid@example.com',
    Receipients: [{email: 'ops@example.com', enable: true, mask: 12}], ...over});
  const cases = [
    [{}, null],
    [{SMTP_Server: '', Receipients: []}, null],                          // mail off
    [{SMTP_Server: ''}, /give the mail server's name/, 'server'],
    [{SMTP_Server: 'mail server'}, /is not a server name/, 'server'],
    [{SMTP_Server: '192.0.2.7'}, null],
    [{SMTP_Server: '[2001:db8::1]'}, null],
    [{Sender: ''}, /give the sender address/, 'sender'],
    [{Sender: 'not-an-address'}, /"not-an-address" is not a mail address/, 'sender'],
    [{Receipients: [{email: 'ops@example.com'}, {email: 'bad'}]}, /"bad" is not a mail address/, undefined, 1],
    [{Receipients: [{email: ''}]}, /recipient 1 has no address/, undefined, 0],
  ];
  for (const [over, expected, input, row] of cases) {
    const problem = mailProblem(settings(over), inputs);
    if (expected === null) {
      assert.equal(problem, null, JSON.stringify(over));
      continue;
    }
    assert.match(problem.text, expected, JSON.stringify(over));
    assert.equal(problem.input, input);
    assert.equal(problem.row, row);
  }
  assert.equal(noRecipientWarning(settings({})), null);
  assert.match(noRecipientWarning(settings({Receipients: [{email: 'a@b', enable: false, mask: 12}]})), /No recipient is enabled/);
  assert.match(noRecipientWarning(settings({Receipients: [{email: 'a@b', enable: true, mask: 0}]})), /No recipient is enabled/);
  assert.match(noRecipientWarning(settings({Receipients: []})), /No recipient is listed/);
  assert.equal(noRecipientWarning(settings({SMTP_Server: '', Receipients: []})), null);
});

test('a write-back cache is unprotected unless a battery unit is ready', () => {
  const ctrl = (bbu) => ({info: {product_str: 'AX 3808'}, bbu});
  const cases = [
    [[ctrl({bbu_installed: 1, bbu_status: 0x1})], null],
    [[ctrl({bbu_installed: 1, bbu_status: 0x3})], null],                                  // charging: still ready
    [[ctrl({bbu_installed: 0, bbu_status: 0})], 'no battery unit is installed'],
    [[ctrl(null)], 'no battery unit is installed'],                                       // the unit could not be read
    [[ctrl({bbu_installed: 1, bbu_status: 0x9})], 'the battery unit of AX 3808 has faulted'],
    [[ctrl({bbu_installed: 1, bbu_status: 0x0})], 'the battery unit of AX 3808 is disabled'],
    [[ctrl({bbu_installed: 1, bbu_status: 0x5})], 'the battery unit of AX 3808 is under a discharge test'],
    [[ctrl({bbu_installed: 1, bbu_status: 0x0}), ctrl({bbu_installed: 1, bbu_status: 0x1})], null],
  ];
  for (const [controllers, expected] of cases) {
    assert.equal(cacheUnprotected(controllers), expected, JSON.stringify(controllers.map((c) => c.bbu)));
  }
});

test('a stopped rebuild is as urgent as a critical array unless redundancy is left', () => {
  const cases = [
    [{raidlevel: 3, members: [1, 2, 3], outdated_mmask: 4}, 'bad'],       // RAID5, one member out of date
    [{raidlevel: 2, members: [1, 2], outdated_mmask: 2}, 'bad'],          // a two-way mirror
    [{raidlevel: 2, members: [1, 2, 3], outdated_mmask: 2}, 'warn'],      // a three-way mirror keeps a copy
    [{raidlevel: 4, members: [1, 2, 3, 4], outdated_mmask: 1}, 'warn'],   // RAID6 short of one
    [{raidlevel: 4, members: [1, 2, 3, 4], outdated_mmask: 3}, 'bad'],
  ];
  for (const [array, kind] of cases) {
    const state = arrayState({...array, flags: 0x2});
    assert.deepEqual([state.text, state.kind], ['Needs rebuild', kind], JSON.stringify(array));
  }
});

test('alert mails count as failing until a later alert to the recipient went out', () => {
  const settings = {Receipients: [{enable: true, email: 'ops@x.test', mask: 0x8}, {enable: false, email: 'off@x.test', mask: 0xE}]};
  const fail = (time, who = 'ops@x.test') => ({time, code: 114, type: 3, devname: who, data: 'Recipient refused'});
  const alert = (time, type = 3) => ({time, code: 3, type, devname: 'd'});
  const cases = [
    ['a failure', [alert(100), fail(160)], 1000, ['ops@x.test', 160]],
    ['an alert that went out afterwards', [alert(100), fail(160), alert(300)], 1000, []],
    ['a later alert not yet settled', [alert(100), fail(160), alert(900)], 1000, ['ops@x.test', 160]],
    ['a later alert that failed too', [alert(100), fail(160), alert(300), fail(360)], 1000, ['ops@x.test', 160]],
    ['a later alert its mask does not select', [alert(100), fail(160), alert(300, 1)], 1000, ['ops@x.test', 160]],
    ['a recipient switched off', [alert(100), fail(160, 'off@x.test')], 1000, []],
    ['a recipient no longer listed', [alert(100), fail(160, 'gone@x.test')], 1000, []],
    ['read twice', [alert(100), fail(160), fail(160)], 1000, ['ops@x.test', 160]],
  ];
  for (const [what, events, now, expected] of cases) {
    const mail = new MailFailures();
    mail.settings = settings;
    for (const e of events) mail.apply(e);
    const found = mail.current(now);
    assert.deepEqual(found.length ? [found[0].recipient, found[0].since] : [], expected, what);
    if (found.length) assert.equal(found[0].error, 'Recipient refused', what);
  }
});
