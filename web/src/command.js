// The command line that the page's choices stand for, and the names of the
// files it works on; the page builds it, the worker runs it.

// A file name for the work directory: the user's own, unless it could not
// be one there.
export function safeName(name) {
  return !name || name === '.' || name === '..' || name.includes('/') ? 'document.pdf' : name;
}

// thesis.pdf -> thesis-booklet.pdf
export function bookletName(name) {
  const stem = name.replace(/\.pdf$/i, '');
  return `${stem || 'document'}-booklet.pdf`;
}

// The command's arguments for the values of the form: every option whose
// value is not its default, as --NAME=VALUE (switches as --NAME), the
// password, then the two files.
export function commandArgs(vocabulary, values, input, output) {
  const args = [];
  for (const o of vocabulary.options) {
    const v = values[o.name];
    if (v === undefined || v === '' || o.command === null) continue;
    if (o.command === 'flag') {
      if (v.toLowerCase() === 'on') args.push(`--${o.name}`);
      continue;
    }
    if (o.name !== 'password' && v.toLowerCase() === o.default.toLowerCase()) continue;
    args.push(`--${o.name}=${v}`);
  }
  args.push('--', input, output);
  return args;
}
