// The words of the page and of the atlas in English and Japanese:
//
//   node words_test.mjs SITE-SOURCE-DIR ATLAS-JS
//
// Both languages have the same keys, each a non-empty string with the same
// {name} values as the English one; every data-w and data-w-label of
// u2maps.html names a word of the page, and the page's own English (shown
// before its script runs) is the English table's. Exit status 0 when all
// hold, 1 otherwise.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const [siteDir, atlasJs] = process.argv.slice(2);
const failures = [];
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
}

// Runs scripts in a bare window: what they leave in it.
function run(files) {
  const window = {};
  const context = vm.createContext({ window, navigator: { languages: [] } });
  for (const file of files) vm.runInContext(readFileSync(file, 'utf8'), context, { filename: file });
  return { window, context };
}

// "key.sub" -> string, for every string of a table.
function flatten(table, prefix = '', out = new Map()) {
  for (const [key, value] of Object.entries(table)) {
    if (typeof value === 'object' && value !== null) flatten(value, `${prefix}${key}.`, out);
    else out.set(prefix + key, value);
  }
  return out;
}

const values = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join(',');

// Japanese against English: the same keys, strings, values.
function compare(name, en, ja) {
  const a = flatten(en);
  const b = flatten(ja);
  const onlyEn = [...a.keys()].filter((k) => !b.has(k));
  const onlyJa = [...b.keys()].filter((k) => !a.has(k));
  check(a.size > 0 && onlyEn.length === 0 && onlyJa.length === 0,
        `${name}: the same ${a.size} keys in English and Japanese (only English: ${onlyEn.join(' ')}; only Japanese: ${onlyJa.join(' ')})`);
  const bad = [...a.keys()].filter((k) => b.has(k) && (typeof a.get(k) !== 'string' || typeof b.get(k) !== 'string' ||
                                                     a.get(k) === '' || b.get(k) === '' || values(a.get(k)) !== values(b.get(k))));
  check(bad.length === 0, `${name}: every word a string, with the same {values} in both (${bad.join(' ')})`);
}

const page = run([path.join(siteDir, 'words-en.js'), path.join(siteDir, 'words-ja.js')]).window.U2MAPS_WORDS;
check(page && page.en && page.ja && Object.keys(page).length === 2, 'the page: words-en.js and words-ja.js give en and ja');
compare('the page', page.en, page.ja);

// u2maps.html's words: data-w="KEY" (its text) and data-w-label="KEY" (its aria-label).
const html = readFileSync(path.join(siteDir, 'u2maps.html'), 'utf8');
const decode = (text) => text.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"');
const text = [...html.matchAll(/<\w+\b[^>]*\bdata-w="([^"]*)"[^>]*>([^<]*)</g)].map((m) => [m[1], decode(m[2]).replace(/\s+/g, ' ')]);
const labels = [...html.matchAll(/<\w+\b[^>]*\bdata-w-label="([^"]*)"[^>]*>/g)].map((m) => {
  const label = /\baria-label="([^"]*)"/.exec(m[0]);
  return [m[1], label ? decode(label[1]) : null];
});
check(text.length > 30 && labels.length > 0, `u2maps.html: ${text.length} texts and ${labels.length} labels marked`);
const unknown = [...text, ...labels].filter(([key]) => !(key in page.en.page)).map(([key]) => key);
check(unknown.length === 0, `u2maps.html: each mark names a word of the page (unknown: ${unknown.join(' ')})`);
const differing = [...text, ...labels].filter(([key, words]) => key in page.en.page && words !== page.en.page[key]);
check(differing.length === 0, `u2maps.html: its English is the English table's (differing: ${differing.map(([k, w]) => `${k} "${w}"`).join('; ')})`);
const used = new Set([...text, ...labels].map(([key]) => key));
const unused = Object.keys(page.en.page).filter((key) => !used.has(key));
check(unused.length === 0, `every word of the page's table is on the page (unused: ${unused.join(' ')})`);

// The atlas's script keeps its tables itself (the atlas --atlas writes has no other script).
const atlas = run([atlasJs]).context.ATLAS_WORDS;
check(atlas && atlas.en && atlas.ja && Object.keys(atlas).length === 2, 'the atlas: atlas.js gives en and ja');
compare('the atlas', atlas.en, atlas.ja);

if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
