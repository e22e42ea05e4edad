// u2maps-node.mjs: runs the WebAssembly module of the web build as ostrune,
// karsvik or tolbern under Node's WASI (preview 1).
//
//   node tools/u2maps-node.mjs [--module FILE] [--dir FOLDER]... PROGRAM [ARGUMENT...]
//
// The current folder is mapped in and is the program's working folder; each
// --dir maps one more folder (each at its own absolute path, "/" for the
// whole machine) for paths outside the current folder. Arguments, standard
// input, output and error, and the exit status pass through unchanged.
// The module is build-web/site/u2maps.wasm of the source tree unless
// --module or the environment variable U2MAPS_WASM names another.

import { spawnSync } from 'node:child_process';
import { readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Node 20 can crash (a segmentation fault) on its way out after a WASI run
// while its garbage collector's helper threads are at work, the more often
// the more memory the module took: its collector runs on the main thread
// only. The flag must be given at Node's start: without it this script runs
// itself once more with it (the scripts of build-web/node-bin give it).
const collectorFlag = '--single-threaded-gc';
if (!process.execArgv.includes(collectorFlag)) {
  const child = spawnSync(process.execPath,
    [collectorFlag, ...process.execArgv, fileURLToPath(import.meta.url), ...process.argv.slice(2)],
    { stdio: 'inherit' });
  if (child.error) {
    process.stderr.write(`u2maps-node: cannot start Node once more: ${child.error.message}\n`);
    process.exit(2);
  }
  if (child.signal) process.kill(process.pid, child.signal);
  process.exit(child.status ?? 1);
}

const programs = ['ostrune', 'karsvik', 'tolbern'];

function usage() {
  process.stderr.write(
    'usage: node tools/u2maps-node.mjs [--module FILE] [--dir FOLDER]... ' +
      `${programs.join('|')} [ARGUMENT...]\n`,
  );
  process.exit(2);
}

const words = process.argv.slice(2);
let modulePath = process.env.U2MAPS_WASM ||
  path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'build-web', 'site', 'u2maps.wasm');
const folders = [];
while (words.length > 0 && words[0].startsWith('--')) {
  const option = words.shift();
  if (words.length === 0) usage();
  if (option === '--module') modulePath = words.shift();
  else if (option === '--dir') folders.push(words.shift());
  else usage();
}
const program = words.shift();
if (!programs.includes(program)) usage();

// WASI is marked experimental in Node 20: its notice would land on the
// program's standard error. Node's other warnings stay.
const emitWarning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
  const text = typeof warning === 'string' ? warning : warning?.message;
  if (typeof text === 'string' && text.startsWith('WASI is an experimental feature')) return;
  emitWarning.call(process, warning, ...rest);
};
const { WASI } = await import('node:wasi');

let bytes;
try {
  bytes = readFileSync(modulePath);
} catch (error) {
  process.stderr.write(`u2maps-node: cannot read the module '${modulePath}': ${error.message}\n` +
    'build it with: cmake --workflow --preset web\n');
  process.exit(2);
}

// Each folder at its own absolute path, so that the paths the program
// prints are those of the machine. A folder inside another mapped one is
// reached through that one: WASI follows a symbolic link only within the
// mapped folder its path starts in, so the widest one must hold the path.
function realFolder(folder) {
  try {
    return realpathSync(folder);
  } catch (error) {
    process.stderr.write(`u2maps-node: cannot map the folder '${folder}': ${error.message}\n`);
    process.exit(2);
  }
}
const here = realFolder(process.cwd());
const mapped = [...new Set([here, ...folders.map(realFolder)])];
const inside = (folder, other) =>
  folder !== other && (other === '/' || folder.startsWith(other.endsWith('/') ? other : `${other}/`));
const preopens = {};
for (const folder of mapped) {
  if (!mapped.some((other) => inside(folder, other))) preopens[folder] = folder;
}

const wasi = new WASI({
  version: 'preview1',
  args: [program, ...words],
  env: { PWD: here },
  preopens,
  returnOnExit: true,
});
const compileStart = performance.now();
const module = await WebAssembly.compile(bytes);
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
const runStart = performance.now();
const status = wasi.start(instance);
// U2MAPS_NODE_TIMES=1: the module's own times on standard error, for the
// benchmarks (compiling it, then the run from its entry point to its exit).
if (process.env.U2MAPS_NODE_TIMES === '1') {
  const end = performance.now();
  process.stderr.write(`u2maps-node: compile ${(runStart - compileStart).toFixed(1)} ms, ` +
    `run ${(end - runStart).toFixed(1)} ms\n`);
}
process.exitCode = status;
