// The page (build-web/site/u2maps.html) in headless Chromium from file://,
// driven by Playwright over the sample releases the native generators make:
//
//   node page_browser.mjs SITE-DIR WORK-DIR NATIVE-BIN-DIR SCREENSHOT
//
// Each case drops files on the page (its file input), checks that the
// release is recognised, that the atlas shows 31 thumbnails, that the
// program printed the native program's lines and that the downloaded .zip
// holds the native program's files, byte for byte. Bad input gives the
// program's message and an offer to try again; hostile input (zip bombs,
// lying archives, a 3 GB file) a message, the browser's memory staying
// within 200 MB of what it was (the time each took is printed). The whole flow is walked with
// the keyboard alone, and axe-core finds nothing wrong before a drop, after
// it, on the atlas overview and in its viewer. Exit status 0 when every
// check passes, 77 when the site, Chromium or playwright-core is missing
// (skipped), 1 otherwise.
import { execFile, execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, copyFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [siteDir, workDir, binDir, screenshot] = process.argv.slice(2).map((a) => path.resolve(a));
const skip = (why) => { console.log(`${why}: skipped`); process.exit(77); };
if (!existsSync(path.join(siteDir, 'u2maps.html')) || !existsSync(path.join(siteDir, 'u2maps-wasm.js'))) {
  skip(`no page in ${siteDir} (cmake --workflow --preset web)`);
}
const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromiumPath)) skip(`chromium missing (${chromiumPath})`);
let chromium;
let axeSource;
try {
  const require = createRequire(new URL('../atlas/package.json', import.meta.url));
  chromium = require('playwright-core').chromium;
  axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
} catch {
  skip('playwright-core or axe-core missing (npm ci in tests/atlas)');
}

const started = Date.now();
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}
const has = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;

// ---- the sample releases, in each form ------------------------------------
rmSync(workDir, { recursive: true, force: true });
const samples = path.join(workDir, 'samples');
const bin = (name) => path.join(binDir, name);
const make = (tool, ...args) => execFileSync(bin(tool), args, { stdio: 'pipe' });
mkdirSync(samples, { recursive: true });
const game = path.join(samples, 'game');  // the IBM PC game folder, as picked: its files
make('make_pc_sample', game);
const pcFiles = readdirSync(game).sort().map((f) => path.join(game, f));
let floppy = null;
if (has('mkfs.fat') && has('mcopy')) {
  floppy = path.join(samples, 'ULTIMA2.IMG');
  execFileSync('mkfs.fat', ['-C', floppy, '1440'], { stdio: 'pipe' });
  execFileSync('mcopy', ['-i', floppy, ...pcFiles, '::/'], { stdio: 'pipe' });
} else {
  console.log('mkfs.fat or mcopy missing (dosfstools, mtools): the floppy image case is left out');
}
const pc98Forms = ['fdi', 'd88', 'd88-shuffled', 'nfd0', 'nfd1', 'dip', 'dcp', 'hdm', 'fdi256', 'fdi8192'];
for (const form of pc98Forms) make('make_pc98_sample', path.join(samples, `U2.${form}`), '--form', form);
// ImageDisk and Teledisk images of the PC-98 disk and of the IBM PC floppy.
make('make_track_image', 'td0-lzhuf', path.join(samples, 'U2.hdm'), path.join(samples, 'U2.td0-lzhuf'));
const floppyImd = floppy && path.join(samples, 'ULTIMA2.IMD');
if (floppy) make('make_track_image', 'imd', floppy, floppyImd);
const apple = {};
for (const form of ['dsk', 'nib', 'woz1', 'woz2', '2mg']) {
  const folder = path.join(samples, form);
  mkdirSync(folder);
  make('make_apple2_sample', folder, '--form', form);
  apple[form] = readdirSync(folder).sort().reverse().map((f) => path.join(folder, f));  // master, galaxy
}
// A .zip as archives hand them out (deflated), made by Python's zipfile.
const zipped = path.join(samples, 'apple2-woz.zip');
execFileSync('python3', ['-c', `import sys, zipfile, os
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for f in sys.argv[2:]: z.write(f, 'Ultima II/' + os.path.basename(f))`, zipped, ...apple.woz2]);
// Bad input: a file of no known kind, and a D88 image whose first sector
// is numbered wrong in its track (so "missing").
const unknown = path.join(samples, 'notes.bin');
writeFileSync(unknown, Buffer.alloc(5000, 0x41));
const damaged = path.join(samples, 'broken.d88');
const d88 = readFileSync(path.join(samples, 'U2.d88'));
d88[d88.readUInt32LE(0x20) + 2] = 0x7f;  // track 0's first sector ID: R
writeFileSync(damaged, d88);
const cutZip = path.join(samples, 'cut.zip');  // a .zip cut short: no central directory
writeFileSync(cutZip, readFileSync(zipped).subarray(0, 2000));
const badWoz = path.join(samples, 'bad.woz');  // a WOZ whose CRC-32 no longer fits
const woz = readFileSync(apple.woz2[0]);
woz[5000] ^= 0xff;
writeFileSync(badWoz, woz);
const big = path.join(samples, 'big.bin');
writeFileSync(big, Buffer.alloc(40 << 20, 0x5a));
// Hostile files (zip bombs, lying archives, a sparse file of 3 GB), made
// while the page works, in a folder of their own removed at the end.
const hostileDir = mkdtempSync(path.join(os.tmpdir(), 'u2-hostile-'));
const hostileMade = new Promise((resolve) => {
  execFile('python3', [new URL('make_hostile.py', import.meta.url).pathname, hostileDir, path.join(samples, 'U2.fdi'), game],
           (error) => resolve(error));
});
const missing = path.join(samples, 'missing', 'game');  // the game folder without MONX20
mkdirSync(missing, { recursive: true });
for (const f of pcFiles) if (path.basename(f) !== 'MONX20') copyFileSync(f, path.join(missing, path.basename(f)));

