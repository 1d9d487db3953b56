// The voltmeter's page in headless Chromium, opened from file:// as a
// person opens it: the rows at two knob positions, the knob turned with the
// keys, a fault's effect, bad options refused in the board tool's words, no
// page error and no request outside the page. Writes a screenshot beside the
// page. PAGE names the page (default ../build-web/index.html); CHROMIUM the
// browser (default: chromium on PATH).
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const path = require("node:path");
const fs = require("node:fs");
const { execFileSync } = require("node:child_process");
const puppeteer = require("puppeteer-core");

const page = path.resolve(process.env.PAGE || path.join(__dirname, "..", "build-web", "index.html"));
const chromium = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();

let browser;
// The browser's profile, removed with it.
const profile = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "voltmeter-page-"));
test.before(async () => {
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--allow-file-access-from-files"];
  // Chromium will not start as root without it; the project's users are not root.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: chromium, pipe: true, args, userDataDir: profile });
});
test.after(async () => {
  if (browser) await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

// Opens the page with a query; collects page errors and requests.
async function open(query) {
  const tab = await browser.newPage();
  const errors = [], outside = [];
  tab.on("pageerror", e => errors.push(String(e)));
  tab.on("request", r => { if (!/^(file|data|blob):/.test(r.url())) outside.push(r.url()); });
  await tab.goto("file://" + page + query);
  return { tab, errors, outside };
}

const text = (tab, id) => tab.$eval("#" + id, e => e.textContent);
async function until(tab, id, wanted, ms = 5000) {
  const end = Date.now() + ms;
  let seen = "";
  while (Date.now() < end) {
    seen = await text(tab, id);
    if (wanted(seen)) return seen;
    await new Promise(r => setTimeout(r, 25));
  }
  assert.fail(`#${id} never showed what was wanted; it shows: ${JSON.stringify(seen)}`);
}
const BANNER = "Raspberry Pi - Read voltage from ADC0832 and display on LCD1602\n...Working.........\nPress [Ctrl+C] to end\n";
const CAPTION = " ADC0832 DVM 5V ";

test("code 200 shows 3.92 V and the caption, with the banner", async () => {
  const started = Date.now();
  const { tab, errors, outside } = await open("?code=200");
  await until(tab, "lcd-rows", t => t === "Voltage: 3.92 V \n" + CAPTION);
  const firstReading = Date.now() - started;
  assert.strictEqual((await text(tab, "console")).startsWith(BANNER), true);
  assert.strictEqual(await text(tab, "status"), "");
  await tab.screenshot({ path: path.join(path.dirname(page), "page.png") });
  assert.deepStrictEqual(errors, []);
  assert.deepStrictEqual(outside, []);
  console.log(`first reading on screen ${firstReading} ms after opening the page`);
  await tab.close();
});

test("the page is one file: a copy alone in an empty folder runs and asks for nothing but itself", async () => {
  const folder = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "voltmeter-alone-"));
  const alone = path.join(folder, "index.html");
  fs.copyFileSync(page, alone);
  const tab = await browser.newPage();
  const errors = [], asked = [];
  tab.on("pageerror", e => errors.push(String(e)));
  tab.on("request", r => { if (!/^(data|blob):/.test(r.url())) asked.push(r.url().replace(/[?#].*/, "")); });
  await tab.goto("file://" + alone + "?code=100");
  await until(tab, "lcd-rows", t => t === "Voltage: 1.96 V \n" + CAPTION);
  assert.deepStrictEqual(errors, []);
  assert.deepStrictEqual(asked, ["file://" + alone]);
  await tab.close();
  fs.rmSync(folder, { recursive: true });
});

test("a browser that cannot unpack the program says so, and what to use", async () => {
  const tab = await browser.newPage();
  await tab.evaluateOnNewDocument(() => { delete window.DecompressionStream; });
  await tab.goto("file://" + page + "?code=100");
  await until(tab, "status", t => t === "not started");
  assert.match(await text(tab, "console"),
    /^the page could not start its program \(.*DecompressionStream.*\): open it in a current Chromium, Firefox or Safari\n$/);
  await tab.close();
});

test("at normal speed a cycle takes 100 ms of wall time, within 5 %", async () => {
  const { tab } = await open("?code=100");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
  const from = await tab.evaluate(() => [performance.now(), Module.cycles]);
  await new Promise(r => setTimeout(r, 3000));
  const to = await tab.evaluate(() => [performance.now(), Module.cycles]);
  const period = (to[0] - from[0]) / (to[1] - from[1]);
  console.log(`cycle period ${period.toFixed(1)} ms of wall time per 100 ms of device time`);
  assert.ok(period >= 95 && period <= 105, `a cycle took ${period} ms`);
  await tab.close();
});

test("the knob: the slider, and the arrow keys one step or 0.5 V with Shift", async () => {
  const { tab, errors } = await open("?volts=1");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage: 1.00 V "));
  // 2.5 V is 128 steps of 5/256 V: code 128.
  await tab.$eval("#knob", e => { e.value = "2.5"; e.dispatchEvent(new Event("input")); });
  await until(tab, "lcd-rows", t => t.startsWith("Voltage: 2.51 V "));
  await tab.keyboard.press("ArrowDown");
  await tab.keyboard.press("ArrowDown");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage: 2.47 V "));
  await tab.keyboard.down("Shift");
  await tab.keyboard.press("ArrowDown");
  await tab.keyboard.up("Shift");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage: 1.96 V "));
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

for (const [fault, status, last] of [["no-display", "1", "lcdInit failed"],
                                     ["no-gpio", "255", "wiringPi setup failed!"]]) {
  test(`fault ${fault} ends with "${last}" and status ${status}`, async () => {
    const { tab, errors } = await open("?fault=" + fault);
    await until(tab, "status", s => s !== "");
    assert.strictEqual(await text(tab, "status"), status);
    assert.strictEqual((await text(tab, "console")).trimEnd().split("\n").pop(), last);
    assert.deepStrictEqual(errors, []);
    await tab.close();
  });
}

test("the check's button runs voltmeter-check on the same board, naming the part at fault", async () => {
  const { tab, errors } = await open("?fault=stuck-low");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
  await Promise.all([tab.waitForNavigation(), tab.click("#check")]);
  await until(tab, "status", s => s !== "", 10000);
  assert.strictEqual(await text(tab, "status"), "1");
  const report = await text(tab, "console");
  assert.match(report, /^FAIL converter  .*stuck low/m);
  assert.match(report, /^ok   display  /m);
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("the latest read is drawn on the wires, and follows the knob", async () => {
  const { tab, errors } = await open("?code=178");
  await until(tab, "read", t => /code 178/.test(t));
  await tab.$eval("#knob", e => { e.value = "1"; e.dispatchEvent(new Event("input")); });
  await until(tab, "read", t => /code 51\b/.test(t));
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("each fault of the menu has the board tool's help, and the chosen one's is said beneath", async () => {
  const { tab, errors } = await open("?fault=bad-joint=D6");
  await until(tab, "fault-help", t => t !== "");
  assert.match(await text(tab, "fault-help"), /^the solder joint of data line D \(D4, D5, D6 or D7\)/);
  const titles = await tab.$$eval("#fault option", os => os.filter(o => o.value).map(o => [o.value, o.title]));
  for (const [value, title] of titles) assert.ok(title.length > 10, `${value} has no help: "${title}"`);
  assert.strictEqual(Object.fromEntries(titles)["stuck-high"], "the converter's data line is stuck high");
  // The menu is the board tool's list: every fault but the one a page cannot run.
  assert.deepStrictEqual(titles.map(([value]) => value.split("=")[0]),
    ["no-gpio", "no-display", "expander-address", "no-lcd", "converter-off", "bad-joint", "stuck-low",
     "stuck-high", "bad-read", "bit-errors", "pause-in-read", "display-power-cycle", "display-glitch",
     "nak-burst"]);
  assert.strictEqual(await tab.$eval("#fault", e => e.value), "bad-joint=D6");
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("the knob says the converter's code and the value the display shows for it", async () => {
  const { tab, errors } = await open("?volts=4.21");
  const rows = await until(tab, "lcd-rows", t => t.startsWith("Voltage: "));
  const said = await until(tab, "knob-code", t => /^code \d+, shown as \d\.\d\d V$/.test(t));
  assert.strictEqual(await text(tab, "volts"), "4.21 V");
  assert.strictEqual(said.match(/shown as (\S+) V/)[1], rows.match(/^Voltage: (\S+) V/)[1]);
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("on a narrow window the rows as text stand clear of the buttons, and the knob's hint stays whole", async () => {
  const { tab, errors } = await open("?code=100");
  await tab.setViewport({ width: 420, height: 900 });
  await until(tab, "lcd-rows", t => t.includes("\n"));
  const box = selector => tab.$eval(selector, e => e.getBoundingClientRect().toJSON());
  const rows = await box("#lcd-rows"), button = await box("#check");
  assert.ok(button.top >= rows.bottom, `the button (top ${button.top}) beside the rows (bottom ${rows.bottom})`);
  assert.strictEqual(await tab.$eval(".hint", e => e.getClientRects().length), 1, "the hint breaks");
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("the last cycle's I2C traffic is shown: writes to the backpack at 0x27", async () => {
  const { tab, errors } = await open("?sweep=1");
  await until(tab, "i2c", t => /^W 27:( [0-9a-f]{2})+$/m.test(t));
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("a bad value is said in the board tool's words and the run does not start", async () => {
  const { tab } = await open("?code=999");
  await until(tab, "status", s => s !== "");
  assert.strictEqual(await text(tab, "status"), "2");
  assert.match(await text(tab, "console"), /voltmeter-board: --code takes/);
  assert.doesNotMatch(await text(tab, "console"), /Raspberry Pi/);
  await tab.close();
});

// Options the board tool takes but a page cannot honour are refused in the
// tool's words with status 2, and no run starts; a value the tool refuses
// leaves the knob showing nothing it did not take.
for (const [query, said] of [["?state=s1", /--state: the page keeps no state file/],
                             ["?trace=t.vcd", /--trace: the page writes no trace file/],
                             ["?clock=real", /--clock real: the page runs in virtual time/],
                             ["?fault=kill-in-read=3", /--fault kill-in-read: a page has no process to kill/],
                             ["?volts=%EF%BC%91", /voltmeter-board: --volts takes a voltage from 0 to 5/]]) {
  test(`${decodeURIComponent(query)} is refused with status 2 and the reason`, async () => {
    const { tab, errors } = await open(query);
    await until(tab, "status", s => s !== "");
    assert.strictEqual(await text(tab, "status"), "2");
    assert.match(await text(tab, "console"), said);
    assert.doesNotMatch(await text(tab, "console"), /Raspberry Pi/);
    assert.doesNotMatch(await text(tab, "volts"), /NaN/);
    assert.deepStrictEqual(errors, []);
    await tab.close();
  });
}

test("the Sweep box shows the run's input, and unchecked it leaves a steady input at the knob", async () => {
  const { tab, errors } = await open("");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
  assert.strictEqual(await tab.$eval("#sweep", e => e.checked), true, "the board sweeps by default");
  await Promise.all([tab.waitForNavigation(), tab.click("#sweep")]);
  assert.match(await tab.evaluate(() => location.search), /volts=/);
  const first = await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
  await new Promise(r => setTimeout(r, 1500));
  assert.strictEqual(await text(tab, "lcd-rows"), first, "the input stays where the knob stood");
  assert.strictEqual(await tab.$eval("#sweep", e => e.checked), false);
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("in check mode only what applies to the check is on screen", async () => {
  const { tab, errors } = await open("?check");
  await until(tab, "status", s => s !== "", 10000);
  for (const id of ["knob", "sweep", "speed", "read"]) {
    assert.strictEqual(await tab.$eval("#" + id, e => e.closest("[hidden]") !== null || e.hidden), true, id);
  }
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

test("a module the program never reached is drawn as the models hold it: lit, row 0 dark boxes", async () => {
  const { tab, errors } = await open("?fault=no-gpio");
  await until(tab, "status", s => s !== "");
  assert.strictEqual(await text(tab, "glass"), "\u2588".repeat(16) + "\n" + " ".repeat(16));
  assert.strictEqual(await tab.$eval("#glass", e => e.classList.contains("dark")), false);
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

// The board's picture: the header's pins from the wiring's facts, every wire
// at a level, and its levels moving with the run.
const WIRES = ["CS", "DIO", "CLK", "SDA", "SCL", "P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7"];
const wiring = tab => tab.$eval("#wiring", svg => ({
  text: svg.textContent,
  levels: Object.fromEntries([...svg.querySelectorAll("[data-wire]")].map(e => [e.dataset.wire, e.getAttribute("data-level")])),
  faults: [...svg.querySelectorAll("[data-fault]")].map(e => e.dataset.fault),
}));
test("the wiring is drawn from the board's facts, each wire at its level as the run goes", async () => {
  const { tab, errors } = await open("?sweep");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
  const drawn = await wiring(tab);
  assert.deepStrictEqual(Object.keys(drawn.levels), WIRES);
  for (const [wire, level] of Object.entries(drawn.levels)) {
    assert.ok(wire === "DIO" ? /^[01z]$/.test(level) : /^[01]$/.test(level), `${wire} at '${level}'`);
  }
  for (const pin of ["pin 3, GPIO 2 SDA", "pin 5, GPIO 3 SCL", "pin 15, GPIO 22", "pin 16, GPIO 23",
    "pin 18, GPIO 24", "PCF8574", "at 0x27", "A2 A1 A0: 1 1 1", "HD44780"]) {
    assert.ok(drawn.text.includes(pin), pin);
  }
  assert.deepStrictEqual(drawn.faults, []);
  assert.strictEqual(drawn.levels.P3, "1", "the backlight's bit is high");
  // The data lines hold the last nibble written: a sweep writes other digits.
  const seen = new Set();
  for (let i = 0; i < 40; i++) {
    const { levels } = await wiring(tab);
    seen.add(["P4", "P5", "P6", "P7"].map(p => levels[p]).join(""));
    await new Promise(r => setTimeout(r, 50));
  }
  assert.ok(seen.size > 1, `D4 to D7 stayed at ${[...seen]}`);
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

for (const [query, fault, wire, level, extra] of [
  ["?fault=stuck-low", "stuck-low", "DIO", "0"],
  ["?fault=stuck-high", "stuck-high", "DIO", "1"],
  ["?fault=bad-joint=D6", "bad-joint", "P6"],
  ["?fault=bad-joint=D4:ground", "bad-joint", "P4"],
  ["?fault=converter-off", "converter-off"],
  ["?fault=expander-address=0x3f", "expander-address", null, null, "PCF8574A"],
  ["?expander=ti", "ti"],
  ["?fault=no-display", "no-display", null, null, "nothing answers at 0x27"],
  ["?fault=no-lcd", "no-lcd"],
  ["?fault=no-gpio", "no-gpio"],
]) {
  test(`${query}: the fault is drawn where it is on the board`, async () => {
    const { tab, errors } = await open(query);
    await tab.waitForFunction(() => document.querySelectorAll("#wiring [data-wire]").length > 0);
    await new Promise(r => setTimeout(r, 300));
    const drawn = await wiring(tab);
    assert.deepStrictEqual(drawn.faults, [fault]);
    if (level) assert.strictEqual(drawn.levels[wire], level);
    if (extra) assert.ok(drawn.text.includes(extra), extra);
    if (wire) {
      // Beside its wire: the mark stands level with the wire it names.
      const [markY, wireY] = await tab.$eval("#wiring", (svg, w) => [
        svg.querySelector("[data-fault]").getBBox().y + svg.querySelector("[data-fault]").getBBox().height / 2,
        svg.querySelector(`[data-wire="${w}"]`).getBBox().y], wire);
      assert.ok(Math.abs(markY - wireY) < 12, `the mark at ${markY}, the wire at ${wireY}`);
    }
    assert.deepStrictEqual(errors, []);
    await tab.close();
  });
}

test("the save-vcd button saves 2 s of every wire as a .vcd, and the read opens as an SVG file", async () => {
  const { tab, errors } = await open("?sweep");
  await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
  const folder = fs.mkdtempSync(path.join(require("node:os").tmpdir(), "voltmeter-vcd-"));
  const cdp = await tab.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
  await tab.click("#save-vcd");
  // The recording lasts 20 cycles of the board, which a loaded machine
  // stretches: the page's own word that it saved the file ends the wait,
  // then the browser's download.
  await until(tab, "vcd-said", t => /^saved voltmeter-board.vcd, \d+ kB/.test(t), 120000);
  const file = path.join(folder, "voltmeter-board.vcd");
  const end = Date.now() + 20000;
  while (!fs.existsSync(file) && Date.now() < end) await new Promise(r => setTimeout(r, 50));
  assert.ok(fs.existsSync(file), "no voltmeter-board.vcd was saved");
  const vcd = fs.readFileSync(file, "utf8");
  fs.rmSync(folder, { recursive: true });
  assert.ok(vcd.startsWith("$comment voltmeter board: ADC0832 on GPIO 3/4/5, PCF8574 at 0x27"), vcd.slice(0, 80));
  const ids = {};
  for (const [, id, name] of vcd.matchAll(/^\$var wire 1 (\S+) (\S+) \$end$/gm)) ids[name] = id;
  for (const name of ["CS", "CLK", "DIO", "SCL", "SDA", "RS", "E", "D4", "D7", "busy_flag", "lost"]) {
    assert.ok(ids[name], `no wire ${name} in the trace`);
  }
  const times = [...vcd.matchAll(/^#(\d+)$/gm)].map(m => Number(m[1]));
  const span = times[times.length - 1] - times[0];
  assert.ok(span >= 1.9e9 && span <= 2.2e9, `the trace spans ${span} ns`);
  const changes = name => vcd.split("\n").filter(l => l.length >= 2 && "01".includes(l[0]) && l.slice(1) === ids[name]).length;
  assert.ok(changes("SCL") > 100 && changes("CS") >= 38, `SCL ${changes("SCL")}, CS ${changes("CS")} changes`);
  // The read's picture, whole, behind its link.
  await until(tab, "read", t => /code \d+/.test(t));
  const svg = await tab.$eval("#read-svg", a => {
    a.addEventListener("click", e => e.preventDefault());
    a.click();
    return fetch(a.href).then(r => r.text());
  });
  assert.ok(svg.startsWith("<svg xmlns=") && svg.trimEnd().endsWith("</svg>"), svg.slice(0, 40));
  assert.deepStrictEqual(errors, []);
  await tab.close();
});

// The page hands the browser its turn whatever the board does: a 10 ms timer
// never waits long, for each choice of the fault menu and a read stalled for
// 10 s. The bound here is for a freeze (a loaded machine stretches every
// gap); the gaps are printed, and on an idle machine stay near 100 ms.
test("the tab never freezes, for any fault of the menu or a long stall in a read", async () => {
  const probe = await browser.newPage();
  await probe.goto("file://" + page + "?check");
  await probe.waitForFunction(() => document.querySelectorAll("#fault option").length > 1);
  const menu = await probe.$$eval("#fault option", options => options.map(o => o.value));
  await probe.close();
  const queries = menu.map(f => f === "" ? "?code=100" : "?fault=" + encodeURIComponent(f));
  queries.push("?code=100&fault=pause-in-read=5:10000000");
  const worst = {};
  for (const query of queries) {
    const tab = await browser.newPage();
    await tab.evaluateOnNewDocument(() => {
      window.gap = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        if (window.Module && Module.cycles > 0) window.gap = Math.max(window.gap, now - last);
        last = now;
      }, 10);
    });
    await tab.goto("file://" + page + query);
    await new Promise(r => setTimeout(r, 3000));
    worst[query] = Math.round(await tab.evaluate(() => window.gap));
    await tab.close();
  }
  console.log("longest gap in a 10 ms timer, ms: " + JSON.stringify(worst));
  for (const [query, gap] of Object.entries(worst)) assert.ok(gap < 1000, `${query}: a gap of ${gap} ms`);
});

// What the page costs the browser: its task time against wall time over a
// few seconds, at a steady input and sweeping. Printed for the record (the
// goal is a figure, not a bound: a loaded machine stretches task time).
test("the page's share of a core is measured, steady and sweeping", async () => {
  const shares = {};
  for (const query of ["?code=200", "?sweep"]) {
    const { tab } = await open(query);
    await until(tab, "lcd-rows", t => t.startsWith("Voltage:"));
    await new Promise(r => setTimeout(r, 1000));
    const before = await tab.metrics(), from = Date.now();
    await new Promise(r => setTimeout(r, 5000));
    const after = await tab.metrics(), to = Date.now();
    shares[query] = (after.TaskDuration - before.TaskDuration) / ((to - from) / 1000);
    await tab.close();
  }
  console.log(`task time per wall time: ${(100 * shares["?code=200"]).toFixed(1)} % at a steady input, ` +
              `${(100 * shares["?sweep"]).toFixed(1)} % sweeping`);
  for (const share of Object.values(shares)) assert.ok(share > 0 && share < 1, String(share));
});
