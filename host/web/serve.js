// A static web server for the page's site on this computer only.
//   node serve.js DIR [PORT]   serves DIR on 127.0.0.1 (PORT 0: any free port)
// and prints the page's URL. Also used by the browser tests, which may hand
// some paths other bytes (Serve's `overrides`).
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.EXE': 'application/octet-stream', '.png': 'image/png',
};

// Serves `root`; `overrides` maps a URL path to the bytes served for it (null: 404).
function Serve(root, port, overrides = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const relative = name === '/' ? 'index.html' : name.slice(1);
    const file = path.join(root, path.normalize(relative));
    let body = null;
    if (name in overrides) body = overrides[name];
    else if (file.startsWith(path.resolve(root) + path.sep) && fs.existsSync(file) && fs.statSync(file).isFile())
      body = fs.readFileSync(file);
    if (body === null) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream',
                              'Cache-Control': 'no-cache' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (require.main === module) {
  const root = path.resolve(process.argv[2] || '.');
  Serve(root, Number(process.argv[3] || 8023)).then((server) => {
    console.log(`Fluxor is at http://127.0.0.1:${server.address().port}/  (Ctrl+C stops the server)`);
  });
}

module.exports = { Serve };
