// Headless Chromium as a viewer for the tests: a fresh profile of its own,
// no traffic of its own, removed afterwards.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Runs `use(page)` in a fresh Chromium started with `options` (playwright's)
// and the extra command line `args`; returns what `use` returns.
export async function withChromium(options, args, use) {
  const profile = mkdtempSync(join(tmpdir(), 'oculix-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    ...options,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run',
           '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--disable-quic', ...args],
  });
  try {
    return await use(context.pages()[0] || await context.newPage());
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
