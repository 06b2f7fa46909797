// Pictures of the page in headless Chromium, before and after a booklet of
// the sample document: page-before.png and page-after.png in the directory
// given (the README shows page-after.png, kept as examples/web-page.png).
// Usage: node screenshots.mjs DIR
import fs from 'node:fs';
import path from 'node:path';

import { SOURCE_DIR, launchChromium, serveDist } from './harness.mjs';

const out = path.resolve(process.argv[2] || 'screenshots');
fs.mkdirSync(out, { recursive: true });
const server = await serveDist();
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 1000 });
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-ready=true]');
  await page.screenshot({ path: path.join(out, 'page-before.png') });
  await (await page.$('#file')).uploadFile(path.join(SOURCE_DIR, 'examples/sample.pdf'));
  await page.waitForFunction(() => / pages?$/.test(document.getElementById('file-info').textContent));
  await page.click('#make');
  await page.waitForSelector('body[data-preview=done]');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(out, 'page-after.png') });
  console.log(path.join(out, 'page-before.png'));
  console.log(path.join(out, 'page-after.png'));
} finally {
  await browser.close();
  server.close();
}
