// The web page in a real browser against the built program: Debian's
// chromium, headless, driven by puppeteer-core. The program runs without a
// window with two rotators on emulated controllers (gs232emu), whose logs
// of received commands show what reached the lines: the azimuth-only
// "Tower" and the az/el "Dish". The page is logged into, shows the rotators,
// aims by a click on the dial (the controller gets "M"), stops by the big
// Stop button and by Esc (it gets "S"), its needle follows the controller;
// Dish alone shows its elevation, and its elevation field and Up button
// reach its controller ("W", "U"); Dish turns through 450°, and its dial
// reaches the second turn by the overlap tick or Ctrl; nothing overflows sideways on a 390 px
// wide phone, and it shows when the program is gone. Screenshots of both
// sizes are saved for people to look at.
//
// Usage: node page.test.mjs PROGRAM EMULATOR SCREENSHOT_FOLDER

import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [program, emulator, shots] = process.argv.slice(2);
if (!program || !emulator || !shots) {
  console.error("usage: page.test.mjs PROGRAM EMULATOR SCREENSHOT_FOLDER");
  process.exit(2);
}
// Generous: the machine may be slow and loaded.
const WAIT = 30000;
const PASSWORD = "tower-secret-42";

const children = [];
let failures = 0;
let passes = 0;
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "orbalt-web-"));
fs.mkdirSync(shots, { recursive: true });

// The program's environment: no display, no session bus, the single-
// instance lock in the test's own folder.
const env = { ...process.env, XDG_RUNTIME_DIR: path.join(folder, "run"), TMPDIR: folder,
  DBUS_SESSION_BUS_ADDRESS: "unix:path=" + path.join(folder, "no-bus"), QT_QPA_PLATFORM: "offscreen" };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.ORBALT_SETTINGS;
fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });

function check(name, condition, detail = "") {
  if (condition) { passes++; console.log("ok   " + name); }
  else { failures++; console.log("FAIL " + name + (detail ? ": " + detail : "")); }
}

async function waitFor(test, ms = WAIT) {
  const end = Date.now() + ms;
  for (;;) {
    if (await test()) return true;
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 100));
  }
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The emulator, its device and the commands it received (without polls).
const emu = spawn(emulator, ["--verbose", "--time-scale", "10"], { stdio: ["ignore", "pipe", "inherit"] });
children.push(emu);
let emuOut = "";
emu.stdout.on("data", (d) => { emuOut += d.toString(); });
// A logged line is the time and the command, which may hold a blank
// ("W000 045").
const commandsOf = (out) => out.split("\n").slice(1).map((l) => l.trim().split(/\s+/).slice(1).join(" "))
  .filter((c) => c && c !== "C" && c !== "C2");
const received = () => commandsOf(emuOut);
let mark = 0;
// Commands received since the last call.
const since = () => { const all = received(); const out = all.slice(mark); mark = all.length; return out; };

// The az/el controller, its elevation at 30°.
const dishEmu = spawn(emulator, ["--verbose", "--time-scale", "10", "--elevation", "--start-elevation", "30"],
  { stdio: ["ignore", "pipe", "inherit"] });
children.push(dishEmu);
let dishOut = "";
dishEmu.stdout.on("data", (d) => { dishOut += d.toString(); });
const dishReceived = () => commandsOf(dishOut);

