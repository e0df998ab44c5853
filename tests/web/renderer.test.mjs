// Who draws the page's picture: ?renderer=, and auto's choice from what
// the browser tells of its WebGL (headless Chromium's is SwiftShader, so
// auto draws with the processor here); what WebGL draws (the window's
// scaler exactly, the processor's picture within rounding, as shown on the
// screen); and WebGL that stops, by a real lost context or shaders that do
// not build, handing the picture over to the processor. The frames stay
// the native program's throughout.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { before, describe, test } from "node:test";
import {
  keyEntries, nativeChecksums, nativeFrameRgba, openPage, useBrowserAndServer, waitDone,
} from "./harness.mjs";

const shared = useBrowserAndServer();
const FRAME = 1700;

// The window's scaler (player/picture.cpp: make_axis, blend_pixels) over
// a 320 x 200 RGBA frame, to `width` x `height`: each axis enlarged by its
// whole factor, output pixel centres placed on it in 1/256 pixel, the two
// neighbours there blended with 8-bit weights, across and then down.
function axis(source, target) {
  const factor = Math.max(1, Math.floor(target / source)), enlarged = source * factor;
  const taps = [];
  for (let x = 0; x < target; x++) {
    let position = Math.max(Math.floor(((2 * x + 1) * enlarged * 128) / target) - 128, 0);
    let index = position >> 8, fraction = position & 255;
    if (index >= enlarged - 1) {
      index = enlarged - 1;
      fraction = 0;
    }
    const a = Math.floor(index / factor), b = Math.floor(Math.min(index + 1, enlarged - 1) / factor);
    taps.push(a === b || fraction === 0 ? [a, a, 0] : [a, b, fraction]);
  }
  return taps;
}

function sharpScale(rgba, width, height) {
  const columns = axis(320, width), rows = axis(200, height);
  const out = new Uint8Array(width * height * 4);
  const blend = (a, b, w) => (a * (256 - w) + b * w) >> 8;
  for (let y = 0; y < height; y++) {
    const [r0, r1, wy] = rows[y];
    for (let x = 0; x < width; x++) {
      const [c0, c1, wx] = columns[x];
      const o = (y * width + x) * 4;
      for (let k = 0; k < 3; k++) {
        const top = blend(rgba[(r0 * 320 + c0) * 4 + k], rgba[(r0 * 320 + c1) * 4 + k], wx);
        const bottom = blend(rgba[(r1 * 320 + c0) * 4 + k], rgba[(r1 * 320 + c1) * 4 + k], wx);
        out[o + k] = blend(top, bottom, wy);
      }
      out[o + 3] = 255;
    }
  }
  return out;
}

// The largest difference of a channel between two RGBA pictures, with
// where the first one of that size is.
function difference(a, b, width) {
  let max = 0, at = null;
  for (let i = 0; i < a.length; i++) {
    const d = Math.abs(a[i] - b[i]);
    if (d > max) {
      max = d;
      at = { x: (i >> 2) % width, y: Math.floor((i >> 2) / width), got: a[i], want: b[i] };
    }
  }
  return { max, at };
}

// The canvas as the screen shows it, in device pixels (RGBA), with what
// the page puts over it (the checksum line, notes, buttons) out of sight.
async function shownPicture(page, dpr) {
  const box = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    for (const el of document.getElementById("stage").children) if (el !== canvas) el.style.visibility = "hidden";
    const b = canvas.getBoundingClientRect();
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  });
  const png = await page.screenshot({ clip: box });
  const c = spawnSync("convert", ["png:-", "-depth", "8", "rgba:-"], { input: png, maxBuffer: 1 << 26 });
  assert.equal(c.status, 0, String(c.stderr));
  const width = Math.round(box.width * dpr), height = Math.round(box.height * dpr);
  assert.equal(c.stdout.length, width * height * 4, "the screenshot is not in device pixels");
  return { pixels: c.stdout, width, height };
}

// What the screen shows once it is within `tolerance` of what `want`
// gives for its size, or what it showed last after some time (a worker's
// frame reaches the screen a little later than the page's own).
async function shownWithin(page, dpr, want, tolerance) {
  let shown, d;
  for (let tries = 0; tries < 40; tries++) {
    shown = await shownPicture(page, dpr);
    d = difference(shown.pixels, want(shown.width, shown.height), shown.width);
    if (d.max <= tolerance) break;
    await page.waitForTimeout(250);
  }
  return { ...shown, difference: d };
}

