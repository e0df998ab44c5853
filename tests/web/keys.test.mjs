// Keys pressed in the browser reach the show as the window's codes, the
// player's keys and buttons pause, step and seek to exact frames, ESC ends
// the show, and a phone gets a keypad.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  keyEntries, native, nativeChecksums, nativeChecksumsWithKeyFile, openPage, typeArgs, useBrowserAndServer,
} from "./harness.mjs";

const shared = useBrowserAndServer();

const korva = (page, expression) => page.evaluate(`window.korva.${expression}`);
const keyLines = async (page) => keyEntries(await korva(page, "keyFile()"));

// Waits until the page shows a frame `count` frames past the one on show now.
async function framesOn(page, count) {
  const now = await korva(page, "frame()");
  await page.waitForFunction((until) => window.korva.frame() >= until, now + count);
}

async function playing(page, query = "") {
  await page.goto(shared.server.url + query);
  await page.waitForFunction(() => window.korva && window.korva.mode() === "paced");
}

describe("keys", () => {
  test("keys pressed in the browser steer the show exactly as typed keys do", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "?from=1760");
    await page.waitForFunction(() => window.korva.frame() >= 1765);
    await page.keyboard.press("9");
    await page.keyboard.press("NumpadMultiply");
    // A key enters at the frame on show when it is pressed: "+" a few
    // frames later, and the pause well after it, so that the keys show.
    await framesOn(page, 3);
    await page.keyboard.press("+");
    await framesOn(page, 35);
    await page.keyboard.press("F5");
    assert.equal(await korva(page, "paused()"), true);
    const frame = await korva(page, "frame()");
    // The key file the page saves is one the native program replays.
    const keyFile = await korva(page, "keyFile()");
    assert.match(keyFile, /^#/);
    assert.match(keyEntries(keyFile), /^\d+:9(\*|\n\d+:\*)\n\d+:\+\n$/);
    const steered = nativeChecksumsWithKeyFile(frame, keyFile).get(frame);
    assert.equal(await korva(page, "checksum()"), steered);
    assert.notEqual(steered, nativeChecksums(frame).get(frame), "the keys changed nothing");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("each key gives the codes the window gives", async () => {
    const page = await openPage(shared.browser);
    await playing(page);
    await page.keyboard.press("F5");
    const cases = [
      ["Enter", "\\x0d"], ["Backspace", "\\x08"], ["Tab", "\\x09"], ["Space", " "],
      ["ArrowUp", "\\x00H"], ["ArrowDown", "\\x00P"], ["ArrowLeft", "\\x00K"], ["ArrowRight", "\\x00M"],
      ["Home", "\\x00G"], ["End", "\\x00O"],
      ["Insert", "\\x00R"], ["Delete", "\\x00S"],
      ["Numpad8", "8"], ["Numpad0", "0"], ["NumpadAdd", "+"], ["NumpadSubtract", "-"],
      ["NumpadMultiply", "*"], ["NumpadDivide", "/"], ["NumpadDecimal", "."], ["NumpadEnter", "\\x0d"],
      ["Control+a", "\\x01"], ["Control+z", "\\x1a"], ["a", "a"], ["Shift+A", "A"], ["+", "+"],
      ["9", "9"],
      // Keys without a character, and the player's own keys, enter nothing:
      // the chapters' and the speed's too.
      ["F2", ""], ["F10", ""], ["Shift", ""], ["Control", ""], ["Alt+Enter", ""],
      ["PageUp", ""], ["PageDown", ""], ["BracketLeft", ""], ["BracketRight", ""], ["Backslash", ""],
    ];
    for (const [key, text] of cases) {
      await page.keyboard.press("F9");  // frame 1, nothing typed
      assert.equal(await korva(page, "frame()"), 1);
      await page.keyboard.press(key);
      assert.equal(await keyLines(page), text ? `1:${text}\n` : "", key);
    }
    // ESC while the help is open only closes it.
    await page.keyboard.press("F1");
    assert.equal(await page.isVisible("#help"), true);
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#help"), false);
    assert.equal(await keyLines(page), "");
    assert.equal(await korva(page, "paused()"), true);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("ESC shows the farewell and ends the show", async () => {
    const page = await openPage(shared.browser);
    await playing(page);
    await page.waitForFunction(() => window.korva.frame() >= 30);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.korva.exited());
    assert.equal((await page.textContent("#console")).trim(), "Have Fun - Korva!");
    assert.equal(await page.isVisible("#console"), true);
    assert.equal(await page.isVisible("#screen"), false);
    const frame = await korva(page, "frame()");
    await page.waitForTimeout(200);
    assert.equal(await korva(page, "frame()"), frame, "frames go on after the end");
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

describe("the player", () => {
  test("pause, steps and seeks land on the frames of a straight run with the same keys", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "?from=1780&keys=" + encodeURIComponent("1790:7"));
    await page.waitForFunction(() => window.korva.frame() >= 1800);
    await page.keyboard.press("3");
    await framesOn(page, 3);
    await page.keyboard.press("Pause");
    const f = await korva(page, "frame()");
    assert.match(await page.textContent("#status"), new RegExp(`^Paused \\u00b7 frame ${f} \\u00b7 0:\\d\\d\\.\\d\\d$`));

    const landings = [];
    const land = async (how, expected) => {
      if (how.startsWith("#")) await page.click(`#bar button[data-command="${how.slice(1)}"]`);
      else await page.keyboard.press(how);
      assert.equal(await korva(page, "frame()"), expected, how);
      assert.equal(await korva(page, "paused()"), true, how);
      landings.push([expected, await korva(page, "checksum()"), how]);
    };
    await land("F6", f + 1);
    await land("F6", f + 2);
    await land("Shift+F6", f + 1);
    await land("F8", f + 702);
    const typed = await keyLines(page);
    await land("F7", f + 1);
    await land("F7", f - 700);
    await land("#step", f - 699);
    await land("#forward", f + 2);
    await land("#stepBack", f + 1);
    await land("#back", f - 700);

    assert.match(typed, /^1790:7\n\d+:3\n$/);
    const straight = nativeChecksums(f + 702, typeArgs(typed));
    for (const [frame, checksum, how] of landings) assert.equal(checksum, straight.get(frame), how);

    // F9: a new take from frame 1, as in the window: nothing typed, and the
    // address's keys gone too.
    await page.keyboard.press("F9");
    assert.equal(await korva(page, "frame()"), 1);
    for (let i = 0; i < 3; i++) await page.keyboard.press("F8");
    assert.equal(await korva(page, "frame()"), 2104);
    assert.equal(await keyLines(page), "");
    const plain = nativeChecksums(2104).get(2104);
    assert.equal(await korva(page, "checksum()"), plain);
    assert.notEqual(nativeChecksums(2104, ["--type", "1790:7"]).get(2104), plain, "the address's key changes nothing");

    // Playing again goes on from where it stands.
    await page.keyboard.press("F5");
    await page.waitForFunction(() => window.korva.frame() >= 720);
    assert.equal(await page.isVisible("#status"), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("F1 lists the keys from the table the window's help comes from", async () => {
    const page = await openPage(shared.browser);
    await playing(page);
    await page.keyboard.press("F1");
    assert.equal(await page.isVisible("#help"), true);
    const shown = await page.evaluate(() => {
      const groups = [];
      for (const tr of document.getElementById("help-keys").rows) {
        if (tr.cells[0].tagName === "TH") groups.push({ heading: tr.cells[0].textContent, rows: [] });
        else groups.at(-1).rows.push([tr.cells[0].textContent, tr.cells[1].textContent]);
      }
      return groups;
    });
    // The window's keys as --help lists them, under the same two headings.
    const help = native(["--help"]).split("\n");
    const windowKeys = new Map();
    const keyLines = help.slice(help.findIndex((l) => l.startsWith("Keys of the show")),
      help.findIndex((l) => l.startsWith("Gamepad controls")));
    for (const line of keyLines) {
      // The keys from the third column, the effect from the 21st (a head
      // may fill the columns between, up to one space before the effect).
      const m = line.match(/^  (\S.{0,16}?) +(\S.*)$/);
      if (m && line.length > 20 && line[19] === " " && line[20] !== " ") windowKeys.set(line.slice(2, 20).trim(), line.slice(20));
    }
    assert.deepEqual(shown.map((g) => g.heading.split(" (")[0]), ["Keys of the show", "Keys of the player"]);
    const withoutNote = (effect) => effect.replace(/ \(.*\)$/, "");
    const pageKeys = shown.flatMap((g) => g.rows.map(([keys]) => keys));
    for (const [keys, effect] of shown.flatMap((g) => g.rows)) {
      // The page takes Alt+Enter for full screen; F11 is the browser's.
      const windowKey = keys === "Alt+Enter" ? "F11, Alt+Enter" : keys;
      assert.ok(windowKeys.has(windowKey), `${keys} is not a key of the window`);
      assert.equal(withoutNote(effect), withoutNote(windowKeys.get(windowKey)), keys);
    }
    // Every key of the window the page has; none it does not (whole-factor
    // pixels, the CRT look, videos, screenshots, saved takes and the sound's
    // keys are the window's).
    const windowOnly = ["F2", "F3", "F10", "F12, Print Screen", "Shift+F12", "Ctrl+S", "M", "Ctrl+Up / Ctrl+Down"];
    assert.deepEqual([...windowKeys.keys()].filter((k) => !windowOnly.includes(k) && k !== "F11, Alt+Enter"),
      pageKeys.filter((k) => k !== "Alt+Enter"));
    for (const k of windowOnly) assert.ok(!pageKeys.includes(k), k);
    assert.equal(shown[1].rows.find(([k]) => k === "Pause, F5")[1], "pause and resume (the frame and its time are shown)");
    // The button closes it as F1 does.
    await page.click('#bar button[data-command="help"]');
    assert.equal(await page.isVisible("#help"), false);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("a phone gets a keypad that steers the show", async () => {
    const page = await openPage(shared.browser, {
      viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2,
    });
    await playing(page, "?from=1760");
    assert.equal(await page.isVisible("#keypad"), true);
    await page.locator('#keypad button[data-key="9"]').tap();
    await page.locator('#keypad button[data-key="*"]').tap();
    await page.waitForFunction(() => window.korva.sound() !== "off");  // a tap starts the sound
    await page.keyboard.press("F5");
    assert.match(await keyLines(page), /^\d+:9(\*|\n\d+:\*)\n$/);
    const box = await page.locator("#screen").boundingBox();
    assert.ok(Math.abs(box.width - 390) <= 1, `width ${box.width}`);
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01);
    const pad = await page.locator("#keypad").boundingBox();
    assert.ok(box.y + box.height <= pad.y + 1, `the keypad covers the picture: ${JSON.stringify({ box, pad })}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("a desktop has no keypad", async () => {
    const page = await openPage(shared.browser);
    await playing(page);
    assert.equal(await page.isVisible("#keypad"), false);
    await page.context().close();
  });
});
