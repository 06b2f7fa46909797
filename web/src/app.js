// The page: the option form made from the command's own option table
// (vocabulary.json), the worker that runs the library, the preview of every
// side with pdf.js, and the download.
import { bookletName, commandArgs } from './command.js';
import * as pdfjs from './pdfjs/pdf.min.mjs';

// pdf.js's worker starts with the page, so that the preview needs nothing
// fetched later.
pdfjs.GlobalWorkerOptions.workerPort = new Worker(new URL('pdfjs/pdf.worker.min.mjs', import.meta.url), {
  type: 'module',
});

const $ = (id) => document.getElementById(id);
const PREVIEW_WIDTH = 320; // CSS pixels of one side in the preview

const state = {
  vocabulary: null,
  file: null,
  name: '', // the document's name in the worker
  pages: 0,
  errors: new Map(), // option name -> the library's message
  busy: false,
  url: null, // the booklet's object URL
  checks: 0,
};

const worker = new Worker(new URL('worker.js', import.meta.url), { type: 'module' });
const pending = new Map();
worker.onmessage = ({ data }) => {
  if (data.memory) $('memory').textContent = `· WebAssembly memory ${megabytes(data.memory)}`;
  if (data.type === 'progress') return progress(data);
  if (data.type === 'checked') return checked(data);
  const waiting = pending.get(data.type);
  if (waiting) {
    pending.delete(data.type);
    waiting(data);
  }
};
// Sends a request and waits for the reply of the given type (or a failure).
function ask(msg, reply, transfer = []) {
  return new Promise((resolve) => {
    pending.set(reply, resolve);
    pending.set('failed', (d) => {
      pending.delete(reply);
      resolve({ failed: d.message });
    });
    worker.postMessage(msg, transfer);
  });
}

function megabytes(n) {
  if (n < 1 << 20) return `${Math.max(1, Math.round(n / 1024))} KB`;
  return n >= 10 << 20 ? `${Math.round(n / (1 << 20))} MB` : `${(n / (1 << 20)).toFixed(1)} MB`;
}

function say(text) {
  $('message').textContent = text;
}

function showError(text) {
  const e = $('error');
  e.textContent = text;
  e.hidden = !text;
}

function progress({ phase, done, total }) {
  const bar = $('progress');
  bar.hidden = false;
  if (phase === 'read' && total) {
    bar.max = total;
    bar.value = done;
    say(`Reading the document: ${megabytes(done)} of ${megabytes(total)}`);
    if (done >= total) {
      bar.removeAttribute('value');
      say('Making the booklet…');
    }
  } else if (phase === 'write') {
    bar.removeAttribute('value');
    say(`Writing the booklet: ${megabytes(done)}`);
  }
}

// --- The form, one field per option of the command's table ---------------

function field(o) {
  const div = document.createElement('div');
  div.className = 'field';
  const id = `opt-${o.name}`;
  const label = document.createElement('label');
  label.htmlFor = id;
  label.textContent = o.name;
  div.append(label);

  let input;
  if (o.closed) {
    input = document.createElement('select');
    const choices = o.default === '' ? ['', ...o.values] : o.values;
    for (const v of choices) {
      const opt = document.createElement('option');
      opt.value = v;
      opt.textContent = v === '' ? '(not set)' : v === o.default ? `${v} (default)` : v;
      input.append(opt);
    }
    input.value = o.default;
  } else {
    input = document.createElement('input');
    input.type = 'text';
    input.autocomplete = 'off';
    input.spellcheck = false;
    input.value = o.default;
    if (o.example) input.placeholder = `such as ${o.example}`;
    if (o.values.length) {
      const list = document.createElement('datalist');
      list.id = `${id}-values`;
      for (const v of o.values) {
        const opt = document.createElement('option');
        opt.value = v;
        list.append(opt);
      }
      input.setAttribute('list', list.id);
      div.append(list);
    }
  }
  input.id = id;
  input.name = o.name;
  input.dataset.option = o.name;
  input.setAttribute('aria-describedby', `${id}-help ${id}-error`);
  div.append(input);

  const help = document.createElement('p');
  help.className = 'help';
  help.id = `${id}-help`;
  help.textContent = o.arg ? `${o.arg}: ${o.help}` : o.help;
  const error = document.createElement('p');
  error.className = 'error';
  error.id = `${id}-error`;
  div.append(help, error);

  input.addEventListener(o.closed ? 'change' : 'input', () => check(o.name, input.value));
  return div;
}

