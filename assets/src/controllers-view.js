// The controllers of a domain with their battery unit, and the domain's preserved cache.
import {h, button} from './dom.js';
import {call} from './rpc.js';
import {memory, bbuState, volts, celsius, has, BBU} from './format.js';
import {WRITE_BACK_POLICIES} from './levels.js';
import {badge} from './rows.js';
import {messageLine, attempt} from './notice.js';
import {confirmAction} from './dialog.js';

function facts(pairs) {
  return h('dl', {class: 'facts'}, pairs.map(([term, value]) => [h('dt', {}, term), h('dd', {}, value)]));
}

function pciLocation(info) {
  const hex = (n, width) => Number(n).toString(16).padStart(width, '0');
  return hex(info.pci_tree, 4) + ':' + hex(info.pci_bus, 2) + ':' + hex(info.pci_device, 2) + '.' +
         Number(info.pci_function).toString(16);
}

// The arrays whose write-back cache the domain's battery protects, by name.
function writeBackArrays(data) {
  return (data.arrays || []).filter((vd) => WRITE_BACK_POLICIES.includes(Number(vd.cache_policy))).map((vd) => vd.array.aname);
}

function batteryPart(data, ctrl, refresh) {
  const domain = data.domain;
  const bbu = ctrl.bbu;
  if (!bbu || !bbu.bbu_installed) return h('p', {class: 'muted'}, 'No battery unit installed.');
  const line = messageLine();
  const command = (status, what, refusal, control) => attempt(line, what, async () => {
    await call('SetBBUStatus', {domain, status});
    refresh();
  }, control, refusal);
  const state = bbuState(bbu.bbu_status);
  const discharging = has(bbu.bbu_status, BBU.DISCHARGING);
  // A disabled unit cannot be enabled again from here, and a faulted one cannot be tested.
  const usable = has(bbu.bbu_status, BBU.ENABLED) && !has(bbu.bbu_status, BBU.FAULTED);
  const unprotected = writeBackArrays(data);
  const dependants = unprotected.length === 1 ? 'Array ' + unprotected[0] + ' uses'
    : 'Arrays ' + unprotected.join(', ') + ' use';
  const actions = [];
  if (discharging) {
    actions.push(button('Stop discharge test', (e) => command(3, 'Stopping the discharge test failed',
      'The controller refused to stop the discharge test; it ends by itself when the test is done.', e.currentTarget),
    {icon: 'stop'}));
  } else if (usable) {
    actions.push(button('Start discharge test', async (e) => {
      const control = e.currentTarget;
      if (unprotected.length > 0 && !await confirmAction('Start a discharge test now?', [
        dependants + ' the write-back cache. While the battery unit is being tested it cannot keep that cache: ' +
        'data the host counts as written is lost if the power fails during the test.',
        'Switch them to write-through first, or test at a quiet time.'], 'Start discharge test')) return;
      command(5, 'Starting the discharge test failed',
              'The controller refused to start the discharge test: the battery unit may be charging or not ready.', control);
    }, {icon: 'play'}));
  }
  if (usable || discharging) {
    actions.push(button('Disable battery unit', async (e) => {
      const control = e.currentTarget;
      const ok = await confirmAction('Disable the battery unit?', [
        'The battery unit of ' + ctrl.info.product_str + ' will be disabled.',
        'This cannot be undone from the console, nor through the service\'s API: enabling it again takes the ' +
        'controller\'s own tools.',
        (unprotected.length > 0 ? dependants + ' the write-back cache: its' : 'Cached') +
        ' data that is not yet on the disks is then lost if the power fails.'],
      'Disable battery unit');
      if (ok) {
        command(0, 'Disabling the battery unit failed',
                'The controller refused to disable the battery unit.', control);
      }
    }, {icon: 'power-off', class: 'danger'}));
  }
  const note = !usable && !discharging ? h('p', {class: 'hint'}, has(bbu.bbu_status, BBU.FAULTED)
    ? 'The battery unit has faulted: it protects no cache and cannot be tested. Have it replaced.'
    : 'The battery unit is disabled: it protects no cache. It cannot be enabled again from the console.') : null;
  return h('div', {class: 'battery'},
    h('h4', {}, h('span', {class: 'fa fa-battery-three-quarters', 'aria-hidden': 'true'}), ' Battery unit'),
    // The type is the driver's own number; the console knows no names for it.
    facts([['State', badge(state)], ['Voltage', volts(bbu.voltage_mv)],
           ['Temperature', celsius(bbu.temperature)], ['Type code', String(bbu.bbu_type) + ' (as the driver numbers it)']]),
    note,
    actions.length ? h('div', {class: 'actions'}, actions) : null,
    line);
}

function controllerCard(data, ctrl, refresh) {
  const info = ctrl.info;
  return h('article', {class: 'controller', 'data-controller': String(ctrl.id), tabindex: '-1'},
    h('h3', {}, h('span', {class: 'fa fa-server', 'aria-hidden': 'true'}), ' ', info.product_str,
      h('span', {class: 'muted'}, ' (controller ' + ctrl.id + ')')),
    facts([
      ['Vendor', info.vendor_str], ['Chip', info.ioc_str], ['Firmware', info.fw_rev],
      ['Serial number', info.sn_str], ['PCIe link', 'Gen' + info.pcie_speed + ' x' + info.pcie_width],
      ['PCI location', pciLocation(info)], ['Memory', info.ramsize ? memory(info.ramsize) : 'none'],
      ['Ports', String(info.num_ports)],
    ]),
    batteryPart(data, ctrl, refresh));
}

// Shown for controllers with cache memory, or wherever preserved data is waiting.
function cachePart(domain, pcache, hwraid, refresh) {
  if (pcache === null || pcache === undefined || (!hwraid && pcache === 0)) return null;
  const line = messageLine();
  return h('div', {class: 'pcache'},
    h('h4', {}, h('span', {class: 'fa fa-database', 'aria-hidden': 'true'}), ' Preserved cache'),
    facts([['Size', pcache + ' sectors (' + memory(pcache * 512) + ')']]),
    pcache > 0 ? h('div', {class: 'actions'}, button('Clear preserved cache', async (event) => {
      const control = event.currentTarget;
      const ok = await confirmAction('Clear the preserved cache?', [
        'The preserved cache holds ' + pcache + ' sectors of data that did not reach the disks.',
        'Clearing it discards that data for good.'], 'Clear preserved cache');
      if (ok) attempt(line, 'Clearing the preserved cache failed', async () => {
        await call('ClearPCache', {domain});
        refresh();
      }, control, 'The controller refused to clear the preserved cache; the data in it is still there.');
    }, {icon: 'eraser', class: 'danger'})) : null,
    line);
}

export function renderControllers(data, refresh) {
  return h('div', {class: 'controllers'},
    data.controllers.map((c) => controllerCard(data, c, refresh)),
    cachePart(data.domain, data.pcache, data.driver.hwraid, refresh));
}
