// Loads the live page in headless Chromium and prints, one JSON line per
// look, what a viewer sees: the background colour and the decoded size of
// the snapshot.
//
//   node look.mjs URL [--reload-when FILE]
//
// With --reload-when, it waits until FILE exists, then lets the page's own
// refresh happen and looks again at the page it reloaded. The refresh runs
// in the browser's virtual time, so nobody waits through the interval.
import { chromium } from 'playwright-core';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const url = process.argv[2];
const flagAt = process.argv.indexOf('--reload-when');
const reloadFlag = flagAt > 0 ? process.argv[flagAt + 1] : null;

function look(page) {
  return page.evaluate(() => {
    const image = document.images[0];
    return {
      background: getComputedStyle(document.body).backgroundColor,
      imageWidth: image && image.complete ? image.naturalWidth : -1,
      imageHeight: image && image.complete ? image.naturalHeight : -1,
      refresh: document.querySelector('meta[http-equiv="refresh"]')
                   ?.getAttribute('content') ?? null,
    };
  });
}

// Looks once the page has loaded and its picture has arrived; a page that
// is replaced while we look at it is looked at again. Polled from here, as
// the page's own timers stand still in paused virtual time.
async function lookAtLoaded(page) {
  let result = null;
  for (let attempt = 0; attempt < 200; attempt++) {
    try {
      result = await look(page);
      if (result.imageWidth !== -1) return result;
    } catch (error) {
      if (attempt >= 190) throw error;
    }
    await sleep(50);
  }
  return result;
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
  const response = await page.goto(url, { waitUntil: 'load' });
  const first = await look(page);
  console.log(JSON.stringify({ status: response.status(), ...first }));

  if (reloadFlag) {
    while (!existsSync(reloadFlag)) await sleep(20);
    const seconds = parseInt(first.refresh, 10);
    const cdp = await context.newCDPSession(page);
    const reload = page.waitForRequest(
        (request) => request.isNavigationRequest(), { timeout: 30000 });
    const reloaded = page.waitForEvent('load', { timeout: 30000 });
    await cdp.send('Emulation.setVirtualTimePolicy', {
      policy: 'pauseIfNetworkFetchesPending',
      // Past the refresh, and half an interval more for the reloaded page
      // to load, but short of its own refresh.
      budget: seconds * 1500,
    });
    const request = await reload;
    await reloaded;
    const second = await lookAtLoaded(page);
    console.log(JSON.stringify({ reloaded: request.url(), ...second }));
  }
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
