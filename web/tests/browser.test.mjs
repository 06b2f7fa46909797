// The page in a real browser (Debian's Chromium, headless, driven by
// puppeteer-core): a document is chosen, options are set in the form as a
// user sets them, the booklet is made and downloaded, and the download is
// compared byte for byte with the booklet of the native command given the
// same options by hand. The preview shows one rendered canvas per side; a
// damaged file and a wrong password show the library's message and no
// download; nothing is ever asked of another origin.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { CORPUS, launchChromium, runNative, scratchDir, serveDist } from './harness.mjs';

let server;
let browser;
const requests = []; // every URL any page asked for

before(async () => {
  server = await serveDist();
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function openPage() {
  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.origin}/`);
  await page.waitForSelector('body[data-ready=true]', { timeout: 30000 });
  const downloads = scratchDir('download');
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  return { page, errors, downloads, cdp };
}

// Chooses the file as a user does, and waits until the page has read it.
async function choose(page, file) {
  const input = await page.$('#file');
  await input.uploadFile(file);
  await page.waitForFunction(
    (name) => {
      const info = document.getElementById('file-info').textContent;
      return (
        info.startsWith(name) &&
        (/pages?$/.test(info) || !document.getElementById('password-row').hidden || !document.getElementById('error').hidden)
      );
    },
    { timeout: 30000 },
    path.basename(file),
  );
}

// Sets an option in the form: a list is chosen from, a text field typed in.
async function setOption(page, name, value) {
  const sel = `#opt-${name}`;
  const tag = await page.$eval(sel, (e) => e.tagName);
  if (tag === 'SELECT') {
    await page.select(sel, value);
  } else {
    await page.click(sel, { clickCount: 3 });
    await page.keyboard.press('Backspace');
    await page.type(sel, value);
  }
}

async function typePassword(page, password) {
  await page.waitForSelector('#password-row:not([hidden])');
  await page.type('#password', password);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => / pages?$/.test(document.getElementById('file-info').textContent) || !document.getElementById('error').hidden);
}

// Makes the booklet and waits for the result or the message.
async function make(page) {
  await page.waitForSelector('#make:not([disabled])');
  await page.click('#make');
  await page.waitForFunction(
    () => document.body.dataset.preview === 'done' || !document.getElementById('error').hidden,
    { timeout: 120000 },
  );
}

async function download(page, dir, cdp) {
  const done = new Promise((resolve, reject) => {
    cdp.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed') resolve();
      if (e.state === 'canceled') reject(new Error('download canceled'));
    });
  });
  const name = await page.$eval('#download', (a) => a.download);
  await page.click('#download');
  await done;
  return fs.readFileSync(path.join(dir, name));
}

// Each canvas of the preview, as the share of its pixels that are not white.
function inkOfCanvases(page) {
  return page.$$eval('#preview canvas', (canvases) =>
    canvases.map((c) => {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let ink = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 200 || d[i + 1] < 200 || d[i + 2] < 200) ink++;
      return ink / (c.width * c.height);
    }),
  );
}

const cases = [
  {
    note: 'sheet, binding, duplex, signature and a range with a blank',
    file: 'rl-8.pdf',
    form: { sheet: 'a5', binding: 'right', duplex: 'long', signature: '1', range: '1-3,blank,4-7' },
    command: ['--sheet=a5', '--binding=right', '--duplex=long', '--range=1-3,blank,4-7', '--signature=1'],
  },
  {
    note: 'a document that asks for its password (AES-256)',
    file: 'e-r6-user.pdf',
    password: 'user',
    form: { sides: 'front' },
    command: ['--sides=front', '--password=user'],
  },
  {
    note: 'a password with a letter beyond ASCII',
    file: 'e-r3-latin-password.pdf',
    password: 'päss',
    form: {},
    command: ['--password=päss'],
  },
  {
    note: 'the defaults, on a document of mixed page sizes',
    file: 'cairo-mixed.pdf',
    form: {},
    command: [],
  },
];