// ---- the native programs' output, once per command line ---------------------
// `cwd` is the folder of the files dropped: the page names them as the
// command line does from there. The forms of one release hold the same
// disks: `same` names the image files the native run reads instead.
const nativeRuns = new Map();
function native(args, cwd, same) {
  if (same) {
    args = args.map((a) => same.names[a] || a);
    cwd = same.cwd;
  }
  const key = `${cwd} ${args.join(' ')}`;
  if (!nativeRuns.has(key)) {
    // Started at once and awaited when compared: it runs while the page works.
    const out = path.join(workDir, 'native', String(nativeRuns.size));
    nativeRuns.set(key, new Promise((resolve) => {
      execFile(bin(args[0]), ['-o', out, ...args.slice(1)], { cwd, encoding: 'utf8' }, (error, stdout) => {
        resolve({ out, status: error ? error.code : 0, lines: stdout.split('\n').filter((l, i, all) => i < all.length - 1 || l) });
      });
    }));
  }
  return nativeRuns.get(key);
}

// Extracts a .zip with Python's zipfile: {name: Buffer}.
function unzip(file) {
  const folder = `${file}.d`;
  execFileSync('python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])', file, folder]);
  const out = {};
  (function walk(dir, prefix) {
    for (const name of readdirSync(dir, { withFileTypes: true })) {
      if (name.isDirectory()) walk(path.join(dir, name.name), `${prefix}${name.name}/`);
      else out[prefix + name.name] = readFileSync(path.join(dir, name.name));
    }
  })(folder, '');
  return { folder, files: out };
}

function sameFiles(zipFiles, folder, extension) {
  const expected = readdirSync(folder).filter((f) => f.startsWith('u2.') && f.endsWith(extension)).sort();
  const names = Object.keys(zipFiles).sort();
  const differing = expected.filter((f) => !zipFiles[f] || !zipFiles[f].equals(readFileSync(path.join(folder, f))));
  return { count: names.length, ok: names.join('|') === expected.join('|') && differing.length === 0 && expected.length === 31,
           differing };
}

// ---- the browser -------------------------------------------------------------
const browser = await chromium.launch({ executablePath: chromiumPath, headless: true,
                                        args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'] });
const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: 1, acceptDownloads: true,
                                           locale: 'en-US' });
const problems = [];
context.on('request', (request) => {
  if (!/^(file|blob|data):/.test(request.url())) problems.push(`request ${request.url()}`);
});
const page = await context.newPage();
page.on('console', (message) => {
  if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
});
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
await page.goto(pathToFileURL(path.join(siteDir, 'u2maps.html')).href);

const atlasFrame = () => page.frames().find((f) => f.url().includes('atlas-frame.html'));

