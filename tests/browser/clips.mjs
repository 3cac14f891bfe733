// Loads the alarm record's page in headless Chromium, plays every clip on
// it and prints one JSON line: the HTTP status, how many clips the page
// shows, how many played (their time moved on), each clip's duration in
// seconds as the page's video reads it, and how many have the alarm's
// picture as their poster.
//
//   node clips.mjs URL
import { withChromium } from './chromium.mjs';

const url = process.argv[2];

await withChromium({}, ['--autoplay-policy=no-user-gesture-required'],
                   async (page) => {
  const response = await page.goto(url, { waitUntil: 'load' });
  const result = await page.evaluate(async () => {
    const videos = [...document.querySelectorAll('video')];
    const durations = [];
    let played = 0;
    let posters = 0;
    for (const video of videos) {
      const source = video.querySelector('source');
      if (source && /\/alarms\/\d{8}-\d{6}-\d{3}\.jpg$/.test(video.poster) &&
          source.src.replace(/\.(mp4|webm)$/, '.jpg') === video.poster) {
        posters++;
      }
      video.muted = true;
      const moved = new Promise((resolve) => {
        const timer = setTimeout(() => resolve(false), 20000);
        video.addEventListener('timeupdate', () => {
          if (video.currentTime > 0.5) {
            clearTimeout(timer);
            resolve(true);
          }
        });
        video.addEventListener('error', () => resolve(false));
      });
      try {
        await video.play();
      } catch (error) {
        // Counted as not played below.
      }
      if (await moved) played++;
      video.pause();
      durations.push(Math.round(video.duration * 10) / 10);
    }
    return { clips: videos.length, played, posters, durations };
  });
  console.log(JSON.stringify({ status: response.status(), ...result }));
});
