// Runs a WASI command built by web/CMakeLists.txt in Node's node:wasi, with
// this process's standard streams; exits with its status.
//   node web/test/run-wasi.mjs program.wasm [arguments...]
import { readFile } from 'node:fs/promises';
import { WASI } from 'node:wasi';

const [file, ...args] = process.argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [file, ...args], env: {}, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(file));
// What emscripten's C library asks of the host beyond WASI (GoogleTest's
// file functions, unused here) fails as unsupported.
const ENOSYS = 52;
const env = { emscripten_notify_memory_growth() {} };
for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
  if (from === 'env' && kind === 'function' && !(name in env)) env[name] = () => -ENOSYS;
}
const instance = await WebAssembly.instantiate(module, { ...wasi.getImportObject(), env });
process.exitCode = wasi.start(instance);
