// Serves the page folder on 127.0.0.1 and prints its address.
//   node serve.mjs DIR [--port N]   (port 0: any free one; default 8080)
import { createServer } from "node:http";
import { createReadStream, statSync } from "node:fs";
import { extname, join, normalize, resolve, sep } from "node:path";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
};

function usage(message) {
  process.stderr.write(`serve: ${message}\nusage: serve.mjs DIR [--port N]\n`);
  process.exit(2);
}

const args = process.argv.slice(2);
let dir = null;
let port = 8080;
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--port") {
    const value = args[++i];
    if (value === undefined || !/^\d+$/.test(value) || Number(value) > 65535) {
      usage(`--port needs a number from 0 to 65535, not ${value === undefined ? "nothing" : `'${value}'`}`);
    }
    port = Number(value);
  } else if (dir === null) {
    dir = resolve(args[i]);
  } else {
    usage(`unexpected argument '${args[i]}'`);
  }
}
if (dir === null) usage("no folder given");
try {
  if (!statSync(dir).isDirectory()) usage(`${dir} is not a folder`);
} catch {
  usage(`${dir} does not exist`);
}

const server = createServer((req, res) => {
  if (req.method !== "GET" && req.method !== "HEAD") {
    res.writeHead(405, { Allow: "GET, HEAD" }).end();
    return;
  }
  let path;
  try {
    path = decodeURIComponent(new URL(req.url, "http://localhost").pathname);
  } catch {
    res.writeHead(400).end("bad address\n");
    return;
  }
  if (path.endsWith("/")) path += "index.html";
  const file = normalize(join(dir, path));
  if (file !== dir && !file.startsWith(dir + sep)) {
    res.writeHead(403).end("outside the folder\n");
    return;
  }
  let size;
  try {
    const st = statSync(file);
    if (!st.isFile()) throw new Error("not a file");
    size = st.size;
  } catch {
    res.writeHead(404, { "Content-Type": "text/plain" }).end("not found\n");
    return;
  }
  res.writeHead(200, {
    "Content-Type": TYPES[extname(file)] || "application/octet-stream",
    "Content-Length": size,
    "Cache-Control": "no-cache",
  });
  if (req.method === "HEAD") return res.end();
  createReadStream(file).pipe(res);
});

server.on("error", (e) => {
  process.stderr.write(`serve: cannot listen on 127.0.0.1:${port}: ${e.message}\n`);
  process.exit(1);
});
server.listen(port, "127.0.0.1", () => {
  process.stdout.write(`Serving ${dir} at http://127.0.0.1:${server.address().port}/\n`);
});
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}
