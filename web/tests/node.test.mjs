// The WebAssembly build against the native command, in Node.js: the same
// arguments on the same file give the same exit status, the same summary
// line or message, and the same booklet to the byte. Every option of the
// page's table is tried with each value it documents, so an option added
// to the library and the command is checked here without a new case.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import { CORPUS, SOURCE_DIR, loadBuiltEngine, runNative, runWasm } from './harness.mjs';

const SAMPLE = path.join(SOURCE_DIR, 'examples/sample.pdf');
const corpus = (f) => path.join(CORPUS, f);

let w;
before(async () => {
  w = await loadBuiltEngine();
});

function argsFor(input, values) {
  const name = w.safeName(path.basename(input));
  return w.commandArgs(w.vocabulary, values, name, w.bookletName(name));
}

function same(input, values) {
  const args = argsFor(input, values);
  const native = runNative(input, args);
  const wasm = runWasm(w.engine, input, args);
  assert.equal(wasm.stderr, native.stderr, `messages of ${args.join(' ')}`);
  assert.equal(wasm.status, native.status, `status of ${args.join(' ')}`);
  if (native.bytes === null) {
    assert.equal(wasm.bytes, null, 'no booklet when the command makes none');
  } else {
    assert.ok(wasm.bytes, 'a booklet');
    assert.ok(wasm.bytes.equals(native.bytes), `the booklet of ${args.join(' ')} differs from the command's`);
  }
  return { native, wasm };
}

describe('booklets made by the WebAssembly build and by the command', () => {
  const cases = [
    { input: SAMPLE, values: {}, note: 'defaults' },
    { input: corpus('rl-8.pdf'), values: { sheet: 'a5', binding: 'right', duplex: 'long' }, note: 'sheet, binding, duplex' },
    {
      input: corpus('rl-300.pdf'),
      values: { signature: '4', range: '1-10,blank,11-z', cover: 'on' },
      note: 'signatures of a range with a blank, and a cover',
    },
    { input: corpus('cairo-mixed.pdf'), values: { margin: '5mm', gutter: '4mm', creep: '1mm', scale: '0.9' }, note: 'placement' },
    { input: corpus('rl-300.pdf'), values: { sides: 'front', sheets: '2-30' }, note: 'sides and sheets' },
    { input: corpus('q-objstm.pdf'), values: { content: 'decoded' }, note: 'decoded content, object streams' },
    { input: corpus('q-encrypted.pdf'), values: { password: 'owner' }, note: 'the owner password' },
    { input: corpus('e-r4-aes.pdf'), values: {}, note: 'AES-128, the empty password' },
    { input: corpus('v-cut30-cairo-16.pdf'), values: { recover: 'on' }, note: 'a damaged file with recover' },
    { input: corpus('v-cut30-cairo-16.pdf'), values: {}, note: 'a damaged file without recover: the hint' },
    { input: corpus('not-a-pdf.pdf'), values: {}, note: 'not a PDF' },
    { input: corpus('q-encrypted.pdf'), values: { password: 'nope' }, note: 'a wrong password' },
    { input: SAMPLE, values: { range: '12' }, note: 'a page the document lacks' },
    { input: SAMPLE, values: { margin: '400mm' }, note: 'a margin refused once the sheet is known' },
    { input: SAMPLE, values: { sheet: 'a9' }, note: 'a bad value: a usage error' },
  ];
  for (const c of cases) test(c.note, () => same(c.input, c.values));

  test('a booklet is really made where one is expected', () => {
    const { wasm } = same(SAMPLE, { sheet: 'a4' });
    assert.equal(wasm.status, 0);
    assert.match(wasm.stderr, /^saddlix: 10 input pages, 3 sheets, 6 output pages, A4 /);
    // The sample's plain booklet would be larger than the sample: auto packs it.
    assert.equal(wasm.bytes.subarray(0, 8).toString('latin1'), '%PDF-1.5');
  });
});

describe('every option of the page, with each value it documents', () => {
  test('the table has the options of the command', () => {
    const names = w.vocabulary.options.map((o) => o.name);
    for (const n of ['sheet', 'binding', 'duplex', 'range', 'signature', 'password']) assert.ok(names.includes(n), n);
    for (const g of w.vocabulary.groups) assert.ok(g.options.length > 0, g.title);
  });

  test('the values run as they do in the command', () => {
    let runs = 0;
    for (const o of w.vocabulary.options) {
      if (!o.form) continue;
      const values = new Set([...o.values, o.example, o.default].filter((v) => v !== ''));
      for (const v of values) {
        same(SAMPLE, { [o.name]: v });
        runs++;
      }
    }
    assert.ok(runs > 20, `only ${runs} runs`);
  });

  test('a value is checked with the message the command gives', () => {
    for (const o of w.vocabulary.options) {
      if (o.default !== '' && o.command === 'value') assert.equal(w.engine.check(o.name, o.default), '', o.name);
      const msg = w.engine.check(o.name, 'no such value!');
      if (msg === '') continue; // takes anything, like the password
      assert.match(msg, new RegExp(`^bad value for option '${o.name}': 'no such value!'`));
      if (o.command !== 'value') continue;
      const native = runNative(SAMPLE, [`--${o.name}=no such value!`, 'sample.pdf', 'out.pdf']);
      assert.equal(native.stderr.split('\n')[0], `saddlix: ${msg}`);
    }
  });
});

// The WebAssembly build reads and prints reals through its own copies of
// from_chars and to_chars (web/wasm/charconv_compat.h): values whose last
// digit is a near tie, or that need many digits, must come out as the
// native library's.
describe('numbers read and written as the native library does', () => {
  const cases = [
    { margin: '0.00005' },
    { margin: '1.23456789mm', gutter: '0.000049999' },
    { margin: '0.1in', creep: '7.77777777cm' },
    { scale: '0.3333333333333333' },
    { scale: '0.01' },
    { scale: '99.99999', sheet: '1234.56789x987.654321mm' },
    { 'back-offset': '0.00015,-0.00025', 'back-scale': '1.00005' },
    { sheet: '8.5x11in', margin: '0.125in', gutter: '.5' },
  ];
  for (const values of cases) {
    test(JSON.stringify(values), () => {
      const { native } = same(SAMPLE, values);
      assert.equal(native.status, 0, native.stderr);
    });
  }
});

describe('the page count', () => {
  const cases = [
    { file: 'rl-300.pdf', values: {}, pages: 300 },
    { file: 'q-encrypted.pdf', values: {}, pages: 4 },
    { file: 'q-encrypted.pdf', values: { password: 'nope' }, error: /^a password is needed to open q-encrypted\.pdf: / },
    { file: 'e-r6-user.pdf', values: {}, error: /^a password is needed to open e-r6-user\.pdf: / },
    { file: 'not-a-pdf.pdf', values: {}, error: /^no PDF objects found/ },
  ];
  for (const c of cases) {
    test(`${c.file} ${JSON.stringify(c.values)}`, () => {
      w.engine.FS.writeFile(c.file, fs.readFileSync(corpus(c.file)));
      const r = w.engine.pageCount(c.file, c.values);
      w.engine.FS.unlink(c.file);
      if (c.error) assert.match(r.error, c.error);
      else assert.deepEqual(r, { pages: c.pages });
    });
  }
});
