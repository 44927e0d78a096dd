// Modal dialogs on the browser's own <dialog>, which keeps focus inside and closes on Escape.
import {h, uniqueId} from './dom.js';

// Opens a dialog and returns {dialog, body, footer, close}. `onClose` runs once when it closes.
export function openDialog(title, onClose) {
  const titleId = uniqueId('dlg');
  const body = h('div', {class: 'dialog-body'});
  const footer = h('div', {class: 'dialog-footer'});
  const closeButton = h('button', {type: 'button', class: 'dialog-x', 'aria-label': 'Close'}, '×');
  const dialog = h('dialog', {'aria-labelledby': titleId},
                   h('div', {class: 'dialog-head'}, h('h2', {id: titleId}, title), closeButton),
                   body, footer);
  const close = () => {
    if (dialog.open) dialog.close();
  };
  closeButton.addEventListener('click', close);
  dialog.addEventListener('close', () => {
    dialog.remove();
    if (onClose) onClose();
  });
  document.body.appendChild(dialog);
  dialog.showModal();
  return {dialog, body, footer, close};
}

// Asks before something is lost. `lines` say what will be lost; resolves true on confirmation.
export async function confirmAction(title, lines, confirmLabel) {
  return (await choose(title, lines, [{label: confirmLabel, value: true, danger: true}])) === true;
}

// Asks with more than one way forward: `choices` are {label, value, danger}, shown after Cancel.
// Resolves the chosen value, or null when cancelled or closed.
export function choose(title, lines, choices) {
  return new Promise((resolve) => {
    // The answer is given at the click itself: the dialog's close event comes a task later, and
    // what follows the answer (a picker put back) must not lag behind the click.
    const answer = (value) => {
      resolve(value);
      d.close();
    };
    const d = openDialog(title, () => resolve(null));
    d.dialog.classList.add('confirm');
    for (const line of lines) d.body.appendChild(h('p', {}, line));
    const cancel = h('button', {type: 'button', onclick: () => answer(null)}, 'Cancel');
    d.footer.append(cancel, ...choices.map((c) => h('button', {type: 'button', class: c.danger ? 'danger' : '',
                                                            onclick: () => answer(c.value)}, c.label)));
    cancel.focus();
  });
}

// Closes `dialog` and every dialog opened on top of it (a question it asked, a dialog it opened),
// the latest first; a question closed this way answers no.
export function closeWithAbove(dialog) {
  const open = [...document.querySelectorAll('dialog[open]')];
  const at = open.indexOf(dialog);
  if (at < 0) return;
  for (const above of open.slice(at).reverse()) above.close();
}
