// Watches the live view page (live.html) in headless Chromium and prints
// one JSON line per event a viewer would notice:
//   {"moving": true, "background": ...}  once the picture has changed twice
//   {"alarm": true, "background": ...}   once the page turned red, after
//                                         FILE exists
//
//   node live.mjs URL FILE
//
// The picture is read from the page's <img> through a canvas, as painted.
import { chromium } from 'playwright-core';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const url = process.argv[2];
const alarmFlag = process.argv[3];

function look(page) {
  return page.evaluate(() => {
    const image = document.getElementById('live');
    let picture = null;
    if (image && image.complete && image.naturalWidth > 0) {
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 48;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0, 64, 48);
      const data = context.getImageData(0, 0, 64, 48).data;
      let hash = 0;
      for (let i = 0; i < data.length; i++) hash = (hash * 31 + data[i]) | 0;
      picture = hash;
    }
    return {
      background: getComputedStyle(document.body).backgroundColor,
      width: image ? image.naturalWidth : -1,
      picture,
    };
  });
}

const profile = mkdtempSync(join(tmpdir(), 'oculix-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--disable-quic'],
});
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  // Three different pictures in a row: the stream moves.
  const seen = new Set();
  let last = null;
  for (let i = 0; i < 1200 && seen.size < 3; i++) {
    last = await look(page);
    if (last.picture !== null) seen.add(last.picture);
    await sleep(50);
  }
  console.log(JSON.stringify({ moving: seen.size >= 3, ...last }));

  while (!existsSync(alarmFlag)) await sleep(20);
  for (let i = 0; i < 1200; i++) {
    last = await look(page);
    if (last.background === 'rgb(255, 0, 0)') break;
    await sleep(50);
  }
  console.log(JSON.stringify({ alarm: true, ...last }));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
