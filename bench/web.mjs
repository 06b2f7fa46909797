// The WebAssembly rows of bench/run: the library compiled by emscripten
// (web/dist, as scripts/web builds it) makes booklets in Node.js, against
// the native command with --threads 1, and large inputs are made in the
// page in headless Chromium, with the memory the page reports.
//
// Usage: node bench/web.mjs --dist DIR --command SADDLIX [--runs N]
//          [--out REPORT.md] NAME=PATH=DESCRIPTION ...
//          [--memory NAME=PATH ...] [--chromium]
//
// Node.js: the module is compiled once; each input gets an instance of its
// own, so that its memory is that input's. The input is written into the
// module's file system beforehand, and a run is the command's call on it
// (reading the file into the module's memory, the booklet, writing it), as
// the native run is the command's process on the file. Runs alternate
// between the two; the medians are compared, and the two booklets must be
// the same bytes.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const opt = { runs: 5, dist: path.join(here, '../web/dist'), inputs: [], memory: [], chromium: false };
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  if (a === '--dist') opt.dist = path.resolve(args[++i]);
  else if (a === '--command') opt.command = path.resolve(args[++i]);
  else if (a === '--runs') opt.runs = Number(args[++i]);
  else if (a === '--out') opt.out = args[++i];
  else if (a === '--memory') opt.memory.push(args[++i]);
  else if (a === '--chromium') opt.chromium = true;
  else opt.inputs.push(a);
}
if (!opt.command) {
  console.error('bench/web.mjs: --command SADDLIX is needed');
  process.exit(2);
}

const log = (m) => console.error(`== ${m}`);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const ms = (s) => (s < 1 ? `${(s * 1000).toFixed(1)} ms` : `${s.toFixed(2)} s`);
const mb = (b) => `${(b / 1048576).toFixed(b < 10485760 ? 1 : 0)} MB`;
const seconds = (t0) => Number(process.hrtime.bigint() - t0) / 1e9;

const { loadEngine } = await import(path.join(opt.dist, 'engine.js'));
const wasm = await WebAssembly.compile(fs.readFileSync(path.join(opt.dist, 'saddlix.wasm')));

function nativeRun(input, out) {
  // A fresh file each time, as bench/run's own runs have: replacing a large
  // file costs its old pages first.
  fs.rmSync(out, { force: true });
  const t0 = process.hrtime.bigint();
  const r = spawnSync(opt.command, ['-q', '--threads', '1', input, out], { stdio: ['ignore', 'ignore', 'pipe'] });
  const wall = seconds(t0);
  if (r.status !== 0) throw new Error(`native command failed on ${input}: ${r.stderr}`);
  return wall;
}

// One engine for one input: the input in its file system, then timed runs.
async function wasmSession(input) {
  const engine = await loadEngine(wasm);
  const t0 = process.hrtime.bigint();
  engine.FS.writeFile('in.pdf', fs.readFileSync(input));
  const loadTime = seconds(t0);
  return {
    engine,
    loadTime,
    run() {
      const t = process.hrtime.bigint();
      const r = engine.run(['-q', 'in.pdf', 'out.pdf']);
      const wall = seconds(t);
      if (r.status !== 0) throw new Error(`WebAssembly run failed on ${input}: ${r.stderr.join(' ')}`);
      return wall;
    },
    // The booklet's bytes, whose buffer the next run writes into again
    // (as a process's output file reuses the system's page cache).
    take() {
      const b = engine.take('out.pdf');
      engine.reuse(b);
      return b;
    },
  };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'saddlix-bench-web-'));
