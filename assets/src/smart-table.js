// A disk's SMART attributes; those at or below their threshold are marked.
import {h} from './dom.js';
import {call, SessionExpired} from './rpc.js';
import {table} from './rows.js';
import {has, DISK} from './format.js';

// An attribute fails when its threshold is set and the current value has come down to it.
export function attributeFailing(a) {
  return a.threshold > 0 && a.current <= a.threshold;
}

// Each disk's SMART verdict: Map id -> true (healthy) or false (threshold exceeded). Disks with
// SMART off, or that do not answer, are left out. Every read is ATA commands through the
// controller, so pickers read it once when they open, never on a refresh.
export async function smartVerdicts(domain, disks) {
  const verdicts = new Map();
  await Promise.all(disks.filter((x) => has(x.disk.flags, DISK.SMART_ON)).map(async (x) => {
    try {
      verdicts.set(x.id, Boolean((await call('GetSmartInfo', {domain, id: x.id})).status));
    } catch (e) {
      if (e instanceof SessionExpired) throw e;
    }
  }));
  return verdicts;
}

export const SMART_FAILING = 'SMART threshold exceeded';

// The service gives a raw value as six bytes in hex ("A8 66 00 00 00 00"); they are one unsigned
// little-endian number (26280). Null when the text is not six bytes.
export function rawNumber(raw) {
  const bytes = String(raw).trim().split(/\s+/);
  if (bytes.length !== 6 || !bytes.every((b) => /^[0-9A-Fa-f]{2}$/.test(b))) return null;
  return bytes.reduceRight((n, b) => n * 256 + parseInt(b, 16), 0);
}

// Temperature attributes carry the degrees Celsius in their lowest raw byte.
const TEMPERATURES = ['Temperature', 'Airflow Temperature'];

export function rawText(a) {
  const n = rawNumber(a.raw);
  if (n === null) return String(a.raw);
  if (TEMPERATURES.includes(a.name)) return (n % 256) + ' °C';
  return n.toLocaleString('en-US');
}

// The service's own words for a disk that did not answer, as the user would say them.
const SMART_ERRORS = {
  'smart_read_values failed': 'the disk did not answer the request for its SMART values',
  'smart_read_thresholds failed': 'the disk did not answer the request for its SMART thresholds',
  'get device info failed': 'the disk could not be read',
  'SMART feature not enabled': 'SMART is off on this disk; turn it on under Settings above',
};

async function readSmart(domain, id) {
  try {
    return await call('GetSmartInfo', {domain, id});
  } catch (e) {
    if (SMART_ERRORS[e.message]) e.message = SMART_ERRORS[e.message];
    throw e;
  }
}

// `onVerdict(healthy)` hears the SMART status that came with the attributes.
export async function smartPart(domain, id, onVerdict) {
  const info = await readSmart(domain, id);
  if (onVerdict) onVerdict(Boolean(info.status));
  const t = table('SMART attributes', ['ID', 'Attribute', 'Current', 'Worst', 'Threshold', 'Raw', 'Type', 'Updated']);
  for (const a of info.attrs) {
    const failing = attributeFailing(a);
    t.tbody.appendChild(h('tr', {class: failing ? 'failing' : '', 'data-attr': String(a.id)},
      h('td', {class: 'num'}, String(a.id)),
      h('th', {scope: 'row'}, failing ? h('span', {class: 'fa fa-exclamation-triangle', 'aria-hidden': 'true'}) : null,
        failing ? ' ' : null, a.name, failing ? h('span', {class: 'sr-only'}, ' (at or below threshold)') : null),
      h('td', {class: 'num'}, String(a.current)),
      h('td', {class: 'num'}, String(a.worst)),
      h('td', {class: 'num'}, String(a.threshold)),
      h('td', {class: 'num', title: 'Raw bytes ' + a.raw}, rawText(a)),
      h('td', {}, a.type),
      h('td', {}, a.update)));
  }
  const verdict = info.status
    ? h('p', {class: 'badge ok'}, 'SMART status: healthy')
    : h('p', {class: 'badge bad'}, 'SMART status: threshold exceeded');
  return h('div', {class: 'smart'}, verdict, t.node);
}
