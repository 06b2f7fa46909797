// What the Node.js tests and the benchmark share: the built page's engine
// loaded from disk, the native command of a build, and a run of either on
// one input in a directory of its own.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, '../..');
export const DIST = path.resolve(process.env.SADDLIX_WEB_DIST || path.join(SOURCE_DIR, 'web/dist'));
export const COMMAND = path.resolve(process.env.SADDLIX_COMMAND || path.join(SOURCE_DIR, 'build/tools/saddlix'));
export const CORPUS = path.join(SOURCE_DIR, 'tests/corpus');

export async function loadBuiltEngine() {
  const { loadEngine, commandArgs, bookletName, safeName, WORK_DIR } = await import(path.join(DIST, 'engine.js'));
  const wasm = await WebAssembly.compile(fs.readFileSync(path.join(DIST, 'saddlix.wasm')));
  const engine = await loadEngine(wasm);
  const vocabulary = JSON.parse(fs.readFileSync(path.join(DIST, 'vocabulary.json'), 'utf8'));
  return { engine, vocabulary, commandArgs, bookletName, safeName, WORK_DIR };
}

export function scratchDir(tag) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `saddlix-web-${tag}-`));
}

// The native command on a copy of input named name, in a directory of its
// own, with args ending in the two file names: { status, stderr, bytes }.
export function runNative(input, args, name = path.basename(input)) {
  const dir = scratchDir('native');
  try {
    fs.copyFileSync(input, path.join(dir, name));
    const r = spawnSync(COMMAND, args, { cwd: dir, encoding: 'buffer' });
    const out = path.join(dir, args[args.length - 1]);
    return {
      status: r.status,
      stderr: r.stderr.toString('utf8'),
      bytes: fs.existsSync(out) ? fs.readFileSync(out) : null,
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The same run in the WebAssembly engine, the input written into its file
// system under name.
export function runWasm(engine, input, args, name = path.basename(input)) {
  const { FS } = engine;
  FS.writeFile(name, fs.readFileSync(input));
  const out = args[args.length - 1];
  try {
    const r = engine.run(args);
    let bytes = null;
    try {
      bytes = Buffer.from(FS.readFile(out));
    } catch {
      bytes = null;
    }
    return { status: r.status, stderr: r.stderr.map((l) => `${l}\n`).join(''), bytes };
  } finally {
    for (const f of FS.readdir('.')) if (f !== '.' && f !== '..') FS.unlink(f);
  }
}

export function commandVersion() {
  return execFileSync(COMMAND, ['--version'], { encoding: 'utf8' }).trim();
}

// A static server for the built page on 127.0.0.1 (a free port), as
// python3 -m http.server serves it; it remembers every path asked for.
export async function serveDist() {
  const http = await import('node:http');
  const types = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript',
    '.mjs': 'text/javascript',
    '.json': 'application/json',
    '.css': 'text/css',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
    '.pfb': 'application/octet-stream',
    '.bcmap': 'application/octet-stream',
  };
  const asked = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    asked.push(url.pathname);
    let p = path.normalize(decodeURIComponent(url.pathname));
    if (p.endsWith('/')) p += 'index.html';
    const file = path.join(DIST, p);
    if (!file.startsWith(DIST + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const close = () => {
    server.close();
    server.closeAllConnections();
  };
  return { origin: `http://127.0.0.1:${server.address().port}`, asked, close };
}

export async function launchChromium() {
  const puppeteer = (await import('puppeteer-core')).default;
  return puppeteer.launch({
    executablePath: process.env.SADDLIX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // root in a container has no sandbox to give; the page is our own.
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
  });
}
