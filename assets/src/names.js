// Array names as the controller keeps them: at most 15 bytes of UTF-8 (a letter such as "Ä" takes
// two), and one name to one array of a domain, so that a name in a notice or an event is clear.
export const NAME_BYTES = 15;

const encoder = new TextEncoder();

export function nameBytes(name) {
  return encoder.encode(name).length;
}

// What the name field's hint says while the user types.
export function nameHint(name) {
  const used = nameBytes(name);
  if (used > NAME_BYTES) return 'At most ' + NAME_BYTES + ' bytes: ' + used + ' used, ' + (used - NAME_BYTES) + ' too many.';
  return 'At most ' + NAME_BYTES + ' bytes (letters such as "Ä" take two): ' + (NAME_BYTES - used) + ' left.';
}

// Why `name` cannot be given to an array of the domain in `data` (the array `self` keeps its own
// name), as a phrase; null when it can.
export function nameProblem(name, data, self) {
  if (name.trim() === '') return 'give the array a name';
  const used = nameBytes(name);
  if (used > NAME_BYTES) {
    return 'the name takes ' + used + ' bytes and the controller keeps at most ' + NAME_BYTES +
           ' (letters such as "Ä" take two); shorten it';
  }
  const other = (data ? data.arrays : []).find((vd) => vd.id !== self && vd.array.aname === name);
  if (other) return 'another array of this domain is already called ' + name + '; choose another name';
  return null;
}
