// Times the page (build-web/site/u2maps.html) in headless Chromium from
// file:// on the sample releases and their variants (VARIANTS, default
// "sample random noise flat": bench/releases.sh), RUNS times each (default
// 5), taking turns, one line per release and variant: from the files given to the page to the atlas's overview complete
// (31 thumbnails decoded), the module's own run inside it (entry point to
// exit, as the page's worker measures it), and the native program's run of
// the same command line. Prints medians in milliseconds and module / native.
// Targets: the overview within 2 seconds, the module within 2.5 times the
// native program.
//
//   node bench/page.mjs [NATIVE-BUILD [WEB-BUILD]]    (default build/ and build-web/)
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const nativeDir = path.resolve(process.argv[2] || path.join(sourceDir, 'build'));
const siteDir = path.join(path.resolve(process.argv[3] || path.join(sourceDir, 'build-web')), 'site');
const runs = Number(process.env.RUNS || 5);
for (const tool of ['ostrune', 'karsvik', 'tolbern', 'make_pc_sample', 'make_pc98_sample', 'make_apple2_sample']) {
  if (!existsSync(path.join(nativeDir, tool))) throw new Error(`missing ${nativeDir}/${tool}: build it first`);
}
if (!existsSync(path.join(siteDir, 'u2maps.html'))) throw new Error(`missing ${siteDir}/u2maps.html: cmake --workflow --preset web`);
const { chromium } = createRequire(path.join(sourceDir, 'tests', 'atlas', 'package.json'))('playwright-core');

const variants = (process.env.VARIANTS || 'sample random noise flat').split(/\s+/).filter((v) => v);
const work = mkdtempSync(path.join(os.tmpdir(), 'page-bench.'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const bin = (name) => path.join(nativeDir, name);
const releases = [];
for (const variant of variants) {
  // Each release in a folder of its own, so that the page finds only its files.
  const folder = path.join(work, variant);
  const game = path.join(folder, 'game');
  const variantOption = ['--variant', variant];
  mkdirSync(path.join(folder, 'pc98'), { recursive: true });
  mkdirSync(path.join(folder, 'apple2'));
  execFileSync(bin('make_pc_sample'), [game, ...variantOption], { stdio: 'pipe' });
  execFileSync(bin('make_pc98_sample'), [path.join(folder, 'pc98', 'U2_Ultima.fdi'), ...variantOption], { stdio: 'pipe' });
  execFileSync(bin('make_apple2_sample'), [path.join(folder, 'apple2'), ...variantOption], { stdio: 'pipe' });
  releases.push(
    { name: 'ostrune (folder)', variant, program: 'ostrune', input: '#pick-folder', files: game, cwd: folder },
    { name: 'karsvik (FDI)', variant, program: 'karsvik', input: '#pick-files', cwd: path.join(folder, 'pc98'),
      files: [path.join(folder, 'pc98', 'U2_Ultima.fdi')] },
    { name: 'tolbern (DSK)', variant, program: 'tolbern', input: '#pick-files', cwd: path.join(folder, 'apple2'),
      files: ['U2Master.dsk', 'U2Galaxy.dsk'].map((f) => path.join(folder, 'apple2', f)) });
}
// Forms first, then variants, as the other benchmarks print them.
const order = ['ostrune', 'karsvik', 'tolbern'];
releases.sort((a, b) => order.indexOf(a.program) - order.indexOf(b.program) ||
                        variants.indexOf(a.variant) - variants.indexOf(b.variant));

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
                                        args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
await page.goto(pathToFileURL(path.join(siteDir, 'u2maps.html')).href);

async function pageRun(release) {
  const shown = Number(await page.$eval('#atlas', (n) => n.getAttribute('data-shown') || 0));
  const start = Date.now();
  await page.setInputFiles(release.input, release.files);
  await page.waitForFunction((n) => Number(document.getElementById('atlas').getAttribute('data-shown') || 0) > n, shown,
                             { timeout: 60000 });
  const frame = page.frames().find((f) => f.url().includes('atlas-frame.html'));
  await frame.$$eval('#overview .thumb img', (imgs) => Promise.all(imgs.map((img) => img.decode())));
  const overview = Date.now() - start;
  const run = await page.$$eval(`#lines .run[data-program=${release.program}]`, (all) => {
    const last = all[all.length - 1];
    return { ms: Number(last.getAttribute('data-ms')), command: last.querySelector('.command').textContent.slice(2) };
  });
  return { overview, module: run.ms, command: run.command };
}

function nativeRun(release, command) {
  const words = command.split(' ');
  const out = path.join(work, 'native-out');
  rmSync(out, { recursive: true, force: true });
  const args = words.slice(1).map((w, i, all) => (all[i - 1] === '-o' ? out : w));
  const start = process.hrtime.bigint();
  spawnSync(bin(release.program), args, { cwd: release.cwd, stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const times = releases.map(() => ({ overview: [], module: [], native: [] }));
for (let i = 0; i < runs; ++i) {
  for (const [n, release] of releases.entries()) {
    const measured = await pageRun(release);
    times[n].overview.push(measured.overview);
    times[n].module.push(measured.module);
    times[n].native.push(nativeRun(release, measured.command));
  }
}
await browser.close();

const column = (text, width) => String(text).padStart(width);
console.log(`${'release'.padEnd(20)}${'variant'.padEnd(8)}${column('overview', 10)}${column('module', 10)}${column('native', 10)}${column('ratio', 8)}`);
for (const [n, release] of releases.entries()) {
  const t = times[n];
  const [o, m, w] = [median(t.overview), median(t.module), median(t.native)];
  console.log(`${release.name.padEnd(20)}${release.variant.padEnd(8)}${column(o.toFixed(0), 10)}${column(m.toFixed(0), 10)}${column(w.toFixed(0), 10)}` +
              `${column((m / w).toFixed(2), 8)}`);
}
console.log(`(${runs} runs each; milliseconds; the files given to the page from the folders of ${variants.length} releases)`);
