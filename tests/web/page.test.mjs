// The page as a whole: the single file's size and play from disk, the
// picture's place and its sharp, even pixels in the palette's colours, the
// full-screen button, and the script that builds and serves it.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { get } from "node:http";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";
import {
  ROOT, SINGLE_FILE, keyEntries, nativeChecksums, nativeFrameRgba, openPage, useBrowserAndServer, waitDone,
} from "./harness.mjs";

const shared = useBrowserAndServer();

describe("the single file", () => {
  test("is at most 200 KB, and 80 KB gzipped", (t) => {
    const bytes = readFileSync(SINGLE_FILE);
    const gzipped = gzipSync(bytes, { level: 9 }).length;
    t.diagnostic(`korva-demo.html: ${bytes.length} bytes, ${gzipped} gzipped`);
    assert.ok(bytes.length <= 200 * 1024, `${bytes.length} bytes`);
    assert.ok(gzipped <= 80 * 1024, `${gzipped} bytes gzipped`);
    const text = bytes.toString("utf8");
    assert.doesNotMatch(text, /<script[^>]+src=/, "it loads a script from elsewhere");
    assert.doesNotMatch(text, /\.wasm["']/, "it loads a module from elsewhere");
  });

  test("plays from disk, paced and with sound", async () => {
    const page = await openPage(shared.browser);
    await page.goto(pathToFileURL(SINGLE_FILE).href);
    await page.waitForFunction(() => window.korva && window.korva.frame() > 20);
    await page.mouse.click(640, 360);
    await page.waitForFunction(() => window.korva.sound() === "on" && window.korva.soundQueued() > 0);
    const f = await page.evaluate(() => window.korva.frame());
    await page.waitForFunction((shown) => window.korva.frame() > shown, f);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("the picture", () => {
  const FRAME = 1700;
  let expected;
  before(() => {
    expected = nativeFrameRgba(FRAME).toString("base64");
  });

  // How the page draws where its worker cannot: a browser without
  // OffscreenCanvas, a host that forbids workers, a worker that has no 2D
  // context for the canvas it was handed. The main thread takes over.
  const noOffscreenCanvas = async (page) => {
    await page.addInitScript(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
  };
  const noWorkers = async (page) => {
    await page.route("**/*", async (route) => {
      const response = await route.fetch();
      const headers = { ...response.headers(), "content-security-policy": "worker-src 'none'" };
      await route.fulfill({ response, headers });
    });
  };
  const noWorkerContext = async (page) => {
    await page.addInitScript(() => {
      const Original = Worker;
      window.Worker = function (url) {
        const code = decodeURIComponent(String(url).replace(/^data:[^,]*,/, ""));
        const broken = "OffscreenCanvas.prototype.getContext = () => null;\n" + code;
        return new Original("data:text/javascript;charset=utf-8," + encodeURIComponent(broken));
      };
    });
  };

  // Viewports wide, square, small and sharp (two device pixels a CSS pixel).
  const cases = [
    { width: 1280, height: 720, dpr: 1 },
    { width: 900, height: 1000, dpr: 1 },
    { width: 640, height: 480, dpr: 2 },
    { width: 333, height: 250, dpr: 1 },
    { width: 1280, height: 720, dpr: 1, painter: "main", why: "without OffscreenCanvas", setUp: noOffscreenCanvas },
    { width: 640, height: 480, dpr: 2, painter: "main", why: "where workers are forbidden", setUp: noWorkers },
    { width: 900, height: 1000, dpr: 1, painter: "main", why: "when the worker cannot draw", setUp: noWorkerContext },
  ];
  for (const c of cases) {
    test(`fills ${c.width}x${c.height} at ${c.dpr}x as 4:3 with even sharp pixels${c.why ? ", " + c.why : ""}`, async () => {
      const page = await openPage(shared.browser, { viewport: { width: c.width, height: c.height }, deviceScaleFactor: c.dpr });
      if (c.setUp) await c.setUp(page);
      await page.goto(`${shared.server.url}?frames=${FRAME}`);
      await waitDone(page);
      const painter = c.painter || "worker";
      await page.waitForFunction((p) => window.korva.picture() === p, painter);
      const r = await page.evaluate(async (expectedBase64) => {
        const canvas = document.getElementById("screen");
        const box = canvas.getBoundingClientRect();
        const stage = document.getElementById("stage").getBoundingClientRect();
        const drawn = await window.korva.picturePixels();
        const got = drawn.data;
        const want = Uint8Array.from(atob(expectedBase64), (ch) => ch.charCodeAt(0));
        const kx = drawn.width / 320, ky = drawn.height / 200;
        let mismatch = null;
        for (let y = 0; y < drawn.height && !mismatch; y++) {
          for (let x = 0; x < drawn.width; x++) {
            const g = (y * drawn.width + x) * 4, w = (Math.floor(y / ky) * 320 + Math.floor(x / kx)) * 4;
            if (got[g] !== want[w] || got[g + 1] !== want[w + 1] || got[g + 2] !== want[w + 2] || got[g + 3] !== 255) {
              mismatch = { x, y, got: Array.from(got.subarray(g, g + 4)), want: Array.from(want.subarray(w, w + 4)) };
              break;
            }
          }
        }
        return {
          box: { x: box.x, y: box.y, w: box.width, h: box.height },
          stage: { w: stage.width, h: stage.height },
          canvas: { w: drawn.width, h: drawn.height },
          smoothing: getComputedStyle(canvas).imageRendering,
          mismatch,
        };
      }, expected);
      const { box, stage } = r;
      // 4:3, as large as fits, centred.
      assert.ok(Math.abs(box.w / box.h - 4 / 3) < 0.01, JSON.stringify(r.box));
      assert.ok(Math.abs(box.w - stage.w) <= 1 || Math.abs(box.h - stage.h) <= 1, "it does not fill the page");
      assert.ok(Math.abs(box.x - (stage.w - box.w) / 2) <= 1 && Math.abs(box.y - (stage.h - box.h) / 2) <= 1, "off centre");
      // Enlarged by the largest whole factors that fit, the rest left to
      // smooth scaling.
      const kx = Math.max(1, Math.floor((box.w * c.dpr + 0.5) / 320));
      const ky = Math.max(1, Math.floor((box.h * c.dpr + 0.5) / 200));
      assert.deepEqual(r.canvas, { w: 320 * kx, h: 200 * ky });
      assert.equal(r.smoothing, "auto");
      assert.equal(r.mismatch, null, JSON.stringify(r.mismatch));
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  // What the canvas shows (not only what was drawn into it) follows the
  // page's size: the worker's frames reach the screen.
  test("a resized page is drawn again at its new size", async () => {
    const page = await openPage(shared.browser, { viewport: { width: 1280, height: 720 } });
    await page.goto(`${shared.server.url}?frames=${FRAME}`);
    await waitDone(page);
    // The canvas as it is shown, copied: at `width`, and mostly lit.
    const shownAt = (width) => page.waitForFunction((w) => {
      const c = document.getElementById("screen");
      if (c.width !== w) return false;
      const copy = document.createElement("canvas");
      copy.width = c.width;
      copy.height = c.height;
      const ctx = copy.getContext("2d");
      ctx.drawImage(c, 0, 0);
      const d = ctx.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) n += d[i] + d[i + 1] + d[i + 2] > 0;
      return n / (d.length / 4) > 0.2;
    }, width);
    await shownAt(960);
    await page.setViewportSize({ width: 700, height: 700 });
    await shownAt(640);
    await page.context().close();
  });

  test("the full-screen button fills the screen and gives it back", async () => {
    const page = await openPage(shared.browser);
    await page.goto(shared.server.url);
    await page.waitForFunction(() => window.korva && window.korva.mode() === "paced");
    await page.click('#bar button[data-command="fullscreen"]');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press("Alt+Enter");
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.equal(keyEntries(await page.evaluate(() => window.korva.keyFile())), "");
    await page.context().close();
  });
});

describe("scripts/web", () => {
  test("--build ends with the single file's path", () => {
    const r = spawnSync(join(ROOT, "scripts/web"), ["--build"], { encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    const last = r.stdout.trimEnd().split("\n").pop();
    assert.equal(last, SINGLE_FILE);
    assert.ok(statSync(last).size > 0);
  });

  test("serves the page folder on 127.0.0.1 at the port asked for", async () => {
    const child = spawn(join(ROOT, "scripts/web"), ["--port", "0"], { stdio: ["ignore", "pipe", "pipe"] });
    try {
      const url = await new Promise((resolveUrl, reject) => {
        let out = "";
        child.stdout.on("data", (d) => {
          out += d;
          const m = out.match(/(http:\/\/127\.0\.0\.1:\d+\/)/);
          if (m) resolveUrl(m[1]);
        });
        child.on("exit", (code) => reject(new Error(`scripts/web ended with status ${code}`)));
      });
      const wasm = await fetch(url + "index.wasm");
      assert.equal(wasm.headers.get("content-type"), "application/wasm");
      const page = await openPage(shared.browser);
      await page.goto(url + "?frames=700");
      await waitDone(page);
      assert.equal((await page.textContent("#checksum")).trim(), nativeChecksums(700).get(700));
      await page.context().close();
      // A path that climbs out of the folder once decoded is refused.
      const status = await new Promise((done, fail) => {
        get(url + "..%2f..%2fetc%2fpasswd", (res) => { res.resume(); done(res.statusCode); }).on("error", fail);
      });
      assert.equal(status, 403);
    } finally {
      child.kill("SIGTERM");
    }
  });

  test("refuses a bad option with one line", () => {
    for (const args of [["--port", "x"], ["--port"], ["--frobnicate"]]) {
      const r = spawnSync(join(ROOT, "scripts/web"), args, { encoding: "utf8" });
      assert.equal(r.status, 2, args.join(" "));
      assert.match(r.stderr, /^scripts\/web: .+\n/, args.join(" "));
    }
  });
});
