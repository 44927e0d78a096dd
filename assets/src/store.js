// The console's one small store: who is logged in, which domain is shown, and the domain's
// latest device data for the views that share it.

const listeners = new Set();
const dataListeners = new Set();
let domainGuard = null;

export const store = {
  user: null,
  domainCount: 0,
  domain: 0,
  // Device data of the current domain as devices.loadDomain returns it; null until loaded.
  data: null,
};

export function setDomain(domain) {
  store.domain = domain;
  store.data = null;
  for (const listener of listeners) listener();
}

// `guard(next)` is asked before the user's choice of another domain is shown; it resolves false
// to keep the domain on screen (a page with changes unsaved asks first).
export function guardDomainChange(guard) {
  domainGuard = guard;
}

// The user asks for another domain. Nothing changes until the guard agrees, so no view reads or
// shows the new domain while the question is open. Resolves whether the domain is now shown.
export async function requestDomain(domain) {
  if (domain === store.domain) return true;
  if (domainGuard && !(await domainGuard(domain))) return false;
  setDomain(domain);
  return true;
}

// Runs `listener` whenever the shown domain changes.
export function onDomainChange(listener) {
  listeners.add(listener);
}

// Stores a successful reload of the shown domain and passes it to every data listener.
export function setData(data) {
  store.data = data;
  for (const listener of dataListeners) listener(data);
}

// Runs `listener(data)` after each successful reload of the shown domain; the returned
// function stops it (a dialog stops following when it closes).
export function onData(listener) {
  dataListeners.add(listener);
  return () => dataListeners.delete(listener);
}
