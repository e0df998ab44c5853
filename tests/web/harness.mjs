// What the browser tests share: where the builds are, a headless Chromium,
// the page server, and the native program whose output the page must match.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const WEB_BUILD = resolve(process.env.KORVA_WEB_BUILD || join(ROOT, "build-web"));
export const PAGE_DIR = join(WEB_BUILD, "page");
export const SINGLE_FILE = join(WEB_BUILD, "korva-demo.html");
export const BINARY = resolve(process.env.KORVA_BINARY || join(ROOT, "build", "korva-demo"));
export const FRAME_NS = 14268123;

for (const [what, path] of [["the page folder", join(PAGE_DIR, "index.html")], ["the single file", SINGLE_FILE], ["the native program", BINARY]]) {
  if (!existsSync(path)) throw new Error(`${what} is missing: ${path} (build it first, see the README)`);
}

// Chromium from the setting or PATH; Debian's by default.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const path = join(dir, name);
      if (dir && existsSync(path)) return path;
    }
  }
  return "/usr/bin/chromium";
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    args: [
      "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
    ],
  });
}

// A page that fails the test on any script error of the page.
export async function openPage(browser, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, ...options });
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  return page;
}

// The page folder served by the project's own server on a free port.
export async function startServer(dir = PAGE_DIR) {
  const child = spawn(process.execPath, [join(ROOT, "src/frontends/web/serve.mjs"), dir, "--port", "0"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const url = await new Promise((resolveUrl, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/at (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) resolveUrl(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`the server ended with status ${code}`)));
  });
  return {
    url,
    stop: () => new Promise((done) => {
      child.once("exit", done);
      child.kill("SIGTERM");
    }),
  };
}

// Runs the native program; returns its standard output as text.
export function native(args) {
  const r = spawnSync(BINARY, ["--headless", ...args], { encoding: "latin1", maxBuffer: 64 << 20 });
  if (r.status !== 0) throw new Error(`${BINARY} ${args.join(" ")}: status ${r.status}: ${r.stderr}`);
  return r.stdout;
}

// Frame n as the native program records it, decoded by ImageMagick: RGBA.
export function nativeFrameRgba(n) {
  const dir = mkdtempSync(join(tmpdir(), "korva-web-"));
  try {
    const r = spawnSync(BINARY, ["--headless", "--frames", String(n), "--record", dir]);
    if (r.status !== 0) throw new Error(`${BINARY} --record: status ${r.status}: ${r.stderr}`);
    const png = join(dir, `frame-${String(n).padStart(6, "0")}.png`);
    const c = spawnSync("convert", [png, "-depth", "8", "rgba:-"], { maxBuffer: 1 << 20 });
    if (c.status !== 0 || c.stdout.length !== 320 * 200 * 4) throw new Error(`convert ${png}: ${c.stderr}`);
    return c.stdout;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The native --checksums lines by frame number.
export function nativeChecksums(frames, typeArgs = []) {
  const lines = new Map();
  for (const line of native(["--frames", String(frames), "--checksums", ...typeArgs]).split("\n")) {
    const m = line.match(/^(\d+) [0-9a-f]{8}$/);
    if (m) lines.set(Number(m[1]), line);
  }
  return lines;
}

// --type options for each N:TEXT line of a key file's text.
export function typeArgs(keyLines) {
  return keyEntries(keyLines).split("\n").filter((l) => l).flatMap((l) => ["--type", l]);
}

// The N:TEXT lines of a key file, each ended by a line feed: its comments
// and blank lines left out.
export function keyEntries(keyFile) {
  return keyFile.split("\n").filter((l) => l && !l.startsWith("#")).map((l) => l + "\n").join("");
}

// The native --checksums lines of a run that replays a key file with --keys.
export function nativeChecksumsWithKeyFile(frames, keyFile) {
  const dir = mkdtempSync(join(tmpdir(), "korva-web-"));
  try {
    const path = join(dir, "take.keys");
    writeFileSync(path, keyFile);
    return nativeChecksums(frames, ["--keys", path]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The 16-bit samples of the native --wav for the first `frames` frames.
export function nativeSamples(frames) {
  const dir = mkdtempSync(join(tmpdir(), "korva-web-"));
  try {
    const path = join(dir, "sound.wav");
    native(["--frames", String(frames), "--wav", path]);
    const wav = readFileSync(path);
    let at = 12;
    while (at + 8 <= wav.length) {
      const id = wav.toString("latin1", at, at + 4);
      const size = wav.readUInt32LE(at + 4);
      if (id === "data") {
        const data = wav.subarray(at + 8, at + 8 + size);
        return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
      }
      at += 8 + size + (size & 1);
    }
    throw new Error("the WAV file has no data chunk");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Waits for an unpaced run (?frames=N) to finish.
export async function waitDone(page) {
  await page.waitForFunction(() => document.body.dataset.done === "1" || !document.getElementById("error").hidden, null, {
    timeout: 120000,
  });
}

// The CPU time, in seconds, that the main thread of each of the browser's
// renderer processes has used so far, by process id. A renderer's main
// thread is the thread whose id is the process's (Linux's /proc).
export async function rendererMainThreadSeconds(browser) {
  const cdp = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
    const seconds = new Map();
    for (const { type, id } of processInfo) {
      if (type !== "renderer") continue;
      let text;
      try {
        text = readFileSync(`/proc/${id}/task/${id}/schedstat`, "latin1");
      } catch (e) {
        if (e.code === "ENOENT") continue;  // a renderer that has just ended
        throw e;
      }
      seconds.set(id, Number(text.split(" ")[0]) / 1e9);
    }
    if (!seconds.size) throw new Error("no renderer process of the browser is to be found in /proc");
    return seconds;
  } finally {
    await cdp.detach();
  }
}

// The index of the first difference of two sequences, or -1.
export function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : n;
}

// A browser and a server for the tests of a file: started before them,
// stopped after them. Their fields are set once the tests run.
export function useBrowserAndServer() {
  const shared = { browser: null, server: null };
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await startServer();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.stop();
  });
  return shared;
}
