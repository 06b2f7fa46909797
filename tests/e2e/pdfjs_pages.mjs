// Reads PDF files with pdf.js in Node.js, the way the page's previews do,
// and prints one JSON line per file: its page count, the operators that
// every page draws (a digest of their codes and arguments, page after
// page) and what pdf.js said while it read them, or the error that stopped
// it.
//
// Usage: node pdfjs_pages.mjs PDFJS_MODULE FILE...  (PDFJS_MODULE is
// pdfjs-dist's legacy/build/pdf.mjs)
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [moduleFile, ...files] = process.argv.slice(2);
const { getDocument, VerbosityLevel } = await import(pathToFileURL(moduleFile).href);
const said = [];
// pdf.js reports its warnings on the console.
console.log = (...a) => said.push(a.join(' '));
for (const file of files) {
  const line = { file };
  try {
    const doc = await getDocument({
      data: new Uint8Array(readFileSync(file)),
      verbosity: VerbosityLevel.WARNINGS,
      isEvalSupported: false,
    }).promise;
    line.pages = doc.numPages;
    line.ops = [];
    for (let i = 1; i <= doc.numPages; i++) {
      const page = await doc.getPage(i);
      const list = await page.getOperatorList();
      // Names of loaded fonts and images carry the document's number
      // within this process (g_d1_f2), the same for any document.
      const text = JSON.stringify([list.fnArray, list.argsArray]).replace(/_d\d+_/g, '_d_');
      line.ops.push(createHash('sha256').update(text).digest('hex'));
    }
    await doc.destroy();
  } catch (e) {
    line.error = String(e);
  }
  line.said = said.splice(0);
  process.stdout.write(JSON.stringify(line) + '\n');
}
