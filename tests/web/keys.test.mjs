// Keys pressed in the browser reach the show as the window's codes, the
// player's keys and buttons pause, step and seek to exact frames, ESC ends
// the show, and a phone gets a keypad.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { nativeChecksums, openPage, typeArgs, useBrowserAndServer } from "./harness.mjs";

const shared = useBrowserAndServer();

const korva = (page, expression) => page.evaluate(`window.korva.${expression}`);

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
    await page.waitForTimeout(300);
    await page.keyboard.press("+");
    await page.waitForTimeout(500);
    await page.keyboard.press("F5");
    assert.equal(await korva(page, "paused()"), true);
    const frame = await korva(page, "frame()");
    const keyLines = await korva(page, "keyLines()");
    assert.match(keyLines, /^\d+:9(\*|\n\d+:\*)\n\d+:\+\n$/);
    const steered = nativeChecksums(frame, typeArgs(keyLines)).get(frame);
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
      ["Home", "\\x00G"], ["End", "\\x00O"], ["PageUp", "\\x00I"], ["PageDown", "\\x00Q"],
      ["Insert", "\\x00R"], ["Delete", "\\x00S"],
      ["Numpad8", "8"], ["Numpad0", "0"], ["NumpadAdd", "+"], ["NumpadSubtract", "-"],
      ["NumpadMultiply", "*"], ["NumpadDivide", "/"], ["NumpadDecimal", "."], ["NumpadEnter", "\\x0d"],
      ["Control+a", "\\x01"], ["Control+z", "\\x1a"], ["a", "a"], ["Shift+A", "A"], ["+", "+"],
      ["9", "9"], ["Backslash", "\\\\"],
      // Keys without a character, and the player's own keys, enter nothing.
      ["F2", ""], ["F10", ""], ["Shift", ""], ["Control", ""], ["Alt+Enter", ""],
    ];
    for (const [key, text] of cases) {
      await page.keyboard.press("F9");  // frame 1, nothing typed
      assert.equal(await korva(page, "frame()"), 1);
      await page.keyboard.press(key);
      assert.equal(await korva(page, "keyLines()"), text ? `1:${text}\n` : "", key);
    }
    // ESC while the help is open only closes it.
    await page.keyboard.press("F1");
    assert.equal(await page.isVisible("#help"), true);
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#help"), false);
    assert.equal(await korva(page, "keyLines()"), "");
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
    await page.waitForTimeout(200);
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
    const keyLines = await korva(page, "keyLines()");
    await land("F7", f + 1);
    await land("F7", f - 700);
    await land("#step", f - 699);
    await land("#forward", f + 2);
    await land("#stepBack", f + 1);
    await land("#back", f - 700);

    assert.match(keyLines, /^1790:7\n\d+:3\n$/);
    const straight = nativeChecksums(f + 702, typeArgs(keyLines));
    for (const [frame, checksum, how] of landings) assert.equal(checksum, straight.get(frame), how);

    // F9: frame 1, and only the address's keys are left.
    await page.keyboard.press("F9");
    assert.equal(await korva(page, "frame()"), 1);
    await page.keyboard.press("F8");
    assert.equal(await korva(page, "frame()"), 702);
    assert.equal(await korva(page, "keyLines()"), "");
    assert.equal(await korva(page, "checksum()"), nativeChecksums(702).get(702));

    // Playing again goes on from where it stands.
    await page.keyboard.press("F5");
    await page.waitForFunction(() => window.korva.frame() >= 720);
    assert.equal(await page.isVisible("#status"), false);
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
    assert.match(await korva(page, "keyLines()"), /^\d+:9(\*|\n\d+:\*)\n$/);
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