// What the page drew, as an RGBA buffer, with its kind and size.
async function drawnPicture(page) {
  const r = await page.evaluate(async () => {
    const d = await window.korva.picturePixels();
    let text = "";
    for (let i = 0; i < d.data.length; i += 0x8000) text += String.fromCharCode(...d.data.subarray(i, i + 0x8000));
    return { kind: window.korva.picture(), width: d.width, height: d.height, base64: btoa(text) };
  });
  return { ...r, pixels: Buffer.from(r.base64, "base64") };
}

// The frame in whole factors, as the processor's canvas has it before the
// browser scales it: each pixel copied kx times across and ky times down.
function wholeFactors(rgba, width, height) {
  const kx = width / 320, ky = height / 200, out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const s = (Math.floor(y / ky) * 320 + Math.floor(x / kx)) * 4, o = (y * width + x) * 4;
      out.set(rgba.subarray(s, s + 3), o);
      out[o + 3] = 255;
    }
  }
  return out;
}

// The picture the page drew is frame `rgba`'s, however it was drawn.
async function assertDrawn(page, rgba) {
  const drawn = await drawnPicture(page);
  const want = drawn.kind === "gl" ? sharpScale(rgba, drawn.width, drawn.height) : wholeFactors(rgba, drawn.width, drawn.height);
  assert.deepEqual(difference(drawn.pixels, want, drawn.width), { max: 0, at: null }, drawn.kind);
}

// A page whose console lines are kept.
async function openLogged(options) {
  const page = await openPage(shared.browser, options);
  page.lines = [];
  page.on("console", (m) => page.lines.push(m.text()));
  return page;
}

let frame, checksum;
before(() => {
  frame = nativeFrameRgba(FRAME);
  checksum = nativeChecksums(FRAME).get(FRAME);
});

// Stand-ins for browsers the test's Chromium is not: scripts run before
// the page's, on the page or (prefixed to its code) in its workers.
const onPage = (f, arg) => async (page) => page.addInitScript(f, arg);
const inWorkers = (code) => onPage((prefix) => {
  const Original = Worker;
  window.Worker = function (url) {
    const code = decodeURIComponent(String(url).replace(/^data:[^,]*,/, ""));
    return new Original("data:text/javascript;charset=utf-8," + encodeURIComponent(prefix + "\n" + code));
  };
}, code);
// WEBGL_debug_renderer_info's UNMASKED_RENDERER_WEBGL.
const UNMASKED_RENDERER = 0x9246;
const namedRenderer = (name) => onPage(([name, pname]) => {
  const get = WebGL2RenderingContext.prototype.getParameter;
  WebGL2RenderingContext.prototype.getParameter = function (p) { return p === pname ? name : get.call(this, p); };
}, [name, UNMASKED_RENDERER]);
const noWebGl2 = onPage(() => {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) { return type === "webgl2" ? null : get.call(this, type, ...rest); };
});
const nameHidden = onPage(() => {
  const get = WebGL2RenderingContext.prototype.getExtension;
  WebGL2RenderingContext.prototype.getExtension = function (name) {
    return name === "WEBGL_debug_renderer_info" ? null : get.call(this, name);
  };
});
const performanceCaveat = onPage(() => {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attributes) {
    return attributes && attributes.failIfMajorPerformanceCaveat ? null : get.call(this, type, attributes);
  };
});

