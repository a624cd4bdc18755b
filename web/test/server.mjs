// A static file server on 127.0.0.1 for the browser test and the demo: the
// repository's files, with build-ci/web/package/ taken from the web build
// tree in use, and extra routes (the test input). AudioWorklet needs a
// secure context: 127.0.0.1 is one, file:// is not.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png',
};

export async function serve({ root, packageDir, routes = {} }) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    try {
      if (routes[url.pathname]) {
        const body = await routes[url.pathname]();
        response.writeHead(200, { 'content-type': 'application/octet-stream' });
        response.end(body);
        return;
      }
      const prefix = '/build-ci/web/package/';
      const file = url.pathname.startsWith(prefix)
        ? path.join(packageDir, path.normalize(url.pathname.slice(prefix.length)))
        : path.join(root, path.normalize(decodeURIComponent(url.pathname)));
      if (!file.startsWith(root) && !file.startsWith(packageDir)) throw new Error('outside');
      const body = await readFile(file.endsWith('/') ? path.join(file, 'index.html') : file);
      response.writeHead(200, { 'content-type': TYPES[path.extname(file) || '.html'] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}
