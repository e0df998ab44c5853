// The page's take leaves it two ways: Keys saves a key file that checks
// itself (the native --verify passes it), and Share copies and shows a link
// to the page that replays the take to exactly the frames it played.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import {
  BINARY, SINGLE_FILE, keyEntries, nativeChecksumsWithKeyFile, openPage, useBrowserAndServer, waitDone,
} from "./harness.mjs";

const shared = useBrowserAndServer();
const korva = (page, expression) => page.evaluate(`window.korva.${expression}`);

async function playing(page, url) {
  await page.goto(url);
  await page.waitForFunction(() => window.korva && window.korva.mode() === "paced");
}

// The native --verify of a take's text: its status and what it said.
function verify(text) {
  const dir = mkdtempSync(join(tmpdir(), "korva-web-"));
  try {
    const path = join(dir, "take.keys");
    writeFileSync(path, text);
    const r = spawnSync(BINARY, ["--verify", path], { encoding: "latin1" });
    return { status: r.status, err: r.stderr.replaceAll(path, "FILE") };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

describe("a take leaves the page", () => {
  test("Share copies and shows a link that replays the take exactly", async () => {
    const page = await openPage(shared.browser);
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await playing(page, shared.server.url + "?from=1760&keys=" + encodeURIComponent("1700:7"));
    await page.waitForFunction(() => window.korva.frame() >= 1765);
    await page.keyboard.press("9");
    await page.waitForTimeout(100);
    await page.keyboard.press("NumpadAdd");
    await page.waitForTimeout(300);
    await page.keyboard.press(",");  // a byte the link spells out
    await page.keyboard.press("F5");
    const frame = await korva(page, "frame()");
    const checksum = await korva(page, "checksum()");

    await page.click('#bar button[data-command="share"]');
    assert.equal(await page.isVisible("#share"), true);
    const link = await page.inputValue("#share-link");
    assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/\?keys=~1700:7,\d+:9,\d+:\+,\d+:%5Cx2c&from=1760$/);
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
    assert.match(await page.textContent("#share-note"), new RegExp(`${link.length} characters`));
    // Keys typed into the link's field are not the show's; the player's are
    // the player's there too.
    await page.focus("#share-link");
    await page.keyboard.press("8");
    assert.doesNotMatch(keyEntries(await korva(page, "keyFile()")), /:8/);
    await page.keyboard.press("F5");
    assert.equal(await korva(page, "paused()"), false);
    await page.keyboard.press("F5");
    assert.equal(await korva(page, "paused()"), true);
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#share"), false);

    // The link, run unpaced to the frame the take was paused on, gives the
    // page's frame and the native program's with the saved keys.
    const replay = await openPage(shared.browser);
    await replay.goto(link + "&frames=" + frame);
    await waitDone(replay);
    assert.equal(await replay.textContent("#checksum"), checksum);
    assert.equal(nativeChecksumsWithKeyFile(frame, await korva(page, "keyFile()")).get(frame), checksum);
    // Played paced, it starts where the take started and types the take's
    // keys at their frames.
    const paced = await openPage(shared.browser);
    await playing(paced, link);
    assert.ok(await korva(paced, "frame()") >= 1760);
    await paced.waitForFunction((f) => window.korva.frame() > f, frame);
    assert.equal(keyEntries(await korva(paced, "keyFile()")), keyEntries(await korva(page, "keyFile()")));
    for (const p of [page, replay, paced]) {
      assert.deepEqual(p.errors, []);
      await p.context().close();
    }
  });

  test("the single file shares a link to itself", async () => {
    const page = await openPage(shared.browser);
    await playing(page, "file://" + SINGLE_FILE + "?from=1800");
    await page.keyboard.press("6");
    await page.keyboard.press("F5");
    await page.click('#bar button[data-command="share"]');
    const link = await page.inputValue("#share-link");
    assert.ok(link.startsWith("file://" + SINGLE_FILE + "?keys=~"), link);
    assert.ok(link.endsWith("&from=1800"), link);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test("the saved take verifies natively, and an edited one names its first differing frame", async () => {
    const page = await openPage(shared.browser);
    await playing(page, shared.server.url + "?from=1750");
    await page.keyboard.press("9");
    await page.waitForFunction(() => window.korva.frame() >= 1770);
    await page.keyboard.press("3");
    const typed = await korva(page, "frame()");
    await page.waitForFunction((f) => window.korva.frame() >= f + 20, typed);
    await page.keyboard.press("F5");
    // Back and on again: the checks are those of the frames first played.
    await page.keyboard.press("F7");
    await page.keyboard.press("F8");
    const take = await korva(page, "keyFile()");
    assert.match(take, /^# korva-demo \S+ take\n# memory 640\n# check 701 [0-9a-f]{8}\n/);
    assert.match(take, /\n# end \d+ [0-9a-f]{8}\n/);
    assert.deepEqual(verify(take).status, 0);
    const edited = take.replace(/^(\d+):3$/m, "$1:1");
    assert.notEqual(edited, take);
    const failed = verify(edited);
    assert.equal(failed.status, 1);
    assert.match(failed.err, /^korva-demo: FILE: frame \d+ differs \(wanted [0-9a-f]{8}, got [0-9a-f]{8}\)\n$/);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
