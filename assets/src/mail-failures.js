// Alert mails that are not going out, from the event log: the mailer adds event 114 (recipient,
// the mail library's error) for each mail it could not send. A recipient's failures count
// until a later alert to it went out: an event its mask selects, with no failure for it in the
// two mailer rounds that follow.
export const MAIL_FAILED = 114;
// The mailer sends once a minute; a mail not refused within two rounds went out.
const SETTLE_S = 120;
const KEEP = 500;

// Events read twice (the reads overlap) are kept once; only their times matter.
function addOnce(list, item) {
  const same = (x) => Object.keys(item).every((k) => x[k] === item[k]);
  if (list.slice(-20).some(same)) return;
  list.push(item);
  if (list.length > KEEP) list.splice(0, list.length - KEEP);
}

export class MailFailures {
  constructor() {
    // recipient -> [{time, error}], oldest first
    this.failed = new Map();
    // controller events that were to be mailed: [{time, type}], oldest first
    this.alerts = [];
    // the "email_notification" section, once read
    this.settings = null;
  }

  clear() {
    this.failed.clear();
    this.alerts = [];
  }

  // Events oldest first.
  apply(event) {
    if (event.code === MAIL_FAILED) {
      const who = String(event.devname);
      if (!this.failed.has(who)) this.failed.set(who, []);
      addOnce(this.failed.get(who), {time: Number(event.time), error: String(event.data || '')});
    } else if (event.code < 100) {
      addOnce(this.alerts, {time: Number(event.time), type: Number(event.type)});
    }
  }

  any() {
    return this.failed.size > 0;
  }

  // [{recipient, since, last, error}] for each enabled recipient whose latest failure
  // is newer than the last alert that went out to it. `nowS`: seconds, the service's clock.
  current(nowS) {
    const recipients = this.settings && Array.isArray(this.settings.Receipients) ? this.settings.Receipients : null;
    const out = [];
    for (const [who, fails] of this.failed) {
      const r = recipients ? recipients.find((x) => String(x.email) === who) : null;
      // Taken off the list or switched off: nothing is expected to reach it.
      if (recipients && (!r || !r.enable)) continue;
      const mask = r ? Number(r.mask) : 0xE;
      const wentOut = this.alerts.filter((a) => ((mask >> a.type) & 1) && a.time + SETTLE_S <= nowS &&
        !fails.some((f) => f.time >= a.time && f.time <= a.time + SETTLE_S)).map((a) => a.time);
      const sentAt = wentOut.length ? Math.max(...wentOut) : -Infinity;
      const open = fails.filter((f) => f.time > sentAt);
      if (open.length === 0) continue;
      const last = open.reduce((a, b) => (b.time >= a.time ? b : a));
      const since = Math.min(...open.map((x) => x.time));
      out.push({recipient: who, since, last: last.time, error: last.error});
    }
    return out;
  }
}