// axe-core's violations on a page or frame: "rule (elements)". Scripts run
// over the DevTools protocol, so the page's CSP stays as it is.
async function axeViolations(target) {
  if (!await target.evaluate(() => typeof window.axe === 'object')) await target.evaluate(axeSource);
  return target.evaluate(() => window.axe.run(document, { iframes: false, preload: false }).then((result) =>
    result.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`)));
}

// The Chromium processes started by this one; null without Linux's /proc.
function browserProcesses() {
  if (!existsSync('/proc/self/smaps_rollup')) return null;
  const parents = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch { /* ended meanwhile */ }
  }
  const ours = new Set([String(process.pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!ours.has(pid) && ours.has(parent)) { ours.add(pid); grew = true; }
    }
  }
  return [...ours].filter((pid) => {
    try {
      return /chrom/.test(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]);
    } catch {
      return false;  // ended meanwhile
    }
  });
}

// A process of its own samples the memory of the browser's processes (the
// sum of their proportional set sizes) every 50 ms, so that reading /proc
// holds nothing up here: it prints the first sample, then, once its input
// ends, the highest.
const samplerSource = `
const { readFileSync } = require('node:fs');
const pids = process.argv.slice(1);
const memory = () => pids.reduce((sum, pid) => {
  try { return sum + Number(/^Pss:\\s+(\\d+) kB/m.exec(readFileSync('/proc/' + pid + '/smaps_rollup', 'utf8'))[1]) * 1024; }
  catch { return sum; }
}, 0);
let peak = memory();
process.stdout.write(peak + '\\n');
const timer = setInterval(() => { peak = Math.max(peak, memory()); }, 50);
process.stdin.on('end', () => { clearInterval(timer); process.stdout.write(Math.max(peak, memory()) + '\\n'); });
process.stdin.resume();`;

// Runs `action`: its time in ms and the browser's memory at its highest
// above what it was before (null when not measured).
async function measured(action) {
  const processes = browserProcesses();
  let sampler = null;
  let out = '';
  if (processes) {
    sampler = spawn(process.execPath, ['-e', samplerSource, ...processes], { stdio: ['pipe', 'pipe', 'inherit'] });
    await new Promise((resolve) => sampler.stdout.on('data', (data) => { out += data; resolve(); }));
  }
  const start = Date.now();
  await action();
  const ms = Date.now() - start;
  if (!sampler) return { ms, above: null };
  const ended = new Promise((resolve) => sampler.on('close', resolve));
  sampler.stdin.end();
  await ended;
  const [before, peak] = out.trim().split('\n').map(Number);
  return { ms, above: peak - before };
}
const progress = () => page.$eval('#progress-text', (n) => n.textContent);

async function setOptions(options) {
  const want = { tiles: 'ega', colour: 'sharp', people: true, doors: false, ...options };
  await page.evaluate((w) => {
    document.querySelector(`input[name=tiles][value=${w.tiles}]`).checked = true;
    document.querySelector(`input[name=colour][value=${w.colour}]`).checked = true;
    document.getElementById('people').checked = w.people;
    document.getElementById('doors').checked = w.doors;
  }, want);
}

// Gives the page `files` and waits until it is done with them: picked with
// the file input, a folder with the folder input (`how` 'folder'), or
// dropped (`how` 'drop': a drop event whose DataTransfer holds the files).
async function drop(files, how) {
  if (how === 'folder') {
    await page.setInputFiles('#pick-folder', files);
  } else if (how === 'drop') {
    const transfer = await page.evaluateHandle((list) => {
      const data = new DataTransfer();
      list.forEach((f) => data.items.add(new File([new Uint8Array(f.bytes)], f.name)));
      return data;
    }, files.map((f) => ({ name: path.basename(f), bytes: [...readFileSync(f)] })));
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
  } else {
    await page.setInputFiles('#pick-files', files);
  }
  await settled();
}

// Waits until the page is done with what it was given; every run's panel
// then ends with its closing line.
async function settled() {
  await page.waitForFunction(() => {
    const text = document.getElementById('progress-text').textContent;
    const found = document.getElementById('found').textContent;
    return (/^All|see the lines|Stopped/.test(text) && document.querySelector('#lines .run[data-status]:last-child')) ||
           /still needed|None of this|wrong/.test(found);
  }, null, { timeout: 60000 });
  const open = await page.$$eval('#lines .run:not([data-status])', (runs) => runs.map((r) => r.getAttribute('data-program')));
  if (open.length) check(false, `every run's panel ends with a closing line (open: ${open.join(' ')})`);
}

async function printed(program) {
  return page.$$eval(`#lines .run[data-program=${program}]`, (runs) => {
    const last = runs[runs.length - 1];
    if (!last) return null;
    const text = last.querySelector('.out').textContent;
    return { command: last.querySelector('.command').textContent.replace(/^\$ /, ''), status: last.getAttribute('data-status'),
             lines: text === '' ? [] : text.replace(/\n$/, '').split('\n') };
  });
}

// The page's command line with its output options taken out, in `format`:
// the native one (the page's atlas has quick PNG files; its downloads
// come from runs of their own).
function nativeArgs(command, format) {
  const words = command.split(' ').map((w) => w.replace(/^'(.*)'$/, '$1'));
  const out = [];
  for (let i = 0; i < words.length; ++i) {
    if (words[i] === '-o' || words[i] === '-f') { ++i; continue; }
    if (words[i] !== '--atlas' && words[i] !== '--fast-png') out.push(words[i]);
  }
  return [out[0], '-f', format, ...out.slice(1)];
}

async function downloadZip(button, name) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click(button)]);
  const file = path.join(workDir, 'downloads', `${name}-${download.suggestedFilename()}`);
  mkdirSync(path.dirname(file), { recursive: true });
  await download.saveAs(file);
  return file;
}

// release, files, options, the phrase that says it is recognised, and the
// .zip downloads to compare (png: from the atlas run; bmp: a run of its own).
const pc98 = (form) => [path.join(samples, `U2.${form}`)];
const pc98Same = { cwd: samples, names: Object.fromEntries(pc98Forms.filter((f) => f !== 'fdi').map((f) => [`U2.${f}`, 'U2.fdi'])) };
pc98Same.names['U2.td0-lzhuf'] = 'U2.fdi';
const appleSame = { cwd: path.dirname(apple.dsk[0]), names: {} };
for (const form of ['nib', 'woz1', 'woz2', '2mg']) {
  apple[form].forEach((f, i) => { appleSame.names[path.basename(f)] = path.basename(apple.dsk[i]); });
}
const cases = [
  { name: 'IBM PC folder', program: 'ostrune', files: game, how: 'folder', cwd: samples, says: 'IBM PC release',
    zips: ['png', 'bmp'] },
  floppy && { name: 'IBM PC floppy image, CGA', program: 'ostrune', files: [floppy], options: { tiles: 'cga' },
              says: 'IBM PC release', zips: ['png'] },
  { name: 'PC-98 FDI', program: 'karsvik', files: pc98('fdi'), says: 'PC-98 release', zips: ['png'] },
  { name: 'PC-98 D88, time doors', program: 'karsvik', files: pc98('d88'), options: { doors: true }, same: pc98Same,
    says: 'PC-98 release', zips: ['png'] },
  { name: 'PC-98 NFD r0', program: 'karsvik', files: pc98('nfd0'), same: pc98Same, says: 'PC-98 release', zips: ['png'] },
  { name: 'PC-98 raw', program: 'karsvik', files: pc98('hdm'), same: pc98Same, says: 'PC-98 release', zips: ['png'] },
  { name: 'PC-98 FDI, 256-byte header', program: 'karsvik', files: pc98('fdi256'), same: pc98Same, says: 'PC-98 release',
    zips: ['png'] },
  { name: 'Apple II DSK, sharp', program: 'tolbern', files: apple.dsk, says: 'Apple II release', zips: ['png', 'bmp'] },
  { name: 'Apple II NIB, soft, no people', program: 'tolbern', files: apple.nib, options: { colour: 'soft', people: false },
    first: { files: [apple.nib[0]], says: 'The galactic disk is still needed' },
    same: appleSame, says: 'Apple II release', zips: ['png'] },
  { name: 'Apple II 2MG, soft', program: 'tolbern', files: apple['2mg'], options: { colour: 'soft' }, same: appleSame,
    says: 'Apple II release', zips: ['bmp'] },
  // The other image forms: recognised, drawn and printing the native lines.
  ...['d88-shuffled', 'nfd1', 'dip', 'dcp', 'fdi8192'].map((form) => (
    { name: `PC-98 ${form}`, program: 'karsvik', files: pc98(form), same: pc98Same, says: 'PC-98 release', zips: [] })),
  { name: 'PC-98 TD0, compressed', program: 'karsvik', files: pc98('td0-lzhuf'), same: pc98Same, says: 'PC-98 release',
    zips: [] },
  floppyImd && { name: 'IBM PC floppy image as IMD', program: 'ostrune', files: [floppyImd], says: 'IBM PC release',
                 zips: [] },
  { name: 'Apple II WOZ 1', program: 'tolbern', files: apple.woz1, same: appleSame, says: 'Apple II release', zips: [] },
  { name: 'Apple II WOZ 2 in a .zip, composite', program: 'tolbern', files: [zipped], cwd: path.dirname(apple.woz2[0]),
    options: { colour: 'composite' }, same: appleSame, says: 'Apple II release', zips: ['png', 'bmp'] },
].filter(Boolean);

