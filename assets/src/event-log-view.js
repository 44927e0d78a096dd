// The event log, newest first, 100 events a page, with clearing and the database download.
import {h, fill, button} from './dom.js';
import {call} from './rpc.js';
import {confirmAction} from './dialog.js';
import {messageLine, attempt, clearMessage, showDone} from './notice.js';
import {table, labelCells} from './rows.js';
import {dateTime} from './format.js';
import {eventText, SEVERITY} from './event-texts.js';
import {onRound} from './poller.js';

const PAGE = 100;
const view = {page: 0, count: 0, shown: false, loading: null, again: false};

function eventRow(e) {
  const sev = SEVERITY[e.type] || {name: 'Type ' + e.type, icon: 'question-circle', kind: 'info'};
  return h('tr', {class: 'event ' + sev.kind},
    h('td', {class: 'nowrap'}, dateTime(e.time)),
    h('td', {class: 'severity ' + sev.kind}, h('span', {class: 'fa fa-' + sev.icon, 'aria-hidden': 'true'}), ' ', sev.name),
    h('td', {}, eventText(e)),
    h('td', {}, e.devname),
    h('td', {}, e.data || null),
    h('td', {class: 'num'}, String(e.code)));
}

async function loadPage() {
  const count = await call('GetEventLogCount');
  view.count = count;
  const pages = Math.max(1, Math.ceil(count / PAGE));
  if (view.page >= pages) view.page = pages - 1;
  const events = await call('GetEventLog', {start: view.page * PAGE, length: PAGE});
  fill(view.table.tbody, events.length ? events.map((e) => labelCells(eventRow(e), view.table.tbody.headers))
    : h('tr', {}, h('td', {colspan: '6', class: 'muted'}, 'The event log is empty.')));
  view.position.textContent = count === 0 ? 'No events' : 'Events ' + (view.page * PAGE + 1) + '-' +
    (view.page * PAGE + events.length) + ' of ' + count + ' (page ' + (view.page + 1) + ' of ' + pages + ')';
  view.newer.disabled = view.page === 0;
  view.older.disabled = view.page + 1 >= pages;
}

// One read at a time; a reload asked for meanwhile (another page, new events) reads once more.
function reload() {
  if (view.loading) {
    view.again = true;
    return view.loading;
  }
  view.loading = (async () => {
    do {
      view.again = false;
      await attempt(view.line, 'The event log could not be read', loadPage, null,
                    'The event log could not be read: the service could not read its event database.');
    } while (view.again);
  })().finally(() => {
    view.loading = null;
  });
  return view.loading;
}

export const eventLogPage = {
  mount(root) {
    view.line = messageLine();
    view.table = table('Events, newest first', ['Time', 'Severity', 'Event', 'Device', 'Details', 'Code'], {stacked: true});
    view.position = h('span', {class: 'muted', 'aria-live': 'polite'}, '');
    view.newer = button('Newer', () => {
      view.page -= 1;
      reload();
    }, {icon: 'chevron-left', label: 'Newer events'});
    view.older = button('Older', () => {
      view.page += 1;
      reload();
    }, {icon: 'chevron-right', label: 'Older events'});
    const refresh = button('Refresh', reload, {icon: 'refresh'});
    const clear = button('Clear event log', async (e) => {
      const control = e.currentTarget;
      const ok = await confirmAction('Clear the event log?', [
        'All ' + view.count + ' events will be deleted from the event log.',
        'Download the event log first to keep a copy.'], 'Clear event log');
      if (!ok) return;
      const done = await attempt(view.line, 'Clearing the event log failed', async () => {
        await call('ClearEventLog');
        view.page = 0;
        await loadPage();
      }, control);
      if (done) showDone(view.line, 'The event log was cleared.');
    }, {icon: 'trash', class: 'danger'});
    const download = h('a', {href: '/eventlog', download: 'eventlog.db', class: 'button'},
                       h('span', {class: 'fa fa-download', 'aria-hidden': 'true'}), ' Download event log');
    // New events: the page on show is read again, the same page (newest first, so its events
    // move on by as many as came in).
    onRound((snap) => {
      if (view.shown && snap.eventCount !== null && snap.eventCount !== view.count) reload();
    });
    root.append(
      h('div', {class: 'page-head'}, h('h2', {}, 'Event log'),
        h('div', {class: 'actions'}, refresh, download, clear)),
      view.line,
      h('section', {class: 'card'},
        h('div', {class: 'pager'}, view.newer, view.position, view.older),
        view.table.node));
  },
  show() {
    view.page = 0;
    view.shown = true;
    clearMessage(view.line);
    reload();
  },
  hide() {
    view.shown = false;
  },
};

