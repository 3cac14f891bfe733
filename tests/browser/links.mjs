// Loads a page in headless Chromium and prints, as one JSON line, the
// targets of its links as the browser resolved them after the page's own
// scripts ran, with each link's text.
//
//   node links.mjs URL
import { withChromium } from './chromium.mjs';

const url = process.argv[2];
const links = await withChromium({}, [], async (page) => {
  await page.goto(url, { waitUntil: 'load' });
  return page.evaluate(() => [...document.links].map(
      (link) => ({ text: link.textContent, href: link.href })));
});
console.log(JSON.stringify(links));
