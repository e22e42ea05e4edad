// The atlas pages in headless Chromium, driven by Playwright:
//   node atlas_browser.mjs ATLAS-DIR EXPECTED-PNG OUT-DIR
// ATLAS-DIR holds the sample releases written with --atlas into pc/, pc98/
// and apple2/. Exit status 0 when every check passes, 77 when Chromium or
// playwright-core is missing (the test is skipped), 1 otherwise.
import { execFileSync } from 'node:child_process';
import { existsSync, copyFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [atlasDir, expectedPng, outDir] = process.argv.slice(2);
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) {
  console.log(`chromium missing (${chromiumPath}): skipped`);
  process.exit(77);
}
let chromium;
try {
  chromium = createRequire(import.meta.url)('playwright-core').chromium;
} catch {
  console.log('playwright-core missing (npm install in tests/atlas): skipped');
  process.exit(77);
}

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

const page_url = (release, hash = '') => pathToFileURL(path.join(atlasDir, release, 'index.html')).href + hash;

const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                        args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'] });
const context = await browser.newContext({ viewport: { width: 960, height: 640 }, deviceScaleFactor: 1, locale: 'en-US' });
const problems = [];
context.on('request', (request) => {
  if (!/^(file|data):/.test(request.url())) problems.push(`network request ${request.url()}`);
});
context.on('requestfailed', (request) => problems.push(`failed ${request.url()}`));
const page = await context.newPage();
page.on('console', (message) => {
  if (message.type() === 'error' || message.type() === 'warning') {
    problems.push(`console ${message.type()}: ${message.text()}`);
  }
});
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));

// The centre of the map on view, in tiles, from the permalink.
async function viewFromHash() {
  const hash = await page.evaluate(() => location.hash);
  const view = Object.fromEntries(hash.slice(1).split('&').map((p) => p.split('=')));
  return { map: view.map, x: parseFloat(view.x), y: parseFloat(view.y), z: parseFloat(view.z), hash };
}

