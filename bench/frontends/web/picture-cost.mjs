// The page's picture against the plainest one a page can have: the main
// thread's CPU over paced play (as tests/web/pacing.test.mjs measures it:
// the renderer's main thread, sound on, 1280 x 720), of the page as it
// chooses to draw (`page`: auto), of the page made to draw with WebGL
// (`gl`: ?renderer=gl) and of the bare reference page (bare.html: the same
// module and sound, each frame's RGBA put whole into a 320 x 200 canvas
// that CSS scales), in turns bare, page, gl, then gl, page, bare, ... in
// one browser. Reported: each one's median share of a core, and the
// medians of the per-turn ratios page/bare and gl/bare (the bar: at most
// 1), with the whole browser's CPU beside them.
//   node bench/frontends/web/picture-cost.mjs [--turns N] [--seconds S] [--fail-above R]
// With --fail-above it ends with status 1 when either ratio is above R.
// Needs the web build (KORVA_WEB_BUILD, as the browser tests do) and the
// browser tests' packages (npm ci in tests/web).
import { join } from "node:path";
import {
  WEB_BUILD, launchBrowser, openPage, rendererMainThreadSeconds, startServer,
} from "../../../tests/web/harness.mjs";

function options(argv) {
  const o = { turns: 5, seconds: 5, failAbove: Infinity };
  const names = { "--turns": "turns", "--seconds": "seconds", "--fail-above": "failAbove" };
  for (let i = 0; i < argv.length; i += 2) {
    const name = names[argv[i]];
    const value = Number(argv[i + 1]);
    if (!name || !(value > 0)) {
      process.stderr.write(`picture-cost: bad option '${argv.slice(i, i + 2).join(" ")}'\n` +
        "usage: picture-cost.mjs [--turns N] [--seconds S] [--fail-above R]\n");
      process.exit(2);
    }
    o[name] = value;
  }
  return o;
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b), h = s.length >> 1;
  return s.length % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
};

// CPU seconds of every process of the browser so far, by process type.
async function browserSeconds(browser) {
  const cdp = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
    let all = 0;
    for (const p of processInfo) all += p.cpuTime;
    return all;
  } finally {
    await cdp.detach();
  }
}

// One paced run of the page at `url`: its main thread's share of a core,
// the browser's, and the frame rate.
async function measure(browser, url, seconds) {
  const page = await openPage(browser);
  try {
    await page.goto(url);
    await page.waitForFunction(() => window.korva && window.korva.frame() > 10, null, { timeout: 60000 });
    await page.mouse.click(640, 360);
    await page.waitForFunction(() => window.korva.sound() === "on");
    await page.waitForTimeout(500);
    const where = () => page.evaluate(() => [window.korva.frame(), performance.now()]);
    const main0 = await rendererMainThreadSeconds(browser), all0 = await browserSeconds(browser);
    const [f0, t0] = await where();
    await page.waitForTimeout(seconds * 1000);
    const [f1, t1] = await where();
    const main1 = await rendererMainThreadSeconds(browser), all1 = await browserSeconds(browser);
    if (page.errors.length) throw new Error(`${url}: ${page.errors.join("; ")}`);
    const wall = (t1 - t0) / 1000;
    const main = Math.max(...[...main1].map(([pid, s]) => s - (main0.get(pid) ?? s)));
    return { main: main / wall, all: (all1 - all0) / wall, rate: (f1 - f0) / wall };
  } finally {
    await page.context().close();
  }
}

const o = options(process.argv.slice(2));
const browser = await launchBrowser();
const servers = { bare: await startServer(join(WEB_BUILD, "bare")), page: await startServer() };
const urls = { bare: servers.bare.url, page: servers.page.url, gl: servers.page.url + "?renderer=gl" };
const names = Object.keys(urls);
const runs = Object.fromEntries(names.map((n) => [n, []]));
const ratios = { page: [], gl: [] };
try {
  for (let turn = 0; turn < o.turns; turn++) {
    const order = turn % 2 === 0 ? names : [...names].reverse();
    const got = {};
    for (const name of order) {
      got[name] = await measure(browser, urls[name], o.seconds);
      runs[name].push(got[name]);
    }
    for (const name of Object.keys(ratios)) ratios[name].push(got[name].main / got.bare.main);
    const line = (name) => `${name} main ${(got[name].main * 100).toFixed(1)} % (browser ${(got[name].all * 100).toFixed(0)} %, ` +
      `${got[name].rate.toFixed(2)} frames/s)`;
    console.log(`turn ${turn + 1}: ${names.map(line).join(", ")}: ratios page ${ratios.page.at(-1).toFixed(2)}, ` +
      `gl ${ratios.gl.at(-1).toFixed(2)}`);
  }
} finally {
  await browser.close();
  for (const s of Object.values(servers)) await s.stop();
}
const figure = (name, key) => (median(runs[name].map((r) => r[key])) * 100).toFixed(1);
const ratio = { page: median(ratios.page), gl: median(ratios.gl) };
console.log(`picture cost: main thread page ${figure("page", "main")} %, gl ${figure("gl", "main")} %, ` +
  `bare ${figure("bare", "main")} % of a core; ratios page ${ratio.page.toFixed(2)}, gl ${ratio.gl.toFixed(2)} ` +
  `(the bar: 1); whole browser page ${figure("page", "all")} %, gl ${figure("gl", "all")} %, bare ${figure("bare", "all")} %`);
let failed = false;
for (const name of Object.keys(ratio)) {
  if (ratio[name] > o.failAbove) {
    console.error(`picture-cost: the ${name} picture's main thread costs ${ratio[name].toFixed(2)} times the bare page's ` +
      `(more than ${o.failAbove})`);
    failed = true;
  }
}
if (failed) process.exit(1);
