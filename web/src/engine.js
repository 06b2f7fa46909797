// The library compiled to WebAssembly, as the page's worker and Node.js use
// it: the saddlix command itself (its argument parsing, its summary line and
// its messages) run on files of the module's in-memory file system, the
// options interface for checking one value, and the page count.
import createSaddlix from './saddlix.js';

export { bookletName, commandArgs, safeName } from './command.js';

// Where the command works: inputs appear here (written or linked), and the
// booklet and the library's temporary file beside it are written here, so
// that messages name files as the user knows them.
export const WORK_DIR = '/work';

// The engine for a compiled module (WebAssembly.Module of saddlix.wasm).
export async function loadEngine(wasmModule) {
  let sink = null;
  const M = await createSaddlix({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    print: (line) => sink && sink.out.push(line),
    printErr: (line) => sink && sink.err.push(line),
  });
  // MEMFS grows a file by an eighth at a time once it passes 1 MiB, copying
  // all of it each time: writing a booklet of 50 MB cost several times more
  // than making it. Files here double instead, and a booklet's buffer that
  // its taker gives back (reuse) is the next file's, so that repeated
  // booklets do not pay again for fresh memory, whose first touch is most
  // of the cost of writing.
  const MEMFS = M.FS.filesystems.MEMFS;
  let spare = null;
  MEMFS.expandFileStorage = (node, wanted) => {
    const had = node.contents ? node.contents.length : 0;
    if (had >= wanted) return;
    const old = node.contents;
    if (spare && spare.length >= wanted && spare !== old) {
      node.contents = spare;
      spare = null;
    } else {
      node.contents = new Uint8Array(Math.max(wanted, had * 2, 256));
    }
    if (node.usedBytes > 0) node.contents.set(old.subarray(0, node.usedBytes), 0);
  };
  M.FS.mkdirTree(WORK_DIR);
  M.FS.chdir(WORK_DIR);

  const cString = (s) => {
    const n = M.lengthBytesUTF8(s) + 1;
    const p = M._malloc(n);
    M.stringToUTF8(s, p, n);
    return p;
  };
  const freeString = (p) => {
    // Passwords go through here too: nothing of them stays in the heap.
    const n = M.lengthBytesUTF8(M.UTF8ToString(p));
    M.HEAPU8.fill(0, p, p + n);
    M._free(p);
  };
  // Calls fn with an options object that has the given values set; the
  // first refused value ends it with the library's message.
  const withOptions = (values, fn) => {
    const o = M._saddlix_options_new();
    if (!o) return { error: M.UTF8ToString(M._saddlix_last_error()) };
    try {
      for (const [name, value] of Object.entries(values)) {
        const n = cString(name);
        const v = cString(value);
        const ok = M._saddlix_options_set(o, n, v);
        freeString(n);
        freeString(v);
        if (!ok) return { error: M.UTF8ToString(M._saddlix_last_error()) };
      }
      return fn(o);
    } finally {
      M._saddlix_options_free(o);
    }
  };

  return {
    FS: M.FS,
    WORKERFS: M.WORKERFS,

    // Runs the command with these arguments (without the program name).
    run(args) {
      sink = { out: [], err: [] };
      let status;
      try {
        status = M.callMain(args);
      } finally {
        const s = sink;
        sink = null;
        this.last = s;
      }
      return { status, stdout: this.last.out, stderr: this.last.err };
    },

    // '' when the options interface takes the value, else its message.
    check(name, value) {
      const r = withOptions({ [name]: value }, () => ({}));
      return r.error || '';
    },

    // The pages of the document at path as a booklet reads it, or the
    // library's message.
    pageCount(path, values = {}) {
      return withOptions(values, (o) => {
        const p = cString(path);
        const n = M._saddlix_page_count_with(p, o);
        freeString(p);
        return n < 0 ? { error: M.UTF8ToString(M._saddlix_last_error()) } : { pages: n };
      });
    },

    // The file at path, removed from the file system: its bytes, a view of
    // the file's own buffer (no copy).
    take(path) {
      const node = M.FS.lookupPath(path).node;
      const bytes = node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
      M.FS.unlink(path);
      return bytes;
    },

    // Gives the buffer of bytes that take returned back for the next file.
    reuse(bytes) {
      if (!spare || bytes.buffer.byteLength > spare.length) spare = new Uint8Array(bytes.buffer);
    },

    // Bytes of WebAssembly memory: it only grows, so this is also the most
    // any call has needed so far.
    memory() {
      return M.HEAPU8.length;
    },

  };
}
