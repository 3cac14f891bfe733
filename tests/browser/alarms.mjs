// Loads the alarm record's page in headless Chromium on a phone-sized
// screen and prints one JSON line: the HTTP status, how many thumbnails the
// page shows, how many of them arrived as pictures (and their size), whether
// the page fits the screen's width, and whether it holds any script.
//
//   node alarms.mjs URL
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const url = process.argv[2];

function look(page) {
  return page.evaluate(() => {
    const images = [...document.images];
    const loaded = images.filter((image) => image.complete &&
                                            image.naturalWidth > 0);
    return {
      thumbnails: images.length,
      loaded: loaded.length,
      naturalWidth: loaded.length ? loaded[0].naturalWidth : -1,
      naturalHeight: loaded.length ? loaded[0].naturalHeight : -1,
      shownWidth: images.length ?
          Math.round(images[0].getBoundingClientRect().width) : -1,
      fitsWidth: Number(document.documentElement.scrollWidth <=
                        window.innerWidth),
      screenWidth: window.innerWidth,
      scripts: document.scripts.length,
    };
  });
}

const profile = mkdtempSync(join(tmpdir(), 'oculix-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  javaScriptEnabled: false,
  viewport: { width: 390, height: 844 },
  isMobile: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--disable-quic'],
});
try {
  const page = context.pages()[0] || await context.newPage();
  const response = await page.goto(url, { waitUntil: 'load' });
  // Thumbnails near the screen arrive after the load; wait for them.
  let result = await look(page);
  for (let attempt = 0; attempt < 100 && result.loaded < result.thumbnails;
       attempt++) {
    await sleep(50);
    result = await look(page);
  }
  console.log(JSON.stringify({ status: response.status(), ...result }));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