function buildForm(vocabulary) {
  const byName = new Map(vocabulary.options.map((o) => [o.name, o]));
  const groups = $('groups');
  vocabulary.groups.forEach((g, i) => {
    const details = document.createElement('details');
    details.open = i < 2;
    const summary = document.createElement('summary');
    summary.textContent = g.title;
    details.append(summary);
    const fieldset = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.className = 'visually-hidden';
    legend.textContent = g.title;
    fieldset.append(legend);
    if (g.note) {
      const note = document.createElement('p');
      note.className = 'help';
      note.textContent = g.note.charAt(0).toUpperCase() + g.note.slice(1) + '.';
      fieldset.append(note);
    }
    for (const name of g.options) fieldset.append(field(byName.get(name)));
    details.append(fieldset);
    groups.append(details);
  });
}

function values() {
  const v = {};
  for (const el of document.querySelectorAll('[data-option]')) v[el.dataset.option] = el.value.trim();
  const pw = $('password');
  if (!$('password-row').hidden && pw.value !== '') v.password = pw.value;
  return v;
}

// Each value is checked by the library as it is typed; the last answer for
// an option wins.
const latest = new Map();
function check(name, value) {
  const id = ++state.checks;
  latest.set(name, id);
  worker.postMessage({ type: 'check', id, name, value: value.trim() });
}
function checked({ id, name, message }) {
  if (latest.get(name) !== id) return;
  const input = $(`opt-${name}`);
  const empty = input.value.trim() === '';
  const text = empty ? '' : message;
  $(`opt-${name}-error`).textContent = text ? `saddlix: ${text}` : '';
  input.setAttribute('aria-invalid', text ? 'true' : 'false');
  if (text) state.errors.set(name, text);
  else state.errors.delete(name);
  updateMake();
}

function updateMake() {
  $('make').disabled = state.busy || !state.file || state.errors.size > 0;
}

// --- The document --------------------------------------------------------

// WebAssembly's memory and file offsets end at 4 GB and 2 GB: a larger
// document is for the command.
const MAX_INPUT = 2 ** 31 - 1;

async function choose(file) {
  if (!file) return;
  clearResult();
  showError('');
  $('password').value = '';
  $('password-row').hidden = true;
  $('file-info').textContent = `${file.name}, ${megabytes(file.size)}`;
  if (file.size > MAX_INPUT) {
    state.file = null;
    updateMake();
    showError(`${file.name} is larger than the 2 GB that the page can read: the saddlix command makes its booklet`);
    return;
  }
  state.file = file;
  await open();
}

async function open(password) {
  state.busy = true;
  updateMake();
  say('Reading the document…');
  showError('');
  const r = await ask({ type: 'open', file: state.file, password }, 'opened');
  state.busy = false;
  $('progress').hidden = true;
  if (r.failed) {
    showError(`saddlix: ${r.failed}`);
    say('');
  } else {
    state.name = r.name;
    if (r.error) {
      say('');
      if (/^a password is needed to open /.test(r.error)) {
        $('password-row').hidden = false;
        if (password) showError(`saddlix: ${r.error}`);
        else say('The document is encrypted: give its password.');
        $('password').focus();
      } else {
        showError(`saddlix: ${r.error}`);
      }
    } else {
      state.pages = r.pages;
      $('file-info').textContent = `${state.file.name}, ${megabytes(state.file.size)}, ${r.pages} page${r.pages === 1 ? '' : 's'}`;
      say('Ready: choose the options and make the booklet.');
    }
  }
  updateMake();
}

// --- The booklet ---------------------------------------------------------

function clearResult() {
  $('result').hidden = true;
  $('preview').replaceChildren();
  $('summary').textContent = '';
  const a = $('download');
  a.removeAttribute('href');
  if (state.url) URL.revokeObjectURL(state.url);
  state.url = null;
}

