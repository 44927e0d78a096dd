// The console reads the controller's array, disk and battery flags with its own constants; each
// must carry the value controller/ark.h gives the flag of the same name.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {ARRAY, DISK, BBU} from '../../assets/src/format.js';

const header = readFileSync(new URL('../../controller/ark.h', import.meta.url), 'utf8');
const defines = new Map();
for (const [, name, value] of header.matchAll(/^#define (ARK_\w+) (0x[0-9a-fA-F]+|\d+)u?\b/gm))
  defines.set(name, Number(value));

// The console's name for a mask is the header's without "_MASK".
const headerName = (group, key) =>
  [`ARK_${group}_${key}`, `ARK_${group}_${key}_MASK`].find((n) => defines.has(n));

test('the console\'s flag bits are the controller\'s', () => {
  for (const [group, bits] of [['ARRAY', ARRAY], ['DISK', DISK], ['BBU', BBU]]) {
    for (const [key, value] of Object.entries(bits)) {
      const name = headerName(group, key);
      assert.ok(name, `${group}.${key} has no flag in ark.h`);
      assert.equal(value, defines.get(name), `${group}.${key} differs from ${name}`);
    }
  }
});
