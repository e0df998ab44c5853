// The page's ways through the show in a real browser: chapters by their
// keys, buttons and names in the address, the seek bar with the mouse and
// by touch, winding with F7 and F8 held, and the speed keys. Every landing
// is checked against the native program's frame.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { native, nativeChecksums, openPage, useBrowserAndServer } from "./harness.mjs";

const shared = useBrowserAndServer();

const korva = (page, expression) => page.evaluate(`window.korva.${expression}`);

// The chapters as --chapters lists them: frame and name.
const chapters = native(["--chapters"]).trim().split("\n").map((line) => {
  const [frame, , name] = line.trim().split(/\s+/);
  return { frame: Number(frame), name };
});

async function playing(page, query = "") {
  await page.goto(shared.server.url + query);
  await page.waitForFunction(() => window.korva && window.korva.mode() === "paced");
}

// Pauses where the page is and waits for the pause to be on show.
async function pause(page) {
  await page.keyboard.press("F5");
  assert.equal(await korva(page, "paused()"), true);
}

describe("chapters", () => {
  test("PageDown, PageDown, PageUp land on the second, third and second chapter", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "?from=welcome");
    await pause(page);
    await page.keyboard.press("F9");  // frame 1, paused
    assert.equal(await korva(page, "frame()"), 1);
    const straight = nativeChecksums(chapters[3].frame);
    const landings = [
      ["PageDown", chapters[1].frame], ["PageDown", chapters[2].frame], ["PageUp", chapters[1].frame],
      ["#nextChapter", chapters[2].frame], ["#previousChapter", chapters[1].frame],
    ];
    for (const [how, frame] of landings) {
      if (how.startsWith("#")) await page.click(`#bar button[data-command="${how.slice(1)}"]`);
      else await page.keyboard.press(how);
      assert.equal(await korva(page, "frame()"), frame, how);
      assert.equal(await korva(page, "checksum()"), straight.get(frame), how);
      assert.equal(await korva(page, "paused()"), true);
    }
    assert.equal(await korva(page, "keyFile()").then((f) => f.replace(/^#.*\n/gm, "")), "");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("?from= takes a chapter's name", async () => {
    const page = await openPage(shared.browser);
    const stars = chapters.find((c) => c.name === "stars");
    await playing(page, "?from=stars");
    await pause(page);
    const f = await korva(page, "frame()");
    assert.ok(f >= stars.frame, `${f} is before the chapter`);
    assert.equal(await korva(page, "checksum()"), nativeChecksums(f).get(f));
    await page.goto(shared.server.url + "?from=star");
    await page.waitForSelector("#error:not([hidden])");
    assert.match(await page.textContent("#error"), /^korva-demo: from: 'star' is not .* nor a chapter \(welcome, logo,/);
    await page.context().close();
  });
});

describe("the seek bar", () => {
  test("shows while the pointer moves or paused, and a click or a drag lands exactly", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "?from=1700");
    await page.waitForFunction(() => window.korva.frame() >= 1710);
    // Resting, playing: gone; the pointer moving: there.
    await page.waitForFunction(() => !window.korva.seekBar().shown, null, { timeout: 10000 });
    const track = await page.locator("#seek-track").boundingBox();
    await page.mouse.move(track.x + 10, track.y - 200);
    assert.equal((await korva(page, "seekBar()")).shown, true);
    await pause(page);

    // A click on a chapter's mark lands on its first frame.
    const stars = chapters.find((c) => c.name === "stars");
    const at = async (frame) => track.x + (await korva(page, `barPosition(${frame})`));
    await page.mouse.move(await at(stars.frame), track.y + 3);
    assert.match(await page.textContent("#seek-label"), new RegExp(`^stars \\u00b7 frame ${stars.frame} \\u00b7 0:\\d\\d\\.\\d\\d$`));
    await page.mouse.down();
    await page.mouse.up();
    assert.equal(await korva(page, "frame()"), stars.frame);
    assert.equal(await korva(page, "paused()"), true, "a click keeps the pause");

    // Pressed between marks and dragged along: each landing exact.
    const bar = await korva(page, "seekBar()");
    assert.equal(bar.reached >= 1710, true);
    const straight = nativeChecksums(bar.end);
    await page.mouse.move(track.x + track.width * 0.45, track.y + 3);
    await page.mouse.down();
    const pressed = await korva(page, "frame()");
    assert.equal(await korva(page, "checksum()"), straight.get(pressed));
    assert.equal(await korva(page, "held()"), true);
    for (const share of [0.6, 0.2, 0.9]) {
      await page.mouse.move(track.x + track.width * share, track.y - 50);
      const f = await korva(page, "frame()");
      assert.equal(await korva(page, "checksum()"), straight.get(f), `dragged to ${share}`);
      assert.ok(Math.abs(f / bar.end - share) < 0.02, `${f} of ${bar.end} is not at ${share}`);
    }
    await page.mouse.up();
    assert.equal(await korva(page, "held()"), false);
    const head = await page.locator("#seek-head").boundingBox();
    const f = await korva(page, "frame()");
    assert.ok(Math.abs(head.x + head.width / 2 - (await at(f))) <= 1, "the frame on show is marked");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("the pointer's label, the status line and the bar stand clear of each other", async () => {
    // A wide window, and a phone on its side, where the buttons wrap to two
    // rows and the bar grows; the label at either end of the track.
    for (const viewport of [{ width: 1280, height: 720 }, { width: 740, height: 360 }, { width: 420, height: 800 }]) {
      const page = await openPage(shared.browser, { viewport });
      await playing(page, "?from=2000");
      await pause(page);
      const box = (id) => page.locator(id).boundingBox();
      const canvas = await box("#screen");
      const track = await box("#seek-track");
      for (const share of [0, 0.5, 1]) {
        const what = `${viewport.width}x${viewport.height} at ${share}`;
        await page.mouse.move(track.x + Math.min(track.width - 1, track.width * share), track.y + 3);
        const [label, status, bar] = [await box("#seek-label"), await box("#status"), await box("#bar")];
        assert.ok(label && status, what);
        assert.match(await page.textContent("#seek-label"), /frame \d+ \u00b7 \d:\d\d\.\d\d$/, what);
        assert.ok(label.y + label.height <= track.y - 2, `${what}: the label is on the track`);
        assert.ok(status.y + status.height <= label.y, `${what}: the label covers the status line`);
        assert.ok(status.y + status.height <= bar.y, `${what}: the bar covers the status line`);
        assert.ok(label.x >= canvas.x - 0.5 && label.x + label.width <= canvas.x + canvas.width + 0.5,
          `${what}: the label is cut by the picture's edge`);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test("a tap on a phone seeks too", async () => {
    const page = await openPage(shared.browser, { hasTouch: true, isMobile: true, viewport: { width: 740, height: 360 } });
    await playing(page, "?from=900");
    await page.waitForFunction(() => window.korva.frame() >= 905);
    await page.touchscreen.tap(20, 20);  // wakes the bar
    const track = await page.locator("#seek-track").boundingBox();
    const main = chapters.find((c) => c.name === "main");
    const x = track.x + (await korva(page, `barPosition(${main.frame})`));
    await page.touchscreen.tap(x, track.y + 3);
    await page.waitForFunction((f) => window.korva.frame() >= f, main.frame);
    await pause(page);
    const f = await korva(page, "frame()");
    assert.ok(f - main.frame < 200, `${f}: the tap did not land at ${main.frame}`);
    assert.equal(await korva(page, "checksum()"), nativeChecksums(f).get(f));
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("winding and speed", () => {
  test("holding F8 two seconds winds 1,500 frames and F7 as far back, each landing exact", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "?from=100");
    await pause(page);
    const start = await korva(page, "frame()");
    await page.keyboard.down("F8");
    await page.waitForFunction((s) => window.korva.frame() >= s + 701 && window.korva.held(), start);
    // Holding the key is what takes the time here; the frame wound to is
    // the player's, by how long it was held.
    await page.waitForTimeout(2000);
    assert.match(await korva(page, "status()"), /^Forward \d+\u00d7 \u00b7 frame \d+ \u00b7 /);
    await page.keyboard.up("F8");
    assert.equal(await korva(page, "held()"), false);
    const far = await korva(page, "frame()");
    assert.ok(far - start >= 1500, `wound only ${far - start} frames`);
    assert.equal(await korva(page, "paused()"), true, "winding keeps the pause");
    assert.equal(await korva(page, "checksum()"), nativeChecksums(far).get(far));

    await page.keyboard.down("F7");
    await page.waitForTimeout(2000);
    await page.keyboard.up("F7");
    const back = await korva(page, "frame()");
    assert.ok(far - back >= 1500 || back === 1, `wound back only ${far - back} frames`);
    assert.equal(await korva(page, "checksum()"), nativeChecksums(far).get(back));
    assert.equal(await korva(page, "keyFile()").then((k) => k.replace(/^#.*\n/gm, "")), "");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("] doubles the speed, [ halves it, \\ goes back; off 1x the page is silent and says so", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "?from=200");
    // Frames a second as the page's own clock sees them over a second of
    // animation frames.
    const rate = () => page.evaluate(() => new Promise((done) => {
      const first = { t: 0, f: 0 };
      const step = (t) => {
        if (!first.t) Object.assign(first, { t, f: window.korva.frame() });
        if (t - first.t >= 1500) done((window.korva.frame() - first.f) / ((t - first.t) / 1000));
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }));
    const normal = await rate();
    await page.keyboard.press("]");
    assert.equal(await korva(page, "speed()"), 1);
    assert.match(await korva(page, "status()"), /^2\u00d7 \(silent\)$/);
    assert.equal(await page.textContent("#speed"), "2\u00d7");
    const doubled = await rate();
    assert.ok(doubled / normal > 1.6 && doubled / normal < 2.4, `${normal} then ${doubled} frames a second`);
    for (let i = 0; i < 5; i++) await page.keyboard.press("[");
    assert.equal(await korva(page, "speed()"), -3);
    assert.equal(await page.textContent("#speed"), "1/8\u00d7");
    await page.keyboard.press("\\");
    assert.equal(await korva(page, "speed()"), 0);
    assert.equal(await korva(page, "status()"), "");
    assert.equal(await korva(page, "keyFile()").then((k) => k.replace(/^#.*\n/gm, "")), "");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
