// Array tasks that failed, from the event log: the latest event of a task on an array says
// whether it failed; a later start or finish of the same task clears it. Reading the log costs
// the controller nothing, and it is read only when the event count has changed.
//
// An event names its array, not its id, and two arrays may share a name. An event belongs to
// the one array of that name that can run the task, else to the one last seen running it (the
// reads of the poller are shown to `see`); when neither tells, it belongs to none of them and
// is listed apart (`unplaced`).
import {call} from './rpc.js';
import {has, ARRAY} from './format.js';
import {MailFailures} from './mail-failures.js';

// code -> [task, outcome]
const TASK_EVENTS = {
  4: ['rebuild', 'start'], 6: ['rebuild', 'ok'], 8: ['rebuild', 'fail'],
  9: ['verify', 'start'], 12: ['verify', 'ok'], 11: ['verify', 'fail'], 17: ['verify', 'fail'],
  13: ['init', 'start'], 16: ['init', 'ok'], 15: ['init', 'fail'],
  18: ['transform', 'start'], 21: ['transform', 'ok'], 20: ['transform', 'fail'],
  113: ['scheduled', 'fail'],
};

const FAILURE_TEXT = {
  8: 'its rebuild failed', 11: 'its verify failed', 17: 'its verify found inconsistent data',
  15: 'its initialization failed', 20: 'its transform failed', 113: 'a scheduled task could not be started',
};

const READ_MAX = 100;
// Events that come in between the count and the read push older ones out of the page read;
// a few more are read so none is missed (reading one twice changes nothing).
const OVERLAP = 5;

// A sub-array's events carry its position after the name: "Archive [2]".
function arrayName(devname) {
  return String(devname).replace(/ \[\d+\]$/, '');
}

// Failures the user has acknowledged are kept in the browser, by event.
const ACK_KEY = 'arkgui.acknowledged';
const ACK_KEEP = 200;
// Only a failed verify can be acknowledged: the others stay until the task runs again.
export const ACKNOWLEDGEABLE = new Set([11, 17]);

function eventKey(event) {
  return [event.code, event.time, event.devname].join('|');
}

function storage() {
  try {
    return globalThis.localStorage || null;
  } catch (e) {
    return null;
  }
}

function acknowledged() {
  try {
    const list = JSON.parse(storage()?.getItem(ACK_KEY) || '[]');
    return new Set(Array.isArray(list) ? list : []);
  } catch (e) {
    return new Set();
  }
}

// The tasks seen running on an array record (and its sub-arrays).
function runningTasks(vd) {
  const tasks = [];
  for (const a of [vd, ...(vd.subArrays || [])].map((x) => x.array)) {
    if (has(a.flags, ARRAY.VERIFYING)) tasks.push('verify');
    if (has(a.flags, ARRAY.FG_INIT) || (has(a.flags, ARRAY.REBUILDING) && has(a.flags, ARRAY.UNINITIALIZED))) tasks.push('init');
    else if (has(a.flags, ARRAY.REBUILDING)) tasks.push('rebuild');
    if (has(a.flags, ARRAY.TRANSFORMING)) tasks.push('transform');
  }
  return tasks;
}

// Levels with redundancy, the only ones a verify runs on.
function canVerify(vd) {
  return [2, 3, 4].includes(vd.array.sub_raidlevel || vd.array.raidlevel);
}

export class TaskFailures {
  constructor() {
    this.seen = 0;
    // owner -> Map task -> event; the owner is "domain:id", or "?name" when it cannot be told
    this.byOwner = new Map();
    // "domain:id" -> {domain, id, name, verifies, lastRun: {task: ms}}
    this.arrays = new Map();
    this.acked = acknowledged();
    // Alert mails that could not be sent, from the same reads.
    this.mail = new MailFailures();
  }

  // The arrays of `domain` as just read, with the tasks running on them.
  see(domain, arrays, now = Date.now()) {
    const keep = new Set();
    for (const vd of arrays) {
      const key = domain + ':' + vd.id;
      keep.add(key);
      const known = this.arrays.get(key);
      const entry = {domain, id: vd.id, name: vd.array.aname, verifies: canVerify(vd),
                     lastRun: known && known.name === vd.array.aname ? known.lastRun : {}};
      for (const task of runningTasks(vd)) entry.lastRun[task] = now;
      this.arrays.set(key, entry);
    }
    for (const key of [...this.arrays.keys()]) {
      if (key.startsWith(domain + ':') && !keep.has(key)) this.arrays.delete(key);
    }
  }