describe('the page in Chromium', () => {
  for (const c of cases) {
    test(c.note, async () => {
      const { page, errors, downloads, cdp } = await openPage();
      try {
        const file = path.join(CORPUS, c.file);
        await choose(page, file);
        if (c.password) await typePassword(page, c.password);
        for (const [k, v] of Object.entries(c.form)) await setOption(page, k, v);
        await make(page);
        assert.equal(await page.$eval('#error', (e) => e.hidden), true, await page.$eval('#error', (e) => e.textContent));

        const out = c.file.replace(/\.pdf$/, '-booklet.pdf');
        const native = runNative(file, [...c.command, c.file, out]);
        assert.equal(native.status, 0, native.stderr);
        const bytes = await download(page, downloads, cdp);
        assert.ok(bytes.equals(native.bytes), 'the download is the command\'s booklet');
        assert.equal(await page.$eval('#summary', (e) => e.textContent), native.stderr.trimEnd());

        const sides = Number(/, (\d+) output pages?,/.exec(native.stderr)[1]);
        const ink = await inkOfCanvases(page);
        assert.equal(ink.length, sides, 'one canvas per side');
        for (const [i, share] of ink.entries()) assert.ok(share > 0.001, `side ${i + 1} is blank`);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
        fs.rmSync(downloads, { recursive: true, force: true });
      }
    });
  }

  const refusals = [
    { note: 'a damaged file', file: 'v-cut30-cairo-16.pdf', command: [] },
    { note: 'not a PDF', file: 'not-a-pdf.pdf', command: [] },
    { note: 'a wrong password', file: 'e-r6-user.pdf', password: 'use', command: ['--password=use'] },
  ];
  for (const c of refusals) {
    test(`${c.note}: the library's message, and no download`, async () => {
      const { page, errors } = await openPage();
      try {
        const file = path.join(CORPUS, c.file);
        await choose(page, file);
        const native = runNative(file, [...c.command, c.file, 'out.pdf']);
        assert.equal(native.status, 1);
        if (c.password) {
          await typePassword(page, c.password);
          assert.equal(await page.$eval('#error', (e) => e.textContent), native.stderr.trimEnd());
        }
        await make(page);
        assert.equal(await page.$eval('#error', (e) => e.textContent), native.stderr.trimEnd());
        assert.equal(await page.$eval('#result', (e) => e.hidden), true);
        assert.equal(await page.$eval('#download', (a) => a.hasAttribute('href')), false);
        assert.deepEqual(errors, []);
      } finally {
        await page.close();
      }
    });
  }

  test('a bad value is refused as it is typed, and the booklet cannot be made', async () => {
    const { page } = await openPage();
    try {
      await choose(page, path.join(CORPUS, 'rl-4.pdf'));
      await setOption(page, 'margin', '5furlongs');
      await page.waitForFunction(() => document.getElementById('opt-margin-error').textContent !== '');
      const native = runNative(path.join(CORPUS, 'rl-4.pdf'), ['--margin=5furlongs', 'rl-4.pdf', 'out.pdf']);
      assert.equal(await page.$eval('#opt-margin-error', (e) => e.textContent), native.stderr.split('\n')[0]);
      assert.equal(await page.$eval('#make', (b) => b.disabled), true);
      await setOption(page, 'margin', '5mm');
      await page.waitForSelector('#make:not([disabled])');
    } finally {
      await page.close();
    }
  });

  // Last: it ends the server.
  test('once loaded, it works without the network', async () => {
    const { page, downloads, cdp } = await openPage();
    try {
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      server.close();
      await page.reload();
      await page.waitForSelector('body[data-ready=true]', { timeout: 30000 });
      assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'served by the service worker');
      const file = path.join(CORPUS, 'rl-5.pdf');
      await choose(page, file);
      await make(page);
      const native = runNative(file, ['rl-5.pdf', 'rl-5-booklet.pdf']);
      assert.ok((await download(page, downloads, cdp)).equals(native.bytes));
    } finally {
      await page.close();
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  });

  test('nothing was asked of another origin', () => {
    assert.ok(requests.length > 5);
    const strangers = requests.filter((u) => !u.startsWith(`${server.origin}/`) && !u.startsWith('blob:') && !u.startsWith('data:'));
    assert.deepEqual(strangers, []);
    assert.ok(requests.includes(`${server.origin}/saddlix.wasm`), 'the worker\'s requests are seen too');
  });
});
