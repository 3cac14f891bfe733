// Plays the first video of a page in headless Chromium until it ends or
// has played past 1 s, and prints one JSON line: the page's HTTP status,
// how the wait ended ("ended", "played", "error" or "deadline"), the
// video's time and duration, and every response the browser got for the
// video (status and the Range it asked for).
//
//   node play.mjs URL
import { withChromium } from './chromium.mjs';

const url = process.argv[2];

await withChromium({}, ['--autoplay-policy=no-user-gesture-required'],
                   async (page) => {
  const fetched = [];
  page.on('response', (response) => {
    if (response.request().resourceType() !== 'media') return;
    fetched.push(response.request().allHeaders().then((headers) => ({
      status: response.status(),
      range: headers.range || '',
    })));
  });
  const response = await page.goto(url, { waitUntil: 'load' });
  const playback = await page.evaluate(() => new Promise((resolve) => {
    const video = document.querySelector('video');
    const finish = (how) => {
      clearTimeout(timer);
      resolve({
        how,
        currentTime: Math.round(video.currentTime * 100) / 100,
        duration: Math.round(video.duration * 100) / 100,
        error: video.error ? video.error.code : 0,
      });
    };
    // Only keeps a broken player from hanging the test.
    const timer = setTimeout(() => finish('deadline'), 90000);
    video.addEventListener('ended', () => finish('ended'));
    video.addEventListener('timeupdate', () => {
      if (video.currentTime > 1) finish('played');
    });
    video.addEventListener('error', () => finish('error'));
    video.muted = true;
    video.play().catch(() => {});
  }));
  console.log(JSON.stringify({
    status: response.status(),
    ...playback,
    clip: await Promise.all(fetched),
  }));
});
