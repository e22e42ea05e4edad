// The page (build-web/site) served over http by Python's http.server on
// 127.0.0.1, in headless Chromium with a profile of its own kept on disk:
//
//   node page_served.mjs SITE-DIR WORK-DIR NATIVE-BIN-DIR
//
// Served, the page fetches the module (u2maps.wasm, not the base64 copy of
// file://), is installable (Chromium's own check, CDP
// Page.getInstallabilityErrors, finds nothing missing) and its service
// worker keeps the site: with the network off and the server stopped, the
// page reloads, draws the 31 maps of the PC-98 sample release and offers
// them as a .zip that holds the native program's files. Exit status 0 when
// every check passes, 77 when the site, Chromium, Python or playwright-core
// is missing (skipped), 1 otherwise.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [siteDir, workDir, binDir] = process.argv.slice(2).map((a) => path.resolve(a));
const skip = (why) => { console.log(`${why}: skipped`); process.exit(77); };
if (!existsSync(path.join(siteDir, 'u2maps.html')) || !existsSync(path.join(siteDir, 'u2maps-sw.js'))) {
  skip(`no page in ${siteDir} (cmake --workflow --preset web)`);
}
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) skip(`chromium missing (${chromiumPath})`);
let chromium;
try {
  chromium = createRequire(new URL('../atlas/package.json', import.meta.url))('playwright-core').chromium;
} catch {
  skip('playwright-core missing (npm install in tests/atlas)');
}

const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

rmSync(workDir, { recursive: true, force: true });
mkdirSync(workDir, { recursive: true });
const release = path.join(workDir, 'U2.fdi');
execFileSync(path.join(binDir, 'make_pc98_sample'), [release], { stdio: 'pipe' });

// The server, on a port it chooses: its first line names it.
const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', siteDir, '0'],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
const served = [];  // the paths the server was asked for
server.stderr.on('data', (d) => served.push(...String(d).match(/"GET [^ ]+/g) || []));
const port = await new Promise((resolve) => {
  let text = '';
  server.on('exit', () => resolve(null));
  server.stdout.on('data', (d) => {
    text += d;
    const m = /port (\d+)/.exec(text);
    if (m) resolve(Number(m[1]));
  });
});
if (!port) skip('python3 -m http.server did not start');
const origin = `http://127.0.0.1:${port}`;

const context = await chromium.launchPersistentContext(path.join(workDir, 'profile'), {
  executablePath: chromiumPath, headless: true, args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'],
  viewport: { width: 1200, height: 900 }, deviceScaleFactor: 1, acceptDownloads: true, locale: 'en-US' });
const problems = [];
context.on('request', (request) => {
  if (!request.url().startsWith(`${origin}/`) && !/^(blob|data):/.test(request.url())) {
    problems.push(`request ${request.url()}`);
  }
});
context.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
const page = context.pages()[0] || await context.newPage();
page.on('console', (message) => {
  if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
});
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));

try {
  await page.goto(`${origin}/u2maps.html`);
  const worker = await page.evaluate(() => Promise.race([
    navigator.serviceWorker.ready.then((r) => r.active.scriptURL),
    new Promise((resolve) => { setTimeout(() => resolve('none after 30 s'), 30000); })]));
  check(worker === `${origin}/u2maps-sw.js`, `the service worker is active (${worker})`);
  const asked = served.map((s) => s.slice(5));
  check(asked.includes('/u2maps.wasm') && !asked.includes('/u2maps-wasm.js'),
        `the module is fetched, not its base64 copy (${asked.filter((a) => a.includes('wasm')).join(' ')})`);
  const cdp = await context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  check(installabilityErrors.length === 0, `installable (${JSON.stringify(installabilityErrors)})`);

  // With the network off and the server gone: the page comes from the
  // service worker's cache, or not at all.
  await context.setOffline(true);
  server.kill();
  await page.reload();
  await page.setInputFiles('#pick-files', [release]);
  await page.waitForFunction(() => /^All|see the lines|Stopped/.test(document.getElementById('progress-text').textContent) &&
                                   document.querySelector('#lines .run[data-status]:last-child'), null, { timeout: 60000 });
  await page.waitForFunction(() => Number(document.getElementById('atlas').getAttribute('data-shown') || 0) > 0);
  const frame = page.frames().find((f) => f.url().includes('atlas-frame.html'));
  const thumbs = frame ? await frame.$$eval('#overview .thumb img', (imgs) =>
    Promise.all(imgs.map((img) => img.decode().then(() => img.naturalWidth > 0, () => false)))) : [];
  check(thumbs.length === 31 && thumbs.every(Boolean), `offline: 31 maps drawn (${thumbs.length} thumbnails decoded)`);

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#zip-png')]);
  const zip = path.join(workDir, 'maps.zip');
  await download.saveAs(zip);
  const command = await page.$eval('#lines .run[data-program=karsvik]:last-child .command', (n) => n.textContent);
  const words = command.replace(/^\$ /, '').split(' ').map((w) => w.replace(/^'(.*)'$/, '$1'));
  const args = words.filter((w, i) => !['-o', '-f', '--atlas', '--fast-png'].includes(w) &&
                                      !['-o', '-f'].includes(words[i - 1]));
  const native = path.join(workDir, 'native');
  await new Promise((resolve) => execFile(path.join(binDir, args[0]), ['-f', 'png', '-o', native, ...args.slice(1)],
                                          { cwd: workDir }, resolve));
  execFileSync('python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])', zip,
                           path.join(workDir, 'unzipped')]);
  const expected = readdirSync(native).filter((f) => f.endsWith('.png')).sort();
  const got = readdirSync(path.join(workDir, 'unzipped')).sort();
  const differing = expected.filter((f) => !got.includes(f) ||
    !readFileSync(path.join(native, f)).equals(readFileSync(path.join(workDir, 'unzipped', f))));
  check(expected.length === 31 && got.join('|') === expected.join('|') && differing.length === 0,
        `offline: the PNG .zip holds the native program's 31 files (${got.length} files; differing ${differing.join(', ')})`);
} catch (error) {
  check(false, `exception: ${error.stack}`);
}
await context.close();
server.kill();
for (const problem of problems) check(false, problem);
check(problems.length === 0, 'no console error, no failed request, no request beyond the server, blob: and data:');
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