async function make(event) {
  event.preventDefault();
  if ($('make').disabled) return;
  const v = values();
  const output = bookletName(state.name);
  const args = commandArgs(state.vocabulary, v, state.name, output);
  clearResult();
  showError('');
  state.busy = true;
  updateMake();
  say('Making the booklet…');
  $('progress').hidden = false;
  $('progress').removeAttribute('value');
  const r = await ask({ type: 'make', args, output }, 'made');
  state.busy = false;
  $('progress').hidden = true;
  updateMake();
  if (r.failed) {
    showError(`saddlix: ${r.failed}`);
    say('');
    return;
  }
  const text = r.stderr.join('\n');
  if (r.status !== 0 || !r.blob) {
    // As the command prints it, but for the hint to its own help.
    showError(r.stderr.filter((l) => !/^Try 'saddlix --help'/.test(l)).join('\n'));
    say('');
    if (/: a password is needed to open /.test(text)) {
      $('password-row').hidden = false;
      $('password').focus();
    }
    return;
  }
  state.url = URL.createObjectURL(r.blob);
  const a = $('download');
  a.href = state.url;
  a.download = output;
  a.textContent = `Download ${output} (${megabytes(r.blob.size)})`;
  $('summary').textContent = text;
  $('result').hidden = false;
  // On a phone the result is below the form: bring it into view, and tell
  // a screen reader where the user now is.
  $('result-title').focus();
  say('Done.');
  await preview(new Uint8Array(await r.blob.arrayBuffer()), v.sides || 'both');
}

async function preview(bytes, sides) {
  const doc = await pdfjs.getDocument({
    data: bytes,
    isEvalSupported: false,
    cMapUrl: new URL('pdfjs/cmaps/', import.meta.url).href,
    cMapPacked: true,
    standardFontDataUrl: new URL('pdfjs/standard_fonts/', import.meta.url).href,
  }).promise;
  const box = $('preview');
  const n = doc.numPages;
  const pairs = sides === 'both';
  let row = null;
  for (let i = 1; i <= n; i++) {
    say(`Rendering the preview: side ${i} of ${n}`);
    const page = await doc.getPage(i);
    const base = page.getViewport({ scale: 1 });
    const scale = PREVIEW_WIDTH / base.width;
    const ratio = window.devicePixelRatio || 1;
    const viewport = page.getViewport({ scale: scale * ratio });
    const canvas = document.createElement('canvas');
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    canvas.style.width = `${Math.ceil(viewport.width / ratio)}px`;
    const sheet = pairs ? Math.ceil(i / 2) : i;
    const side = pairs ? (i % 2 ? 'front' : 'back') : sides === 'back' ? 'back' : 'front';
    const label = `Sheet ${sheet}, ${side}`;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `${label} (page ${i} of the booklet)`);
    canvas.className = 'side';
    const figure = document.createElement('figure');
    const caption = document.createElement('figcaption');
    caption.textContent = label;
    figure.append(canvas, caption);
    if (!pairs || i % 2) {
      row = document.createElement('div');
      row.className = 'sheet';
      box.append(row);
    }
    row.append(figure);
    await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
    page.cleanup();
  }
  await doc.destroy();
  say(`Done: ${n} side${n === 1 ? '' : 's'} to print.`);
  document.body.dataset.preview = 'done';
}

// --- Start ---------------------------------------------------------------

async function start() {
  const ready = new Promise((resolve) => pending.set('ready', resolve));
  const vocabulary = await (await fetch('vocabulary.json')).json();
  state.vocabulary = vocabulary;
  buildForm(vocabulary);
  const r = await Promise.race([ready, new Promise((resolve) => pending.set('failed', (d) => resolve({ failed: d.message })))]);
  pending.delete('failed');
  if (r.failed) {
    showError(`The library could not be loaded: ${r.failed}`);
    return;
  }
  $('version').textContent = r.version;
  // Offline use: a copy of the page's files (where the browser allows
  // service workers; a page opened from a file or without one just works
  // online).
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
  say('Choose a PDF to begin.');
  document.body.dataset.ready = 'true';

  $('file').addEventListener('change', (e) => choose(e.target.files[0]));
  const drop = $('drop');
  for (const t of ['dragenter', 'dragover']) {
    document.addEventListener(t, (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) drop.classList.remove('over');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const f = [...(e.dataTransfer?.files || [])].find((x) => /\.pdf$/i.test(x.name) || x.type === 'application/pdf');
    if (f) choose(f);
  });
  $('password-row').addEventListener('submit', (e) => {
    e.preventDefault();
    open($('password').value);
  });
  $('options').addEventListener('submit', make);
}

start();