async function main() {
  if (!await waitFor(() => emuOut.includes("\n"))) throw new Error("the emulator did not start");
  if (!await waitFor(() => dishOut.includes("\n"))) throw new Error("the az/el emulator did not start");
  const device = emuOut.split("\n")[0].trim();
  const dishDevice = dishOut.split("\n")[0].trim();

  const settings = path.join(folder, "orbalt.xml");
  fs.writeFileSync(settings, `<?xml version="1.0" encoding="utf-8"?>
<root><Rotators><Rotator_0><Title Type="10">Tower</Title><Enable Type="2">-1</Enable>
<AutoActive Type="2">-1</AutoActive><CenterPosition Type="9">1</CenterPosition>
<Port Type="10">${device}</Port></Rotator_0>
<Rotator_1><Title Type="10">Dish</Title><Enable Type="2">-1</Enable><AutoActive Type="2">-1</AutoActive>
<Port Type="10">${dishDevice}</Port><Elevation Type="2">-1</Elevation><MaxElevation Type="9">90</MaxElevation>
<AzimuthAngle Type="9">1</AzimuthAngle>
</Rotator_1></Rotators></root>
`);
  const set = spawnSync(program, ["--settings", settings, "--web-password"],
    { input: PASSWORD + "\n", env, encoding: "utf8" });
  check("the password is set from standard input", set.status === 0, set.stderr);
  check("the document keeps only a hash", !fs.readFileSync(settings, "utf8").includes(PASSWORD));

  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const start = () => {
    const p = spawn(program, ["--headless", "--settings", settings, "--web", String(port)],
      { env, stdio: ["ignore", "inherit", "inherit"] });
    children.push(p);
    return p;
  };
  const serving = () => waitFor(async () => {
    try { return (await fetch(base + "/api/session")).ok; } catch { return false; }
  });
  let orbalt = start();
  if (!await serving()) throw new Error("the program does not serve the page");

  const browser = await puppeteer.launch({
    executablePath: process.env.ORBALT_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: path.join(folder, "chromium"),
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 860 });
    await page.goto(base + "/", { waitUntil: "load" });

    // Login.
    await page.waitForSelector("#password", { visible: true, timeout: WAIT });
    await page.type("#password", PASSWORD);
    await page.click("#loginbutton");
    await page.waitForSelector('.card[data-index="0"] .dial', { visible: true, timeout: WAIT });
    check("logged in, the rotator shows",
      (await page.$eval('.card[data-index="0"] h2', (e) => e.textContent)) === "Tower");
    await page.waitForFunction(() => document.getElementById("link").className === "up", { timeout: WAIT });
    check("the page says it is connected", true);
    since();

    // A click on the dial, right of its centre, aims east.
    const dialAt = async (deg, card = 0) => {
      const box = await (await page.$(`.card[data-index="${card}"] .dial`)).boundingBox();
      const a = (deg - 90) * Math.PI / 180, r = box.width * 0.3;
      await page.mouse.click(box.x + box.width / 2 + r * Math.cos(a), box.y + box.height / 2 + r * Math.sin(a));
    };
    await dialAt(90);
    check("a tap on the dial sends the controller M090",
      await waitFor(() => received().slice(mark).includes("M090")), received().slice(mark).join(","));
    const needle = () => page.$eval('.card[data-index="0"] .dial', (e) => Number(e.getAttribute("data-azimuth")));
    check("the needle follows the controller on its way",
      await waitFor(async () => { const a = await needle(); return a > 0 && a < 90; }), String(await needle()));
    check("the needle arrives", await waitFor(async () => (await needle()) === 90), String(await needle()));
    await page.screenshot({ path: path.join(shots, "web-desktop.png") });
    since();

    // The big Stop, then Esc, stop a move.
    await dialAt(270);
    await waitFor(() => received().slice(mark).includes("M270"));
    await page.click("#stopall");
    check("Stop sends the controller S", await waitFor(() => received().slice(mark).includes("S")),
      received().slice(mark).join(","));
    since();
    await page.keyboard.press("Escape");
    check("Esc sends the controller S", await waitFor(() => received().slice(mark).includes("S")));
    since();

    // A refusal shows the station's reason.
    const refused = await page.evaluate(async () => {
      const r = await fetch("/api/rotators/0/target", { method: "POST",
        headers: { "Content-Type": "application/json" }, body: JSON.stringify({ azimuth: 999 }) });
      return { status: r.status, body: await r.json() };
    });
    check("an azimuth beyond the travel is refused with the reason",
      refused.status === 422 && /exceeds the range \(0 to 360\)/.test(refused.body.error), JSON.stringify(refused));
    check("nothing of it reached the line", !since().some((c) => c.startsWith("M")));

    // The az/el rotator: its elevation shows, the azimuth-only one has none.
    const dish = '.card[data-index="1"]';
    await page.waitForSelector(dish + " .elevgauge", { visible: true, timeout: WAIT });
    const dishElevation = () => page.$eval(dish + " .elevgauge", (e) => e.getAttribute("data-elevation"));
    check("the az/el rotator shows its elevation", await waitFor(async () => (await dishElevation()) === "30"),
      String(await dishElevation()));
    check("the azimuth-only rotator shows no elevation",
      (await page.$$('.card[data-index="0"] .elevgauge, .card[data-index="0"] .elevinput')).length === 0);
    let dishMark = dishReceived().length;
    const dishSince = () => { const all = dishReceived(); const out = all.slice(dishMark); dishMark = all.length; return out; };
    await page.click(dish + " .elevinput");
    await page.keyboard.type("45");
    await page.keyboard.press("Enter");
    check("Enter in the elevation field sends the controller W000 045",
      await waitFor(() => dishReceived().slice(dishMark).includes("W000 045")), dishReceived().slice(dishMark).join(","));
    dishSince();
    await page.$eval(dish + " .elevinput", (e) => { e.value = ""; });
    await page.click(dish + " .elevinput");
    await page.keyboard.type("120");
    await page.keyboard.press("Enter");
    check("an elevation above the highest is refused with the reason",
      await waitFor(() => page.$eval(dish + " .message", (e) => /exceeds the range \(0 to 90\)/.test(e.textContent))),
      await page.$eval(dish + " .message", (e) => e.textContent));
    check("nothing of it reached the line", !dishSince().some((c) => c.startsWith("W")));
    // Clear of the stop bar that stays at the bottom of the window.
    await page.$eval(dish + " .up", (e) => e.scrollIntoView({ block: "center" }));
    const up = await (await page.$(dish + " .up")).boundingBox();
    await page.mouse.move(up.x + up.width / 2, up.y + up.height / 2);
    await page.mouse.down();
    check("Up held sends the controller U", await waitFor(() => dishReceived().slice(dishMark).includes("U")),
      dishReceived().slice(dishMark).join(","));
    await page.mouse.up();
    const afterUp = () => { const got = dishReceived().slice(dishMark); return got.slice(got.indexOf("U") + 1); };
    check("Up let go sends the controller S", await waitFor(() => afterUp().includes("S")),
      dishReceived().slice(dishMark).join(","));
    dishSince();
    await page.screenshot({ path: path.join(shots, "web-desktop-elevation.png") });

    // The second turn of the 450° rotator, by the tick or by Ctrl; the
    // 360° one offers none.
    check("only the 450° rotator offers its overlap",
      await page.$eval(dish + " .overlap", (e) => !e.hidden) &&
      await page.$eval('.card[data-index="0"] .overlap', (e) => e.hidden));
    await page.$eval(dish + " .dial", (e) => e.scrollIntoView({ block: "center" }));
    const dishAim = (az) => waitFor(() => dishReceived().slice(dishMark).some((c) => c.startsWith("W" + az + " ")));
    await page.keyboard.down("Control");
    await dialAt(30, 1);
    await page.keyboard.up("Control");
    check("Ctrl and a tap at 30° send the controller W390", await dishAim(390), dishReceived().slice(dishMark).join(","));
    dishSince();
    await page.click(dish + " .overlapbox");
    await dialAt(45, 1);
    check("with the overlap ticked a tap at 45° sends W405", await dishAim(405), dishReceived().slice(dishMark).join(","));
    dishSince();
    await dialAt(135, 1);
    check("beyond the travel the tick leaves the tap at 135°", await dishAim(135), dishReceived().slice(dishMark).join(","));
    dishSince();
    await page.click(dish + " .overlapbox");
    await dialAt(45, 1);
    check("without the tick a tap at 45° sends W045", await dishAim("045"), dishReceived().slice(dishMark).join(","));
    dishSince();

    // A phone: nothing wider than the screen.
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await page.reload({ waitUntil: "load" });
    await page.waitForSelector('.card[data-index="0"] .dial', { visible: true, timeout: WAIT });
    const widths = await page.evaluate(() => ({ doc: document.documentElement.scrollWidth,
      body: document.body.scrollWidth, view: window.innerWidth,
      stop: document.getElementById("stopall").getBoundingClientRect().bottom <= window.innerHeight }));
    check("nothing overflows sideways at 390 px", widths.doc <= widths.view && widths.body <= widths.view,
      JSON.stringify(widths));
    check("Stop is in reach without scrolling", widths.stop);
    await page.screenshot({ path: path.join(shots, "web-phone.png") });
    await page.$eval('.card[data-index="1"] .elevgauge', (e) => e.scrollIntoView({ block: "center" }));
    const elevationFits = await page.$eval('.card[data-index="1"]', (card) => [...card.querySelectorAll(".elev *")]
      .every((e) => e.getBoundingClientRect().right <= card.getBoundingClientRect().right + 0.5));
    check("the elevation controls fit inside their card at 390 px", elevationFits);
    await page.screenshot({ path: path.join(shots, "web-phone-elevation.png") });

    // The program goes: the page says so; it comes back: the page asks for
    // the password again (sessions do not outlive the program).
    orbalt.kill("SIGTERM");
    await new Promise((r) => orbalt.once("exit", r));
    check("the page shows it is not connected", await waitFor(() =>
      page.$eval("#link", (e) => e.className === "down" && e.textContent === "Not connected")));
    orbalt = start();
    check("after the restart the page reconnects by itself to the login", await waitFor(() =>
      page.$eval("#login", (e) => !e.hidden)));
  } finally {
    await browser.close();
  }
}

try {
  await main();
} catch (e) {
  failures++;
  console.log("FAIL " + (e && e.stack ? e.stack : e));
} finally {
  for (const c of children) if (c.exitCode === null) c.kill("SIGTERM");
  await new Promise((r) => setTimeout(r, 500));
  fs.rmSync(folder, { recursive: true, force: true });
}
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
