// Whether a domain's write-back cache survives a power failure.
import {has, BBU} from './format.js';

// Why the domain's write-back cache is not protected against a power failure, or null: no
// battery unit is ready (missing, faulted, disabled or under a discharge test).
export function cacheUnprotected(controllers) {
  const installed = controllers.filter((c) => c.bbu && c.bbu.bbu_installed);
  const ready = (s) => has(s, BBU.ENABLED) && !has(s, BBU.FAULTED | BBU.DISCHARGING);
  if (installed.some((c) => ready(c.bbu.bbu_status))) return null;
  if (installed.length === 0) return 'no battery unit is installed';
  const c = installed[0];
  const s = c.bbu.bbu_status;
  const what = has(s, BBU.FAULTED) ? 'has faulted' : has(s, BBU.DISCHARGING) ? 'is under a discharge test' : 'is disabled';
  return 'the battery unit of ' + c.info.product_str + ' ' + what;
}
