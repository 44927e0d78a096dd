// A failed verify in its array's dialog: when it failed, what to do, and a way to say it has
// been seen (kept in this browser), after which the health line no longer lists it.
import {h, fill, button} from './dom.js';
import {failuresOf, acknowledgeFailure, onRound} from './poller.js';
import {dateTime} from './format.js';
import {eventText} from './event-texts.js';

const ADVICE = {
  11: ['The controller met an error while it checked the array.',
       'Look at the event log around that time and at the SMART status of the member disks, then run the ' +
       'verify again. If it fails again, back up the data and replace the disk that reports errors.'],
  17: ['The verify found data that does not agree with the array\'s redundancy.',
       'Run the verify again. If it still finds differences, back up the data: a member disk may be ' +
       'returning wrong data.'],
};

// The box of array `id` of `domain`; it follows the poller's rounds while it is on screen.
export function failedVerifyPart(domain, id) {
  const box = h('div', {});
  let sig = null;
  const draw = () => {
    const failed = failuresOf(domain, id).filter((f) => f.acknowledgeable);
    const next = JSON.stringify(failed.map((f) => [f.event.code, f.event.time]));
    if (next === sig) return;
    sig = next;
    fill(box, failed.map((f) => h('div', {class: 'subcard failed-verify', role: 'group', 'aria-label': 'Verify failed'},
      h('h3', {}, h('span', {class: 'fa fa-exclamation-triangle', 'aria-hidden': 'true'}), ' Verify failed'),
      h('p', {}, 'At ' + dateTime(f.event.time) + ': ' + eventText(f.event)),
      (ADVICE[f.event.code] || []).map((line) => h('p', {}, line)),
      button('Acknowledge', () => acknowledgeFailure(f.event), {icon: 'check'}))));
  };
  draw();
  const stop = onRound(() => {
    if (!box.isConnected) {
      stop();
      return;
    }
    draw();
  });
  return box;
}