  // The owner key of a task event: [key, candidates].
  owner(name, task) {
    let candidates = [...this.arrays.values()].filter((a) => a.name === name);
    if (task === 'verify' && candidates.some((a) => a.verifies)) candidates = candidates.filter((a) => a.verifies);
    if (candidates.length === 1) return candidates[0].domain + ':' + candidates[0].id;
    const ran = candidates.filter((a) => a.lastRun[task]).sort((a, b) => b.lastRun[task] - a.lastRun[task]);
    if (ran.length) return ran[0].domain + ':' + ran[0].id;
    return '?' + name;
  }

  async update(count) {
    if (count < this.seen) {
      // The log was cleared.
      this.seen = 0;
      this.byOwner.clear();
      this.mail.clear();
    }
    const length = Math.min(READ_MAX, count - this.seen + OVERLAP);
    if (count === this.seen || length <= 0) return;
    const events = await call('GetEventLog', {start: 0, length});
    // Oldest first, so the latest event of each task decides.
    for (const event of [...events].reverse()) {
      this.apply(event);
      this.mail.apply(event);
    }
    this.seen = count;
    // Whose alerts are expected decides which failures still count: read while there are any.
    if (this.mail.any()) {
      try {
        this.mail.settings = await call('GetConfig', {key: 'email_notification'});
      } catch (e) {
        // Kept as last read; every recipient with a failure counts until it can be read.
      }
    }
  }

  apply(event) {
    const meaning = TASK_EVENTS[event.code];
    if (!meaning) return;
    const [task, outcome] = meaning;
    const name = arrayName(event.devname);
    const key = this.owner(name, task === 'scheduled' ? 'verify' : task);
    // A start or finish that cannot be placed clears the task on every array of the name.
    const owners = outcome !== 'fail' && key.startsWith('?')
      ? [key, ...[...this.arrays.values()].filter((a) => a.name === name).map((a) => a.domain + ':' + a.id)] : [key];
    if (outcome === 'fail') {
      if (!this.byOwner.has(key)) this.byOwner.set(key, new Map());
      this.byOwner.get(key).set(task, event);
      return;
    }
    for (const owner of owners) {
      const tasks = this.byOwner.get(owner);
      if (!tasks) continue;
      tasks.delete(task);
      // A task that starts again was started after all.
      if (outcome === 'start') tasks.delete('scheduled');
    }
  }

  list(key) {
    const tasks = this.byOwner.get(key);
    if (!tasks) return [];
    return [...tasks.values()].filter((event) => !this.acked.has(eventKey(event)))
      .sort((a, b) => b.time - a.time)
      .map((event) => ({event, text: FAILURE_TEXT[event.code], acknowledgeable: ACKNOWLEDGEABLE.has(event.code)}));
  }

  // [{event, text, acknowledgeable}] of array `id` of `domain`, newest first.
  of(domain, id) {
    return this.list(domain + ':' + id);
  }

  // Failures on a name that several arrays carry, none of which was seen running the task:
  // [{name, event, text, candidates: [{domain, id}]}].
  unplaced() {
    const out = [];
    for (const key of this.byOwner.keys()) {
      if (!key.startsWith('?')) continue;
      const name = key.slice(1);
      const candidates = [...this.arrays.values()].filter((a) => a.name === name).map((a) => ({domain: a.domain, id: a.id}));
      if (candidates.length === 0) continue;
      for (const f of this.list(key)) out.push({name, candidates, ...f});
    }
    return out;
  }

  // The user has seen a failed verify: it leaves the health line and the array's dialog.
  acknowledge(event) {
    this.acked.add(eventKey(event));
    const store = storage();
    if (!store) return;
    const kept = [...acknowledged(), eventKey(event)];
    try {
      store.setItem(ACK_KEY, JSON.stringify([...new Set(kept)].slice(-ACK_KEEP)));
    } catch (e) {
      // A browser that keeps nothing still hides it for this page.
    }
  }
}