const report = [];
try {
  report.push('## WebAssembly', '');
  report.push(
    'The library compiled by emscripten (`scripts/web`), the command\'s code run in Node.js ' +
      `${process.version} on files of the module's memory, against the native command with ` +
      `\`--threads 1\` (the WebAssembly build has one thread), alternately, median of ${opt.runs} ` +
      'runs after a warm-up; the two booklets are the same bytes.',
    '',
  );
  report.push('| input | size | native `--threads 1` | WebAssembly | WebAssembly / native (target <= 2) | WebAssembly memory |');
  report.push('|---|---|---|---|---|---|');
  for (const spec of opt.inputs) {
    const [name, file, desc] = spec.split('=');
    log(`WebAssembly: ${name}`);
    const s = await wasmSession(file);
    const nativeOut = path.join(scratch, `${name}-native.pdf`);
    nativeRun(file, nativeOut);
    s.run();
    const same = Buffer.from(s.take()).equals(fs.readFileSync(nativeOut));
    if (!same) throw new Error(`the WebAssembly booklet of ${name} differs from the native one`);
    const n = [];
    const w = [];
    for (let i = 0; i < opt.runs; i++) {
      n.push(nativeRun(file, nativeOut));
      w.push(s.run());
      s.take();
    }
    const ratio = median(w) / median(n);
    report.push(
      `| ${name}${desc ? ` (${desc})` : ''} | ${mb(fs.statSync(file).size)} | ${ms(median(n))} | ${ms(median(w))} | ` +
        `${ratio.toFixed(2)} ${ratio <= 2 ? 'met' : 'NOT met'} | ${mb(s.engine.memory())} |`,
    );
  }
  report.push('');

  if (opt.memory.length) {
    report.push('### Large inputs', '');
    report.push(
      'One booklet each, in Node.js (as above) and, with `--chromium`, in the page in headless Chromium ' +
        '(the file chosen in the form, "Make booklet" until the download is offered; the memory is what ' +
        'the page reports, the WebAssembly memory the booklet took).',
      '',
    );
    report.push('| input | size | native `--threads 1` | Node.js | Node.js memory | Chromium page | page reports |');
    report.push('|---|---|---|---|---|---|---|');
    let browser = null;
    let server = null;
    if (opt.chromium) {
      process.env.SADDLIX_WEB_DIST = opt.dist;
      const h = await import(path.join(here, '../web/tests/harness.mjs'));
      server = await h.serveDist();
      browser = await h.launchChromium();
    }
    for (const spec of opt.memory) {
      const [name, file] = spec.split('=');
      log(`large input: ${name}`);
      const nativeOut = path.join(scratch, `${name}-native.pdf`);
      const nt = nativeRun(file, nativeOut);
      fs.rmSync(nativeOut);
      const s = await wasmSession(file);
      const wt = s.run();
      s.take();
      const mem = s.engine.memory();
      let page = '-';
      let reported = '-';
      if (browser) {
        const p = await browser.newPage();
        try {
          await p.goto(`${server.origin}/`);
          await p.waitForSelector('body[data-ready=true]');
          await (await p.$('#file')).uploadFile(file);
          await p.waitForFunction(() => / pages?$/.test(document.getElementById('file-info').textContent), {
            timeout: 600000,
          });
          const t = process.hrtime.bigint();
          await p.click('#make');
          await p.waitForFunction(
            () => document.getElementById('download').hasAttribute('href') || !document.getElementById('error').hidden,
            { timeout: 600000 },
          );
          const err = await p.$eval('#error', (e) => (e.hidden ? '' : e.textContent));
          page = err ? `failed: ${err}` : ms(seconds(t));
          reported = await p.$eval('#memory', (e) => e.textContent.replace(/^· /, ''));
        } finally {
          await p.close();
        }
      }
      report.push(`| ${name} | ${mb(fs.statSync(file).size)} | ${ms(nt)} | ${ms(wt)} | ${mb(mem)} | ${page} | ${reported} |`);
    }
    if (browser) await browser.close();
    if (server) server.close();
    report.push('');
  }
} finally {
  fs.rmSync(scratch, { recursive: true, force: true });
}
const text = report.join('\n') + '\n';
if (opt.out) fs.appendFileSync(opt.out, `\n${text}`);
process.stdout.write(text);
