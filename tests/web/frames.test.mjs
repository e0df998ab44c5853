// The page's frames are the native program's: unpaced runs to a frame, with
// and without typed keys, from the server and from disk; and the run is
// fast enough.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import {
  BINARY, SINGLE_FILE, launchBrowser, nativeChecksums, openPage, startServer, typeArgs, waitDone,
} from "./harness.mjs";

let browser, server, straight, page;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  page = await openPage(browser);
  straight = nativeChecksums(20000);
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

async function load(url) {
  page.errors.length = 0;
  await page.goto(url);
  await waitDone(page);
  assert.deepEqual(page.errors, []);
}

async function checksumOf(url) {
  await load(url);
  return {
    checksum: (await page.textContent("#checksum")).trim(),
    console: (await page.textContent("#console")).trim(),
    run: await page.evaluate(() => window.korva.lastRun),
  };
}

describe("unpaced frames", () => {
  for (const n of [1, 700, 2100, 5000, 20000]) {
    test(`frame ${n} has the native checksum`, async () => {
      const { checksum } = await checksumOf(`${server.url}?frames=${n}`);
      assert.equal(checksum, straight.get(n));
    });
  }

  test("a typed-key run has the native checksums", async () => {
    // A key file's text, comments and blank lines included, URL-encoded.
    const keys = "# steer the ball object\n1700:9*\n\n1900:++\r\n2000:\\x00\\x48\n1750:/";
    for (const n of [1950, 2500]) {
      const { checksum } = await checksumOf(`${server.url}?frames=${n}&keys=${encodeURIComponent(keys)}`);
      const expected = nativeChecksums(n, typeArgs(keys.replace(/\r/g, ""))).get(n);
      assert.equal(checksum, expected);
      assert.notEqual(checksum, straight.get(n), "the keys changed nothing");
    }
  });

  test("a plus in the address is a plus, not a space", async () => {
    const { checksum } = await checksumOf(`${server.url}?frames=2000&keys=1900:++`);
    assert.equal(checksum, nativeChecksums(2000, ["--type", "1900:++"]).get(2000));
  });

  test("a NUL in the keys is a byte of them, as in a key file run natively", async () => {
    // %00 and what follows it: the NUL and the star after it enter at frame
    // 1800, the pluses of the next line at 1900; a bad line after a NUL is
    // refused as the native program refuses it.
    const dir = mkdtempSync(join(tmpdir(), "korva-web-"));
    try {
      const keys = "1800:9\0*\n1900:++";
      const file = join(dir, "nul.keys");
      writeFileSync(file, keys, "latin1");
      const { checksum } = await checksumOf(`${server.url}?frames=2000&keys=${encodeURIComponent(keys)}`);
      assert.equal(checksum, nativeChecksums(2000, ["--keys", file]).get(2000));
      assert.notEqual(checksum, nativeChecksums(2000, ["--type", "1800:9"]).get(2000), "cut at the NUL");

      const bad = "1:a\0b\n2:\\q";
      writeFileSync(file, bad, "latin1");
      const refused = spawnSync(BINARY, ["--headless", "--frames", "5", "--keys", file], { encoding: "latin1" });
      assert.equal(refused.status, 2);
      const why = refused.stderr.trim().replace(/^korva-demo: --keys '[^']*': /, "");
      assert.match(why, /^line 2: /);
      await load(`${server.url}?keys=${encodeURIComponent(bad)}`);
      assert.equal((await page.textContent("#error")).trim(), `korva-demo: keys: ${why}`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("the single file opened from disk gives the same frames", async () => {
    const url = pathToFileURL(SINGLE_FILE).href;
    for (const n of [700, 2100]) {
      const { checksum } = await checksumOf(`${url}?frames=${n}`);
      assert.equal(checksum, straight.get(n));
    }
  });

  test("a typed escape ends the show with the farewell before the frame", async () => {
    const r = await checksumOf(`${server.url}?frames=1000&keys=${encodeURIComponent("800:\\e")}`);
    assert.equal(r.console, "Have Fun - Korva!");
    assert.equal(r.checksum, "");
    assert.equal(r.run.frames, 800);
  });

  test("bad parameters are refused with one line", async () => {
    const cases = [
      ["?frames=0", "korva-demo: frames: '0' is not a whole number from 1 to 10000000000"],
      ["?frames=12x", "korva-demo: frames: '12x' is not a whole number from 1 to 10000000000"],
      ["?from=abc", "korva-demo: from: 'abc' is not a whole number from 1 to 10000000000, nor a chapter (welcome, logo, pulse, title, bands, brighten, stars, main, balls)"],
      ["?from=900&frames=800", "korva-demo: frames: 800 is before from 900"],
      [`?keys=${encodeURIComponent("1:a\n2:\\q")}`, "korva-demo: keys: line 2: unknown escape '\\q' (use \\e, \\\\ or \\xHH) in '2:\\q'"],
      ["?keys=%E0%A4%A", "korva-demo: keys: the value is not URL-encoded text"],
    ];
    for (const [query, line] of cases) {
      await load(server.url + query);
      assert.equal((await page.textContent("#error")).trim(), line, query);
      assert.equal(await page.isVisible("#screen"), false, query);
    }
  });
});

describe("speed", () => {
  // Unpaced means not held to the display's 70 frames a second: the bound
  // is a tenth of what the page makes even on a busy machine (tens of
  // thousands of frames a second, printed as the diagnostic), so load
  // cannot fail it, and a run paced by mistake cannot pass it.
  test("an unpaced run is not held to the display's rate", async (t) => {
    // The best of three loads: other work on the machine only slows it down.
    let best = 0;
    for (let i = 0; i < 3; i++) {
      const { checksum, run } = await checksumOf(`${server.url}?frames=20000`);
      assert.equal(checksum, straight.get(20000));
      best = Math.max(best, (run.frames * 1000) / run.ms);
    }
    t.diagnostic(`unpaced: ${Math.round(best)} frames/s`);
    assert.ok(best >= 2000, `${Math.round(best)} frames/s`);
  });
});