// Where the keyboard's focus is: the element's id (or class, or tag), as
// "frame:..." inside the atlas's frame.
async function focused() {
  const where = await page.evaluate(() => {
    const a = document.activeElement;
    return a.tagName === 'IFRAME' ? 'frame' : a.id || a.className || a.tagName.toLowerCase();
  });
  if (where !== 'frame') return where;
  return `frame:${await atlasFrame().evaluate(() => {
    const a = document.activeElement;
    return a.id || a.className || a.tagName.toLowerCase();
  })}`;
}

// Presses Tab until `wanted` (a focus as focused() names it) has the focus.
async function tabTo(wanted) {
  const seen = [];
  for (let i = 0; i < 60; ++i) {
    await page.keyboard.press('Tab');
    seen.push(await focused());
    if (seen[seen.length - 1] === wanted) return true;
  }
  console.log(`     Tab went through: ${seen.join(', ')}`);
  return false;
}

try {
  // The whole flow from the keyboard alone, axe-core looking at each state:
  // the page before a drop, after it, the atlas overview and its viewer.
  let violations = await axeViolations(page);
  check(violations.length === 0, `axe-core: the page before a drop (${violations.join('; ')})`);
  check(await tabTo('pick-files'), 'keyboard: Tab reaches "Choose files"');
  // The file chooser is taken over once its listener is known to the
  // browser (a round trip later); then Enter opens it.
  const chooserShown = page.waitForEvent('filechooser', { timeout: 60000 });
  await page.evaluate(() => 0);
  await page.keyboard.press('Enter');
  const chooser = await chooserShown;
  await chooser.setFiles(pc98('fdi'));
  await settled();
  await page.waitForFunction(() => document.getElementById('atlas').getAttribute('data-shown'));
  violations = await axeViolations(page);
  check(violations.length === 0, `axe-core: the page after a drop (${violations.join('; ')})`);
  check(await tabTo('zip-png'), 'keyboard: Tab reaches "All maps as PNG"');
  const [keyDownload] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.keyboard.press('Enter')]);
  const keyZip = path.join(workDir, 'downloads', `keyboard-${keyDownload.suggestedFilename()}`);
  await keyDownload.saveAs(keyZip);
  const keyNative = await native(nativeArgs((await printed('karsvik')).command, 'png'), samples);
  const keySame = sameFiles(unzip(keyZip).files, keyNative.out, '.png');
  check(keySame.ok, `keyboard: Enter downloads the maps (${keySame.count} files; differing ${keySame.differing.join(', ')})`);
  check(await tabTo('frame:thumb'), 'keyboard: Tab reaches the maps of the atlas');
  violations = await axeViolations(atlasFrame());
  check(violations.length === 0, `axe-core: the atlas overview (${violations.join('; ')})`);
  await page.keyboard.press('Enter');
  await atlasFrame().waitForSelector('#viewer:not([hidden]) .leaflet-image-layer');
  const opened = await focused();
  const zoomBefore = await atlasFrame().evaluate(() => location.hash);
  await page.keyboard.press('+');
  await atlasFrame().waitForFunction((h) => location.hash !== h, zoomBefore);
  check(opened === 'frame:map', `keyboard: Enter opens the map in the viewer, which takes the keys (${opened})`);
  violations = await axeViolations(atlasFrame());
  check(violations.length === 0, `axe-core: the atlas viewer (${violations.join('; ')})`);
  await page.keyboard.press('Escape');
  check(await atlasFrame().isVisible('#overview'), 'keyboard: Escape goes back to all maps');

  for (const c of cases) {
    const caseStart = Date.now();
    await setOptions(c.options || {});
    if (c.first) {
      // One disk first: the page says what is missing, and takes the other
      // disk of the next drop with it.
      await drop(c.first.files);
      const said = await page.$eval('#found', (n) => n.textContent);
      check(said.includes(c.first.says), `${c.name}: one disk alone (${said.slice(-60)})`);
    }
    const shownBefore = Number(await page.$eval('#atlas', (n) => n.getAttribute('data-shown') || 0));
    await drop(c.first ? c.files.slice(c.first.files.length) : c.files, c.how);
    await page.waitForFunction((n) => Number(document.getElementById('atlas').getAttribute('data-shown') || 0) > n,
                               shownBefore, { timeout: 10000 }).catch(() => {});
    const found = await page.$eval('#found', (n) => n.textContent);
    check(found.includes(`This looks like the ${c.says}`), `${c.name}: recognised (${found.slice(0, 120)})`);
    const run = await printed(c.program);
    check(run && run.status === '0', `${c.name}: ${run ? run.command : 'no run'} ended with status 0`);
    if (!run) continue;
    const args = nativeArgs(run.command, 'png');
    const cwd = c.cwd || path.dirname([].concat(c.files)[0]);
    const expectedRun = native(args, cwd, c.same);
    if (c.zips.includes('bmp')) native(nativeArgs(run.command, 'bmp'), cwd, c.same);
    const frame = atlasFrame();
    const thumbs = frame ? await frame.$$eval('#overview .thumb img', (imgs) =>
      Promise.all(imgs.map((img) => img.decode().then(() => img.naturalWidth > 0, () => false)))) : [];
    check(thumbs.length === 31 && thumbs.every(Boolean), `${c.name}: 31 thumbnails shown and decoded (${thumbs.length})`);
    let expected = null;
    for (const format of c.zips) {
      const file = await downloadZip(format === 'png' ? '#zip-png' : '#zip-bmp', c.name.replace(/\W+/g, '-'));
      if (!expected) {
        expected = await expectedRun;
        check(JSON.stringify(run.lines) === JSON.stringify(expected.lines),
              `${c.name}: printed the native lines (${run.lines.length} lines; native ${expected.lines.length})`);
      }
      if (format === 'bmp') {
        await page.waitForFunction(() => document.querySelector('#lines .run:last-child[data-status]'));
        const bmpRun = await printed(c.program);
        const bmpNative = await native(nativeArgs(bmpRun.command, 'bmp'), cwd, c.same);
        check(JSON.stringify(bmpRun.lines) === JSON.stringify(bmpNative.lines), `${c.name}: the BMP run printed the native lines`);
        const same = sameFiles(unzip(file).files, bmpNative.out, '.bmp');
        check(same.ok, `${c.name}: BMP .zip holds the native files (${same.count} files; differing ${same.differing.join(', ')})`);
      } else {
        const same = sameFiles(unzip(file).files, expected.out, '.png');
        check(same.ok, `${c.name}: PNG .zip holds the native files (${same.count} files; differing ${same.differing.join(', ')})`);
      }
    }
    if (!expected) {
      expected = await expectedRun;
      check(JSON.stringify(run.lines) === JSON.stringify(expected.lines),
            `${c.name}: printed the native lines (${run.lines.length} lines; native ${expected.lines.length})`);
    }
    console.log(`     ${c.name}: ${Date.now() - caseStart} ms`);
  }

  // Stop ends the run, and its panel says so.
  await page.setInputFiles('#pick-files', pc98('fdi'));
  await page.waitForFunction(() => /karsvik/.test(document.getElementById('lines').textContent));
  await page.click('#stop');
  await page.waitForFunction(() => document.getElementById('progress-text').textContent === 'Stopped.');
  const afterStop = await page.$$eval('#lines .run', (runs) => runs.map((r) =>
    `${r.getAttribute('data-program')}: ${r.querySelector('.status') && r.querySelector('.status').textContent}`));
  check(afterStop.join(' | ') === 'u2identify: Done. | karsvik: Stopped.' && await page.isDisabled('#stop') &&
        await page.isVisible('#try-again'), `Stop ends the run (${afterStop.join(' | ')})`);

  // A second drop cancels the first: the PC-98 run is stopped, the Apple II
  // disks are drawn, and the PC-98 atlas made before stays beside them.
  await page.setInputFiles('#pick-files', pc98('fdi'));
  await page.waitForFunction(() => /karsvik/.test(document.getElementById('lines').textContent));
  const shownBeforeCancel = Number(await page.$eval('#atlas', (n) => n.getAttribute('data-shown')));
  await drop(apple.dsk);
  await page.waitForFunction((n) => Number(document.getElementById('atlas').getAttribute('data-shown')) > n,
                             shownBeforeCancel);
  await atlasFrame().$$eval('#overview .thumb img', (imgs) => Promise.all(imgs.map((img) => img.decode())));
  const afterCancel = await page.$$eval('#lines .run', (runs) => runs.map((r) => r.getAttribute('data-program')));
  const cancelledProgress = await progress();
  check(afterCancel.join(' ') === 'u2identify tolbern' && cancelledProgress === 'All 31 maps drawn.',
        `a second drop cancels the first (${afterCancel.join(' ')}: ${cancelledProgress})`);

  // The page with the Apple II release: the screenshot of the README.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: screenshot });

  // One map, as PNG and as BMP (the last release: the Apple II's).
  await page.selectOption('#one-map', '6');
  const onePng = await downloadZip('#one-png', 'one');
  const appleCwd = path.dirname(apple.woz2[0]);
  const lastApple = await native(nativeArgs((await printed('tolbern')).command, 'png'), appleCwd, appleSame);
  check(readFileSync(onePng).equals(readFileSync(path.join(lastApple.out, 'u2.BC.Le_Jester.png'))),
        `one map as PNG: ${path.basename(onePng)} is the native file`);
  const oneBmp = await downloadZip('#one-bmp', 'one');
  const oneNative = await native(nativeArgs((await printed('tolbern')).command, 'bmp'), appleCwd, appleSame);
  check(readFileSync(oneBmp).equals(readFileSync(path.join(oneNative.out, 'u2.BC.Le_Jester.bmp'))),
        `one map as BMP: ${path.basename(oneBmp)} is the native file`);

  // The releases side by side: open a map, switch release, same map.
  let frame = atlasFrame();
  await frame.click('.thumb[href="#map=Legends"]');
  await frame.waitForSelector('#viewer:not([hidden]) .leaflet-image-layer');
  const shownBefore = Number(await page.$eval('#atlas', (n) => n.getAttribute('data-shown')));
  await frame.click('header .releases a.release:text("NEC PC-98")');
  await page.waitForFunction((n) => Number(document.getElementById('atlas').getAttribute('data-shown')) > n, shownBefore);
  frame = atlasFrame();
  await frame.waitForSelector('#viewer:not([hidden]) .leaflet-image-layer');
  const switched = await frame.evaluate(() => ({ hash: location.hash, title: document.title }));
  check(switched.title === 'Atlas: NEC PC-98' && switched.hash.startsWith('#map=Legends&'),
        `release switch keeps the map (${switched.title} ${switched.hash})`);
  const labels = await frame.$$eval('header .releases > *', (n) => n.map((x) => x.textContent));
  check(labels.join('|') === 'Apple II|IBM PC|NEC PC-98', `the three releases side by side (${labels.join('|')})`);

  // The atlas as a .zip opens from disk like --atlas output.
  const atlasZip = unzip(await downloadZip('#zip-atlas', 'atlas'));
  const atlasPage = await context.newPage();
  await atlasPage.goto(pathToFileURL(path.join(atlasZip.folder, 'atlas', 'index.html')).href);
  const strips = await atlasPage.$$eval('ul.releases .strip', (n) => n.map((s) => s.querySelectorAll('img').length));
  check(strips.join('|') === '14|14|14', `the atlas .zip's front page shows three releases (${strips.join('|')})`);
  await atlasPage.goto(pathToFileURL(path.join(atlasZip.folder, 'atlas', 'pc98', 'index.html')).href);
  const atlasThumbs = await atlasPage.$$eval('#overview .thumb img', (imgs) =>
    Promise.all(imgs.map((img) => img.decode().then(() => true, () => false))));
  check(atlasThumbs.length === 31 && atlasThumbs.every(Boolean), `the atlas .zip's PC-98 overview (${atlasThumbs.length} thumbnails)`);
  await atlasPage.close();

  // A download started while another runs takes its place; the first's
  // panel says so. Both clicks come in one task, so that the first run
  // cannot finish before the second begins, however busy the machine.
  const [replacing] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }),
                                         page.evaluate(() => {
                                           document.querySelector('#zip-bmp').click();
                                           document.querySelector('#zip-png').click();
                                         })]);
  await page.waitForFunction(() => document.querySelectorAll('#lines .run:not([data-status])').length === 0);
  const downloads = await page.$$eval('#lines .run', (runs) => runs.slice(-2).map((r) =>
    r.querySelector('.status').textContent));
  check(replacing.suggestedFilename().endsWith('-png.zip') &&
        downloads.join(' | ') === 'Stopped: a new run took its place. | Done.',
        `a download replacing another (${replacing.suggestedFilename()}: ${downloads.join(' | ')})`);

  // The zip writer refuses what a .zip without ZIP64 cannot hold.
  const refused = await page.evaluate(() => [
    Array.from({ length: 65536 }, (_, i) => ({ name: `${i}.png`, bytes: new Uint8Array(0) })),
    [{ name: 'huge.bmp', bytes: { length: 2 ** 32 } }],
    Array.from({ length: 65535 }, (_, i) => ({ name: `${i}.png`, bytes: new Uint8Array(0) }))
  ].map((entries) => { try { return u2ZipStore(entries).size; } catch (e) { return e.code; } }));
  check(refused[0] === 'too-large' && refused[1] === 'too-large' && typeof refused[2] === 'number',
        `the zip writer refuses 65,536 files and 4 GiB, not 65,535 files (${refused.join(', ')})`);

  // Hostile archives and files: a message naming the entry, and the
  // browser's memory no more than 200 MB above what it was (a bomb inflated
  // whole took gigabytes). The time each took is printed, not checked.
  await Promise.all(nativeRuns.values());
  const madeError = await hostileMade;
  check(!madeError, `hostile files made (${madeError || 'make_hostile.py'})`);
  const hostile = (name) => path.join(hostileDir, name);
  const sizeMessage = (entry) => `${entry}: not of the size the archive's directory gives: left out`;
  for (const c of madeError ? [] : [
    { name: 'zip bomb, 1 GiB of zeros', files: [hostile('bomb.zip')],
      says: ['bomb.zip: bomb.img: larger than 8 MB, more than any disk image of the game: left out'] },
    { name: 'zip bomb whose directory says 1,000,000 bytes', files: [hostile('bomb-lies.zip')],
      says: [`bomb-lies.zip: ${sizeMessage('bomb.img')}`] },
    { name: 'zip bomb of 1,000 overlapping entries', files: [hostile('many.zip')],
      says: [`many.zip: ${sizeMessage('disk0003.img')}`, 'many.zip: more than the page takes from archives at once'],
      not: 'disk0004.img' },
    { name: 'wrong CRC-32', files: [hostile('wrong-crc.zip')], says: ['wrong-crc.zip: U2.fdi: its CRC-32 is wrong: left out'] },
    { name: 'entries the page does not read', files: [hostile('odd.zip')],
      says: ['odd.zip: bzip2.img: compressed by method 12, which the page does not read: left out',
             'odd.zip: lzma.img: compressed by method 14', 'odd.zip: zip64.img: in ZIP64 form', 'odd.zip: secret.img: encrypted'] },
    { name: '3 GB sparse file', files: [hostile('huge.img')],
      says: ['huge.img: larger than any disk image of the game'] },
    // ostrune reads a few KB of it, as the command line does: the maps are drawn.
    { name: 'game folder whose MAPX00 is a 3 GB sparse file', files: hostile('game'), how: 'folder',
      says: ['This looks like the IBM PC release'], program: 'ostrune' },
  ]) {
    const { ms, above } = await measured(() => drop(c.files, c.how));
    const found = await page.$eval('#found', (n) => n.textContent);
    const missed = c.says.filter((s) => !found.includes(s));
    check(missed.length === 0 && !(c.not && found.includes(c.not)), `${c.name}: the page says so (${found.slice(0, 400)})`);
    if (c.program) {
      const run = await printed(c.program);
      const expected = await native(nativeArgs(run.command, 'png'), hostileDir);
      check(run.status === '0' && JSON.stringify(run.lines) === JSON.stringify(expected.lines),
            `${c.name}: ${c.program} printed the native lines (${run.lines.length} lines; native ${expected.lines.length})`);
    }
    check(above === null || above < 200 * 2 ** 20,
          `${c.name}: memory within 200 MB of idle (${above === null ? 'not measured' : `${(above / 2 ** 20).toFixed(1)} MB above`})`);
    console.log(`     ${c.name}: the message after ${ms} ms`);
  }

  // Bad input: the message, and an offer to try again.
  const bad = [
    { name: 'unknown file', files: [unknown], how: 'drop', program: 'u2identify',
      says: 'None of this is a release', line: 'notes.bin\tunknown\t5000 bytes: no IBM PC floppy, PC-98 image or Apple II disk of the game' },
    { name: '40 MB file', files: [big], program: 'u2identify', says: 'None of this is a release',
      line: 'big.bin\tunknown\tlarger than any disk image of the game', quick: true },
    { name: 'damaged image', files: [damaged], program: 'karsvik', says: 'PC-98 release', status: '1' },
    { name: 'damaged Apple II disk', files: [badWoz], program: 'tolbern', says: 'of no use as it is', status: '1' },
    { name: 'damaged .zip', files: [cutZip], says: 'cut.zip: no end of central directory' },
    { name: 'missing file', files: readdirSync(missing).map((f) => path.join(missing, f)), program: 'ostrune',
      cwd: path.dirname(missing),
      says: 'Still missing: MONX20', status: '1' },
  ];
  for (const c of bad) {
    const t = Date.now();
    await drop(c.files, c.how);
    const took = Date.now() - t;
    const found = await page.$eval('#found', (n) => n.textContent);
    check(found.includes(c.says), `${c.name}: the page says so (${found.slice(0, 140)})`);
    const run = c.program ? await printed(c.program) : null;
    if (!c.program) {
      check(await page.$$eval('#lines .run', (runs) => runs.length) === 0, `${c.name}: no program run`);
    } else if (c.line) {
      check(run && run.lines.includes(c.line), `${c.name}: the module's line (${run && run.lines.join(' / ')})`);
    } else {
      const expected = await native(nativeArgs(run.command, 'png'), c.cwd || path.dirname(c.files[0]));
      check(run.status === c.status && String(expected.status) === c.status &&
            JSON.stringify(run.lines) === JSON.stringify(expected.lines),
            `${c.name}: the program's own lines and status (${run.lines.join(' / ')})`);
    }
    check(await page.isVisible('#try-again'), `${c.name}: offers to try again`);
    if (c.quick) console.log(`     ${c.name} refused in ${took} ms`);
  }
  // The page in Japanese: a browser whose language is Japanese gets the
  // page's and the atlas's words in Japanese (the programs' lines as they
  // print them) and the same maps; the page's switch changes the language
  // and is remembered across a reload.
  const jaContext = await browser.newContext({ viewport: { width: 1200, height: 900 }, deviceScaleFactor: 1,
                                               acceptDownloads: true, locale: 'ja-JP' });
  jaContext.on('request', (request) => {
    if (!/^(file|blob|data):/.test(request.url())) problems.push(`request ${request.url()}`);
  });
  const ja = await jaContext.newPage();
  ja.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  ja.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  const jaFrame = () => ja.frames().find((f) => f.url().includes('atlas-frame.html'));
  const words = () => ja.evaluate(() => ({
    lang: document.documentElement.lang, choose: document.querySelector('label.button span').textContent,
    stop: document.getElementById('stop').textContent, zip: document.getElementById('zip-png').textContent,
    progress: document.getElementById('progress-text').textContent, found: document.getElementById('found').textContent,
    status: Array.from(document.querySelectorAll('#lines .status')).map((n) => n.textContent).join(' | '),
    chosen: document.getElementById('language').value }));
  const atlasWords = async () => jaFrame().evaluate(() => ({
    lang: document.documentElement.lang, title: document.querySelector('header h1').textContent,
    sections: Array.from(document.querySelectorAll('#overview h2')).map((n) => n.textContent).join('|') }));
  const shownCount = () => ja.$eval('#atlas', (n) => Number(n.getAttribute('data-shown') || 0));
  await ja.goto(pathToFileURL(path.join(siteDir, 'u2maps.html')).href);
  let said = await words();
  check(said.lang === 'ja' && said.choose === 'ファイルを選択…' && said.stop === '停止' && said.chosen === 'ja' &&
        said.progress === 'まだマップはありません。', `Japanese: the page in the browser's language (${JSON.stringify(said)})`);
  await ja.setInputFiles('#pick-files', pc98('fdi'));
  await ja.waitForFunction(() => document.querySelector('#lines .run[data-program=karsvik][data-status]') &&
                                 Number(document.getElementById('atlas').getAttribute('data-shown') || 0) > 0,
                           null, { timeout: 120000 });
  said = await words();
  check(said.found.includes('PC-98 版のようです: U2.fdi') && said.progress === '31 枚すべてのマップを描きました。' &&
        said.status === '完了。 | 完了: すべてのマップを描きました。' && said.zip === 'すべてのマップを PNG で（.zip）',
        `Japanese: what the page says after a drop (${said.found} / ${said.progress} / ${said.status})`);
  const jaRun = await ja.$eval('#lines .run[data-program=karsvik]', (run) => ({
    command: run.querySelector('.command').textContent.replace(/^\$ /, ''), lines: run.querySelector('.out').textContent }));
  const jaNative = await native(nativeArgs(jaRun.command, 'png'), samples);
  check(jaRun.lines === jaNative.lines.map((l) => `${l}\n`).join(''), 'Japanese: the program\'s lines as it prints them');
  const [jaDownload] = await Promise.all([ja.waitForEvent('download', { timeout: 120000 }), ja.click('#zip-png')]);
  const jaZip = path.join(workDir, 'downloads', `japanese-${jaDownload.suggestedFilename()}`);
  await jaDownload.saveAs(jaZip);
  const jaSame = sameFiles(unzip(jaZip).files, jaNative.out, '.png');
  check(jaSame.ok && await ja.$eval('#progress-text', (n) => n.textContent) === '31 個の PNG ファイルを書き出しました。',
        `Japanese: the PNG .zip holds the native files (${jaSame.count} files; differing ${jaSame.differing.join(', ')})`);
  let atlasSaid = await atlasWords();
  const jaThumbs = await jaFrame().$$eval('#overview .thumb img', (imgs) => imgs.length);
  check(atlasSaid.lang === 'ja' && atlasSaid.title === '地図帳: NEC PC-98' && atlasSaid.sections === '地球|惑星' && jaThumbs === 31,
        `Japanese: the atlas (${JSON.stringify(atlasSaid)}, ${jaThumbs} thumbnails)`);
  violations = await axeViolations(ja);
  check(violations.length === 0, `axe-core: the page in Japanese after a drop (${violations.join('; ')})`);
  violations = await axeViolations(jaFrame());
  check(violations.length === 0, `axe-core: the atlas overview in Japanese (${violations.join('; ')})`);
  await jaFrame().click('.thumb[href="#map=Legends"]');
  await jaFrame().waitForSelector('#viewer:not([hidden]) .leaflet-image-layer');
  violations = await axeViolations(jaFrame());
  const zoomIn = await jaFrame().$eval('.leaflet-control-zoom-in', (n) => n.getAttribute('aria-label'));
  check(violations.length === 0 && zoomIn === '拡大', `axe-core: the atlas viewer in Japanese (${zoomIn}; ${violations.join('; ')})`);
  // The switch: English at once, the atlas drawn again in it; kept across a reload.
  let shown = await shownCount();
  await ja.selectOption('#language', 'en');
  await ja.waitForFunction((n) => Number(document.getElementById('atlas').getAttribute('data-shown')) > n, shown);
  said = await words();
  atlasSaid = await atlasWords();
  const view = await jaFrame().evaluate(() => location.hash);
  check(said.lang === 'en' && said.stop === 'Stop' && said.progress === '31 PNG files written.' &&
        said.status === 'Done. | Done: every map drawn. | Done.' && atlasSaid.lang === 'en' &&
        atlasSaid.title === 'Atlas: NEC PC-98' && view.startsWith('#map=Legends&'),
        `Japanese: the switch shows English, the atlas at the same map (${said.progress} / ${said.status} / ${atlasSaid.title} ${view})`);
  await ja.reload();
  said = await words();
  check(said.lang === 'en' && said.chosen === 'en' && said.stop === 'Stop', `Japanese: English kept across a reload (${said.stop})`);
  await ja.selectOption('#language', 'ja');
  await ja.reload();
  said = await words();
  check(said.lang === 'ja' && said.stop === '停止', `Japanese: Japanese kept across a reload (${said.stop})`);
  await jaContext.close();
} catch (error) {
  check(false, `exception: ${error.stack}`);
}
await browser.close();
rmSync(hostileDir, { recursive: true, force: true });
for (const problem of problems) check(false, problem);
check(problems.length === 0, 'no console error and no request beyond file:, blob: and data:');
console.log(`${Date.now() - started} ms in all`);
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
