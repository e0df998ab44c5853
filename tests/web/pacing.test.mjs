// Paced play: the show's 70.086 frames a second whatever the display's
// rate, sound once the user clicks, and a main thread that is mostly idle.
import assert from "node:assert/strict";
import { test } from "node:test";
import { FRAME_NS, openPage, rendererMainThreadSeconds, useBrowserAndServer } from "./harness.mjs";

const shared = useBrowserAndServer();

test("paced play keeps the show's rate with the main thread mostly idle", async (t) => {
  const page = await openPage(shared.browser);
  await page.goto(shared.server.url);
  await page.waitForFunction(() => window.korva && window.korva.frame() > 10);

  // Until the first click, the page says how to get sound.
  assert.equal(await page.evaluate(() => window.korva.sound()), "off");
  assert.match(await page.textContent("#note"), /click or press a key/i);
  assert.equal(await page.isVisible("#note"), true);
  await page.mouse.click(640, 360);
  await page.waitForFunction(() => window.korva.sound() === "on");
  assert.equal(await page.isVisible("#note"), false);

  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const where = () => page.evaluate(() => [window.korva.frame(), performance.now(), window.korva.soundQueued()]);
  const cpu0 = await rendererMainThreadSeconds(shared.browser);
  const m0 = await metrics();
  const [f0, t0] = await where();
  await page.waitForTimeout(10000);
  const m1 = await metrics();
  const [f1, t1, queued] = await where();
  const cpu1 = await rendererMainThreadSeconds(shared.browser);

  // Busy is the main thread's CPU time over the time it was measured over:
  // the page's renderer is the one whose main thread worked. The wall time
  // of its tasks is shown beside it; on a loaded machine that also counts
  // the time a task waited for a core.
  const seconds = m1.Timestamp - m0.Timestamp;
  const rate = (f1 - f0) / ((t1 - t0) / 1000);
  const worked = Math.max(...[...cpu1].map(([pid, s]) => s - (cpu0.get(pid) ?? s)));
  const busy = worked / seconds;
  const taskTime = (m1.TaskDuration - m0.TaskDuration) / seconds;
  t.diagnostic(`paced: ${rate.toFixed(3)} frames/s over ${((t1 - t0) / 1000).toFixed(2)} s, ` +
    `main thread busy ${(busy * 100).toFixed(1)} % (its tasks' wall time ${(taskTime * 100).toFixed(1)} %), ` +
    `${queued} samples queued for sound`);
  // The bounds leave room for a loaded machine (two cores shared with
  // busy loops): a stall of the browser longer than the page's schedule
  // allows costs frames, and the busy share, about 14 % idle or loaded,
  // varies by a few points from run to run. The figure is the diagnostic
  // line above; the test checks that the page mostly waits.
  const target = 1e9 / FRAME_NS;
  assert.ok(Math.abs(rate - target) / target <= 0.05, `rate ${rate}`);
  assert.ok(busy <= 1 / 3, `main thread busy ${(busy * 100).toFixed(1)} %`);
  assert.ok(queued > 0, "no sound reaches the worklet");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
