// The page's worker: it holds the WebAssembly library, so that a booklet of
// a large document never stops the page. The chosen file is mounted as it
// is (WORKERFS reads it in slices; no copy of it is made in JavaScript), the
// command runs on it, and the booklet comes back to the page as a Blob.
import { WORK_DIR, loadEngine, safeName } from './engine.js';

const IN_DIR = '/in';
const CHUNK = 8 << 20;

let engine = null;
let current = null; // { name: the name in WORK_DIR, size }

async function compile() {
  const response = fetch('saddlix.wasm');
  try {
    return await WebAssembly.compileStreaming(response);
  } catch {
    // A server that does not say application/wasm.
    return WebAssembly.compile(await (await fetch('saddlix.wasm')).arrayBuffer());
  }
}

function post(msg, transfer = []) {
  self.postMessage({ ...msg, memory: engine ? engine.memory() : 0 }, transfer);
}

// Reads of the mounted file and writes of the booklet tell the page how far
// they are; messages go out while the library is still working.
function watchProgress() {
  const { FS, WORKERFS } = engine;
  const read = WORKERFS.stream_ops.read;
  WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
    let done = 0;
    while (done < length) {
      const n = read(stream, buffer, offset + done, Math.min(CHUNK, length - done), position + done);
      if (n <= 0) break;
      done += n;
      post({ type: 'progress', phase: 'read', done: position + done, total: stream.node.size });
    }
    return done;
  };
  const write = FS.write;
  let written = 0;
  FS.write = (stream, buffer, offset, length, position, canOwn) => {
    const n = write(stream, buffer, offset, length, position, canOwn);
    written += n;
    if (length >= 65536) post({ type: 'progress', phase: 'write', done: written });
    return n;
  };
  return () => {
    written = 0;
  };
}
let resetWritten = () => {};

function clearWork() {
  const { FS } = engine;
  for (const f of FS.readdir(WORK_DIR)) if (f !== '.' && f !== '..') FS.unlink(`${WORK_DIR}/${f}`);
}

function open(file) {
  const { FS, WORKERFS } = engine;
  clearWork();
  try {
    FS.unmount(IN_DIR);
  } catch {
    // nothing mounted yet
  }
  FS.mkdirTree(IN_DIR);
  FS.mount(WORKERFS, { files: [file] }, IN_DIR);
  const name = safeName(file.name);
  FS.symlink(`${IN_DIR}/${file.name}`, `${WORK_DIR}/${name}`);
  current = { name, size: file.size };
  return name;
}

const handlers = {
  open({ file, password }) {
    const name = open(file);
    const r = engine.pageCount(name, password ? { password } : {});
    post({ type: 'opened', name, ...r });
  },
  check({ id, name, value }) {
    post({ type: 'checked', id, name, message: engine.check(name, value) });
  },
  make({ args, output }) {
    if (!current) throw new Error('no document');
    resetWritten();
    const r = engine.run(args);
    // The booklet goes to the page as a Blob, made here so that the copy of
    // a large booklet never holds up the page.
    let blob = null;
    try {
      blob = new Blob([engine.take(`${WORK_DIR}/${output}`)], { type: 'application/pdf' });
    } catch {
      blob = null;
    }
    post({ type: 'made', status: r.status, stderr: r.stderr, blob, output });
  },
};

const ready = (async () => {
  engine = await loadEngine(await compile());
  resetWritten = watchProgress();
  const r = engine.run(['--version']);
  post({ type: 'ready', version: r.stdout.join('\n') });
})().catch((e) => post({ type: 'failed', message: String(e && e.message ? e.message : e) }));

self.onmessage = async ({ data }) => {
  await ready;
  try {
    handlers[data.type](data);
  } catch (e) {
    post({ type: 'failed', request: data.type, message: String(e && e.message ? e.message : e) });
  }
};
