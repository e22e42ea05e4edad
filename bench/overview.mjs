// Times opening an atlas's overview in headless Chromium from file://, until
// every thumbnail on it is decoded:
//   node bench/overview.mjs RUNS NAME=ATLAS-DIR...
// Prints one line a name: the median of RUNS openings and the slowest. The window is tall enough to hold the
// whole overview, so that no thumbnail waits for a scroll. Needs Debian's
// Chromium (CHROMIUM, default /usr/bin/chromium) and playwright-core, found
// in tests/atlas/node_modules (npm ci --prefix tests/atlas).
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [runsText, ...atlases] = process.argv.slice(2);
const runs = parseInt(runsText, 10);
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.error(`chromium missing (${chromiumPath})`);
  process.exit(1);
}
const { chromium } = createRequire(path.join(here, '../tests/atlas/package.json'))('playwright-core');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                        args: ['--no-sandbox', '--disable-gpu'] });
try {
  for (const atlas of atlases) {
    const eq = atlas.indexOf('=');
    const name = atlas.slice(0, eq);
    const url = pathToFileURL(path.join(atlas.slice(eq + 1), 'index.html')).href;
    const times = [];
    let count = 0;
    // One page whose renderer is started, its caches off: each opening
    // reads and decodes every file again, as a first visit does.
    const context = await browser.newContext({ viewport: { width: 1280, height: 6000 } });
    const page = await context.newPage();
    const session = await context.newCDPSession(page);
    await session.send('Network.enable');
    await session.send('Network.setCacheDisabled', { cacheDisabled: true });
    await page.goto(pathToFileURL(path.join(here, 'CMakeLists.txt')).href);
    for (let i = 0; i < runs; ++i) {
      await page.goto('about:blank');
      const start = performance.now();
      await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 120000 });
      count = await page.evaluate(async () => {
        const images = [...document.querySelectorAll('#overview img')];
        await Promise.all(images.map((img) => img.decode()));
        return images.length;
      });
      times.push(performance.now() - start);
    }
    await context.close();
    console.log(`${name.padEnd(28)} ${String(count).padStart(3)} thumbnails  median ${(median(times) / 1000).toFixed(3)} s` +
                `  slowest ${(Math.max(...times) / 1000).toFixed(3)} s`);
  }
} finally {
  await browser.close();
}