try {
  // The overview: 31 labelled thumbnails, grouped.
  await page.goto(page_url('pc'));
  const labels = await page.$$eval('#overview .thumb .label', (nodes) => nodes.map((n) => n.textContent));
  check(labels.length === 31, `overview shows 31 thumbnails (${labels.length})`);
  check(labels[0] === '1. Legends' && labels[30] === '31. X Ozy\'s Palace',
        `labels in catalogue order (${labels[0]} … ${labels[30]})`);
  const groups = await page.$$eval('#overview h3', (nodes) => nodes.map((n) => n.textContent));
  const surfaces = 'Legends|Pangea|B.C.|A.D.|Aftermath|Mercury|Venus|Mars|Jupiter|Saturn|Uranus|Neptune|Pluto|X';
  check(groups.join('|') === surfaces,
        `groups are the surfaces (${groups.join('|')})`);
  const firstLoaded = await page.$eval('#overview .thumb img', (img) => img.decode().then(() => img.naturalWidth));
  check(firstLoaded === 256, `first thumbnail loads, the small picture (${firstLoaded} pixels wide)`);
  await page.screenshot({ path: path.join(outDir, 'atlas-overview.png') });

  // A map opens from its thumbnail.
  await page.click('.thumb[href="#map=BC.Le_Jester"]');
  await page.waitForSelector('#viewer:not([hidden]) .leaflet-image-layer');
  const opened = await viewFromHash();
  check(opened.map === 'BC.Le_Jester', `thumbnail opens its map (${opened.hash})`);
  check(await page.$eval('#map-title', (n) => n.textContent) === '6. B.C. Le Jester', 'viewer names the map');

  // A known view: Legends centred on tile (12, 40) at 2x.
  await page.goto(page_url('pc', '#map=Legends&x=12.5&y=40.5&z=1'));
  await page.waitForSelector('.leaflet-image-layer');
  await page.$eval('.leaflet-image-layer', (img) => img.decode());
  const box = await page.$eval('#map', (n) => {
    const r = n.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.move(box.x + 40, box.y + 40);  // (13, 41) at 32 screen pixels a tile
  const readout = await page.$eval('#readout', (n) => n.textContent);
  check(readout.startsWith('(13, 41) code '), `pointer shows the tile under it (${readout})`);
  await page.mouse.move(box.x, box.y);
  const over = await page.$eval('#readout', (n) => n.textContent);
  check(over === '(12, 40) code 05 = tile 01:1 | slot 3: 20:0', `pointer over the monster at (12, 40) (${over})`);

  // The monster table's slot 3 stands there; its tooltip says what it is.
  const markers = await page.$$('path.atlas-monster');
  check(markers.length > 0, `monster markers drawn (${markers.length})`);
  await page.hover('path.atlas-slot-3');
  const tooltip = await page.$eval('.leaflet-tooltip', (n) => n.textContent);
  check(tooltip === 'slot 3: tile 20:0 on 01:0 at (12, 40)', `monster marker of slot 3 (${tooltip})`);
  await page.screenshot({ path: path.join(outDir, 'atlas-pointer.png') });
  const differences = await page.$$('path.atlas-difference');
  check(differences.length === 1, `one difference line on Legends (${differences.length})`);
  const doors = await page.$$('path.atlas-door');
  check(doors.length === 4, `four time doors on Legends (${doors.length})`);

  // The screenshot at the known view (the pointer moved off the map first).
  await page.mouse.move(2, 2);
  const shot = path.join(outDir, 'atlas-view.png');
  await page.screenshot({ path: shot });
  if (process.env.U2_UPDATE_EXPECTED) copyFileSync(shot, expectedPng);
  let differing = -1;
  try {
    execFileSync('compare', ['-metric', 'AE', '-fuzz', '2%', shot, expectedPng, 'null:'], { stdio: 'pipe' });
    differing = 0;
  } catch (error) {
    differing = parseFloat(String(error.stderr));  // compare exits 1 when pixels differ
  }
  check(differing >= 0 && differing <= 960 * 640 / 200,  // up to half a percent: font rendering
        `screenshot matches ${path.basename(expectedPng)} (${differing} pixels differ)`);

  // Keys pan and zoom; the permalink follows and restores the view.
  await page.focus('#map');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Equal');
  await page.waitForTimeout(600);
  const moved = await viewFromHash();
  check(moved.x > 12.5 && moved.z > 1, `keys pan and zoom (${moved.hash})`);
  const link = await page.$eval('#permalink', (a) => a.getAttribute('href'));
  check(link === moved.hash, 'the link names the view');
  const again = await context.newPage();
  await again.goto(page_url('pc', link));
  await again.waitForSelector('.leaflet-image-layer');
  const restoredHash = await again.evaluate(() => location.hash);
  check(restoredHash === link, `permalink restores the view (${restoredHash})`);
  await again.close();

  // Another release, same map, same place.
  await page.click('header .releases a.release:text("NEC PC-98")');
  await page.waitForURL(/pc98\/index\.html/);
  await page.waitForSelector('.leaflet-image-layer');
  const switched = await viewFromHash();
  check(switched.map === 'Legends' && Math.abs(switched.x - moved.x) < 0.01 && Math.abs(switched.y - moved.y) < 0.01,
        `release switch keeps map and place (${switched.hash})`);
  check(Math.abs(switched.z - (moved.z - 1)) < 0.01, 'release switch keeps the tile size on screen');
  const pc98Readout = await page.evaluate(() => document.title);
  check(pc98Readout === 'Atlas: NEC PC-98', `the PC-98 page (${pc98Readout})`);

  // The parent page links the three releases.
  await page.goto(pathToFileURL(path.join(atlasDir, 'index.html')).href);
  const releases = await page.$$eval('ul.releases a.release', (nodes) => nodes.map((n) => n.textContent));
  check(releases.join('|') === 'Apple II|IBM PC|NEC PC-98', `parent page links the releases (${releases.join('|')})`);
  // Each shows its Earth maps' thumbnails (14 of the 31 maps), all decoded.
  const strips = await page.$$eval('ul.releases .strip', (nodes) => nodes.map((n) => n.querySelectorAll('img').length));
  check(strips.join('|') === '14|14|14', `parent page shows the Earth maps (${strips.join('|')})`);
  const decoded = await page.$$eval('.strip img', (imgs) =>
    Promise.all(imgs.map((img) => img.decode().then(() => img.naturalWidth > 0, () => false))));
  check(decoded.every((ok) => ok), 'every thumbnail of the parent page decodes');
  await page.click('.strip a[href="pc98/index.html#map=Pangea"]');
  await page.waitForURL(/pc98\/index\.html#map=Pangea/);
  await page.waitForSelector('.leaflet-image-layer');
  check(await page.$eval('#map-title', (n) => n.textContent) === '3. Pangea', 'a thumbnail opens its map in its release');
  await page.goto(page_url('apple2', '#map=Mars.Towne_Mary'));
  await page.waitForSelector('.leaflet-image-layer');
  await page.$eval('.leaflet-image-layer', (img) => img.decode());
} catch (error) {
  check(false, `exception: ${error.message}`);
}
await browser.close();
for (const problem of problems) check(false, problem);
check(problems.length === 0, 'no console error and no network request');
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