describe("who draws the picture", () => {
  const SOFTWARE = /^renderer cpu \(ANGLE \(.*SwiftShader.*\) draws WebGL in software\)$/;
  const cases = [
    { query: "", kind: "worker", line: SOFTWARE },
    { query: "&renderer=auto", kind: "worker", line: SOFTWARE },
    { query: "&renderer=cpu", kind: "worker", line: /^renderer cpu \(asked for\)$/ },
    { query: "&renderer=gl", kind: "gl", line: /^renderer gl \(ANGLE \(.*SwiftShader.*\)\)$/ },
    {
      why: "a graphics processor's name", setUp: namedRenderer("ANGLE (NVIDIA, NVIDIA GeForce GTX 1060 Direct3D11 vs_5_0 ps_5_0)"),
      query: "", kind: "gl", line: /^renderer gl \(ANGLE \(NVIDIA, NVIDIA GeForce GTX 1060 Direct3D11 vs_5_0 ps_5_0\)\)$/,
    },
    { why: "llvmpipe's name", setUp: namedRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"), query: "", kind: "worker", line: /^renderer cpu \(llvmpipe .* in software\)$/ },
    { why: "no WebGL 2", setUp: noWebGl2, query: "", kind: "worker", line: /^renderer cpu \(no WebGL 2\)$/ },
    {
      why: "no WebGL 2", setUp: noWebGl2, query: "&renderer=gl", kind: "worker",
      line: /^renderer cpu \(gl was asked for, but this browser has no WebGL 2\)$/,
    },
    // Where the name is hidden, the browser's own word decides: Chromium
    // makes no performance caveat for its SwiftShader, so auto takes WebGL.
    { why: "the name hidden", setUp: nameHidden, query: "", kind: "gl", line: /^renderer gl \(WebKit WebGL; the name is hidden, .*\)$/ },
    {
      why: "the name hidden and WebGL slow", setUp: [nameHidden, performanceCaveat], query: "", kind: "worker",
      line: /^renderer cpu \(the browser says WebGL is slow here: WebKit WebGL\)$/,
    },
    // WebGL that cannot draw in the worker hands over to a worker that
    // draws in 2D.
    {
      why: "no WebGL 2 in workers", setUp: inWorkers(`{
        const get = OffscreenCanvas.prototype.getContext;
        OffscreenCanvas.prototype.getContext = function (type, a) { return type === "webgl2" ? null : get.call(this, type, a); };
      }`), query: "&renderer=gl", kind: "worker",
      line: /^renderer cpu \(WebGL stopped: no WebGL 2 context for an OffscreenCanvas\)$/,
    },
    {
      why: "shaders that do not build", setUp: inWorkers(`{
        const source = WebGL2RenderingContext.prototype.shaderSource;
        WebGL2RenderingContext.prototype.shaderSource = function (s, text) { source.call(this, s, text + "\\nnot a shader"); };
      }`), query: "&renderer=gl", kind: "worker",
      line: /^renderer cpu \(WebGL stopped: the shader does not compile: .+\)$/,
    },
  ];
  for (const c of cases) {
    test(`?frames=${FRAME}${c.query}${c.why ? ", " + c.why : ""}: ${c.kind}`, async () => {
      const page = await openLogged();
      for (const setUp of [c.setUp || []].flat()) await setUp(page);
      await page.goto(`${shared.server.url}?frames=${FRAME}${c.query}`);
      await waitDone(page);
      await page.waitForFunction((k) => window.korva.picture() === k, c.kind);
      const line = await page.evaluate(() => window.korva.renderer());
      assert.match(line, c.line);
      // The page says so once (and once more where WebGL stops).
      const said = page.lines.filter((l) => l.startsWith("korva-demo: renderer "));
      assert.equal(said.at(-1), "korva-demo: " + line, said.join("\n"));
      assert.equal((await page.textContent("#checksum")).trim(), checksum);
      await assertDrawn(page, frame);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }

  test("a bad ?renderer= is refused with one line", async () => {
    const page = await openPage(shared.browser);
    for (const [value, line] of [
      ["vulkan", "korva-demo: renderer: 'vulkan' is not auto, gl or cpu"],
      ["GL", "korva-demo: renderer: 'GL' is not auto, gl or cpu"],
      ["%0A", "korva-demo: renderer: '\\x0a' is not auto, gl or cpu"],
    ]) {
      await page.goto(`${shared.server.url}?renderer=${value}`);
      await waitDone(page);
      assert.equal((await page.textContent("#error")).trim(), line, value);
      assert.equal(await page.isVisible("#screen"), false, value);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("WebGL's picture", () => {
  // Wide, square, small, sharp (two device pixels a CSS pixel), and whole
  // factors on both axes (1600 x 1200: five across, six down).
  const sizes = [
    { width: 1280, height: 720, dpr: 1 },
    { width: 900, height: 1000, dpr: 1 },
    { width: 640, height: 480, dpr: 2 },
    { width: 333, height: 250, dpr: 1 },
    { width: 800, height: 600, dpr: 2, whole: true },
  ];
  for (const s of sizes) {
    test(`at ${s.width}x${s.height} at ${s.dpr}x the screen shows the window's scaler's picture, the processor's within rounding`, async () => {
      const shown = {};
      for (const renderer of ["gl", "cpu"]) {
        const page = await openPage(shared.browser, { viewport: { width: s.width, height: s.height }, deviceScaleFactor: s.dpr });
        await page.goto(`${shared.server.url}?frames=${FRAME}&renderer=${renderer}`);
        await waitDone(page);
        // The processor's canvas is scaled by the browser, whose filter
        // rounds its own way (by up to 3 of 255 here); WebGL's shader is
        // the window's scaler, to the bit.
        shown[renderer] = await shownWithin(page, s.dpr, (w, h) => sharpScale(frame, w, h), renderer === "gl" || s.whole ? 0 : 3);
        assert.deepEqual(page.errors, []);
        await page.context().close();
      }
      const { gl, cpu } = shown;
      assert.equal(gl.difference.max, 0, JSON.stringify(gl.difference));
      assert.ok(cpu.difference.max <= (s.whole ? 0 : 3), JSON.stringify(cpu.difference));
      assert.deepEqual([gl.width, gl.height], [cpu.width, cpu.height]);
      const between = difference(gl.pixels, cpu.pixels, gl.width);
      assert.ok(between.max <= 3, JSON.stringify(between));
    });
  }

  test("a lost context hands the picture over to the processor, and play goes on", async () => {
    const page = await openLogged();
    // The worker's WebGL contexts, for the test to take away as a GPU
    // reset would (WEBGL_lose_context), by a message to the worker.
    await inWorkers(`{
      const contexts = [];
      const get = OffscreenCanvas.prototype.getContext;
      OffscreenCanvas.prototype.getContext = function (type, a) {
        const c = get.call(this, type, a);
        if (type === "webgl2" && c) contexts.push(c);
        return c;
      };
      addEventListener("message", (e) => {
        if (e.data.loseContext) for (const c of contexts) c.getExtension("WEBGL_lose_context").loseContext();
      });
    }`)(page);
    await page.addInitScript(() => {
      const Wrapped = window.Worker;
      window.workers = [];
      window.Worker = function (url) {
        const w = new Wrapped(url);
        window.workers.push(w);
        return w;
      };
    });
    await page.goto(`${shared.server.url}?renderer=gl`);
    await page.waitForFunction(() => window.korva && window.korva.mode() === "paced" && window.korva.frame() > 30);
    assert.equal(await page.evaluate(() => window.korva.picture()), "gl");
    await page.evaluate(() => window.korva.command("pause"));
    const paused = await page.evaluate(() => window.korva.frame());
    await page.evaluate(() => { for (const w of window.workers) w.postMessage({ loseContext: true }); });
    await page.waitForFunction(() => window.korva.picture() === "worker");
    assert.equal(await page.evaluate(() => window.korva.renderer()), "renderer cpu (WebGL stopped: the WebGL context was lost)");
    assert.ok(page.lines.includes("korva-demo: renderer cpu (WebGL stopped: the WebGL context was lost)"), page.lines.join("\n"));
    // The paused frame, drawn whole by the processor, is on the screen.
    assert.equal(await page.evaluate(() => window.korva.frame()), paused);
    await assertDrawn(page, nativeFrameRgba(paused));
    const onScreen = await shownWithin(page, 1, (w, h) => sharpScale(nativeFrameRgba(paused), w, h), 3);
    assert.ok(onScreen.difference.max <= 3, JSON.stringify(onScreen.difference));
    assert.equal(await page.evaluate(() => window.korva.checksum()), nativeChecksums(paused).get(paused));
    // Play goes on, drawn by the processor, and nothing was typed.
    await page.evaluate(() => window.korva.command("pause"));
    await page.waitForFunction((f) => window.korva.frame() > f + 20, paused);
    assert.equal(await page.evaluate(() => window.korva.picture()), "worker");
    assert.equal(keyEntries(await page.evaluate(() => window.korva.keyFile())), "");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
