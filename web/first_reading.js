// The time from opening the page to its first reading on the display, in
// fresh tabs of headless Chromium: each tab's own clock, from the start of
// its navigation to the first "Voltage:" row that a MutationObserver on
// the document sees in #lcd-rows. Prints each and the median.
//
//   node first_reading.js [TABS]     (default 7; PAGE and CHROMIUM as for page.test.js)
"use strict";
const path = require("node:path");
const fs = require("node:fs");
const os = require("node:os");
const { execFileSync } = require("node:child_process");
const puppeteer = require("puppeteer-core");

const page = path.resolve(process.env.PAGE || path.join(__dirname, "..", "build-web", "index.html"));
const chromium = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
const tabs = Number(process.argv[2] || 7);

(async () => {
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--allow-file-access-from-files"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const times = [];
  for (let i = 0; i < tabs; i++) {
    // A browser of its own for each tab: nothing compiled or cached before.
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "voltmeter-first-"));
    const browser = await puppeteer.launch({ executablePath: chromium, pipe: true, args, userDataDir: profile });
    const tab = await browser.newPage();
    // The whole document is watched from its start: the program may show
    // its first reading before the parser is done with the page.
    await tab.evaluateOnNewDocument(() => {
      const watch = new MutationObserver(() => {
        const rows = document.getElementById("lcd-rows");
        if (rows && rows.textContent.startsWith("Voltage:")) {
          window.firstReading = performance.now();
          watch.disconnect();
        }
      });
      watch.observe(document, { childList: true, characterData: true, subtree: true });
    });
    await tab.goto("file://" + page + "?code=200");
    await tab.waitForFunction(() => window.firstReading !== undefined, { timeout: 60000 });
    times.push(await tab.evaluate(() => window.firstReading));
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log("first reading, ms after opening the page: " + times.map(t => t.toFixed(0)).join(" "));
  console.log(`first reading: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms of ${tabs} fresh tabs`);
})().catch(e => { console.error(e); process.exit(1); });
