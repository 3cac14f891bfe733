// Loads a page over HTTPS in headless Chromium, trusting exactly one
// certificate (by its public key pin), answering the server's password
// challenge, and prints what a viewer got as one JSON line: the status and
// the decoded size of the page's first picture.
//
//   node fetch.mjs URL SPKI_PIN USER PASSWORD
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [url, pin, username, password] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), 'oculix-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  httpCredentials: { username, password },
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--disable-quic',
         `--ignore-certificate-errors-spki-list=${pin}`],
});
try {
  const page = context.pages()[0] || await context.newPage();
  const response = await page.goto(url, { waitUntil: 'load' });
  const picture = await page.evaluate(() => {
    const image = document.images[0];
    return {
      imageWidth: image && image.complete ? image.naturalWidth : -1,
      imageHeight: image && image.complete ? image.naturalHeight : -1,
    };
  });
  console.log(JSON.stringify({ status: response.status(), ...picture }));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
