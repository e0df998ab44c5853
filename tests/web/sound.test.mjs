// The page's sound is the native program's, and the worklet plays it
// exactly as it is sent: checked sample for sample with an
// OfflineAudioContext running the page's own worklet.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { firstDifference, launchBrowser, nativeSamples, openPage, startServer } from "./harness.mjs";

let browser, server, page;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  page = await openPage(browser);
  // Paused at once: only the page's functions are used, not its clock.
  await page.goto(server.url);
  await page.waitForFunction(() => window.korva && window.korva.frame() >= 1);
  await page.evaluate(() => window.korva.command("pause"));
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// Renders samples (16-bit values: `source` is "page" for the page's own
// first 700 frames, or an array) through the page's worklet in an
// OfflineAudioContext, fed in batches as the page feeds it. Returns where
// the output (x 32768) first differs from `expected` (-1: nowhere), and
// whether every output sample was a whole 16-bit value.
async function throughWorklet(source, options, messages, expected) {
  return page.evaluate(
    async ({ source, options, messages, expected }) => {
      const samples = source === "page"
        ? Int16Array.from(window.korva.soundOf(700).flatMap((c) => Array.from(c)))
        : Int16Array.from(source);
      if (expected === "same") expected = samples;
      if (messages === "batches") {
        messages = [];
        for (let at = 0; at < samples.length; at += 1370) messages.push({ count: Math.min(1370, samples.length - at) });
      }
      const length = options.length || samples.length;
      const context = new OfflineAudioContext(1, length, 48000);
      const node = await window.korva.makeSoundNode(context, { max: samples.length, ...options });
      let sent = 0;
      for (const m of messages) {
        if (m.clear) {
          node.port.postMessage({ clear: true });
        } else {
          window.korva.feedSound(node, samples.slice(sent, sent + m.count), m.last);
          sent += m.count;
        }
      }
      // Every message answers with the queue's length: wait for the last.
      await new Promise((done) => {
        let answers = 0;
        node.port.onmessage = () => { if (++answers === messages.length) done(); };
      });
      const out = (await context.startRendering()).getChannelData(0);
      let whole = true;
      let difference = out.length === expected.length ? -1 : Math.min(out.length, expected.length);
      for (let i = 0; i < out.length; i++) {
        const s = out[i] * 32768;
        whole = whole && Number.isInteger(s) && s >= -32768 && s < 32768;
        if (difference < 0 && s !== expected[i]) difference = i;
      }
      return { difference, whole, length: out.length };
    },
    { source, options, messages, expected },
  );
}

describe("sound", () => {
  test("the samples of the first 700 frames equal the native --wav", async () => {
    const expected = nativeSamples(700);
    // Sent back as base64: a long array of numbers crosses slowly.
    const base64 = await page.evaluate(() => {
      const all = Int16Array.from(window.korva.soundOf(700).flatMap((chunk) => Array.from(chunk)));
      const bytes = new Uint8Array(all.buffer);
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    });
    const data = Buffer.from(base64, "base64");
    const pageSamples = new Int16Array(data.buffer, data.byteOffset, data.length / 2);
    assert.equal(pageSamples.length, expected.length);
    assert.equal(firstDifference(pageSamples, expected), -1);
    assert.ok(expected.some((v) => v !== 0), "the native sound is silent");
  });

  test("the worklet passes them through unchanged", async () => {
    const r = await throughWorklet("page", { start: 2400 }, "batches", "same");
    assert.ok(r.whole, "an output sample is not a 16-bit value");
    assert.ok(r.length > 400000);
    assert.equal(r.difference, -1);
  });

  test("the worklet gathers, drops the oldest, and plays the last batch", async () => {
    const ramp = Int16Array.from({ length: 4000 }, (_, i) => (i * 37) % 60000 - 30000);
    const silence = (n) => new Array(n).fill(0);
    const cases = [
      // Less than `start` waits: nothing is played yet.
      { name: "gathering", options: { start: 1000, max: 4000, length: 1024 },
        messages: [{ count: 999 }], expected: silence(1024) },
      // A batch marked last plays whatever its length.
      { name: "last", options: { start: 1000, max: 4000, length: 1024 },
        messages: [{ count: 300, last: true }], expected: [...ramp.slice(0, 300), ...silence(724)] },
      // Over `max`, the oldest go until `start` are left.
      { name: "drop", options: { start: 1000, max: 2000, length: 2048 },
        messages: [{ count: 1500 }, { count: 1500 }], expected: [...ramp.slice(2000, 3000), ...silence(1048)] },
      // A clear forgets what waits.
      { name: "clear", options: { start: 100, max: 4000, length: 1024 },
        messages: [{ count: 500 }, { clear: true }, { count: 200 }],
        expected: [...ramp.slice(500, 700), ...silence(824)] },
    ];
    for (const c of cases) {
      const r = await throughWorklet(Array.from(ramp), c.options, c.messages, c.expected);
      assert.equal(r.difference, -1, c.name);
    }
  });
});
