// Loads the live page in headless Chromium and prints, as one JSON line,
// what a viewer sees: the background colour, the decoded size of the
// snapshot, and (with --reload) whether the page reloaded by itself.
//
// The reload is awaited in the browser's virtual time, so the test does not
// sleep through the refresh interval.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const url = process.argv[2];
const waitForReload = process.argv.includes('--reload');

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
  const look = () => page.evaluate(() => {
    const image = document.images[0];
    return {
      background: getComputedStyle(document.body).backgroundColor,
      imageWidth: image ? image.naturalWidth : -1,
      imageHeight: image ? image.naturalHeight : -1,
      refresh: document.querySelector('meta[http-equiv="refresh"]')
                   ?.getAttribute('content') ?? null,
    };
  });
  const result = { status: response.status(), ...(await look()) };
  if (waitForReload) {
    const cdp = await context.newCDPSession(page);
    const reload = page.waitForRequest(
        (request) => request.isNavigationRequest(), { timeout: 20000 });
    await cdp.send('Emulation.setVirtualTimePolicy',
                   { policy: 'advance', budget: 60000 });
    result.reloadedUrl = (await reload).url();
  }
  console.log(JSON.stringify(result));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
