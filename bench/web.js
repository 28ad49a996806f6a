'use strict';
// The page's speed against the programs on one 64 MiB file (a 1.10 one, as
// bench/run makes it), side by side in one run, by hand (never a test):
//
//   node bench/web.js SITE_DIR BUILD_DIR [ROUNDS]
//
// SITE_DIR is the built page (build/web-build/web/site), BUILD_DIR a native
// build tree with kvxcnvt, kvxdump and kvxgen. Needs `npm ci` in tests/web
// and Chromium. Each round times, in the page: the check (from the file's
// selection to the verdict in the table), the conversion (from the
// selection to the converted file's bytes being ready, the check, the
// reading of the file and the display of its first rows included), the CSV
// and the JSON dump (each from the click to the bytes being ready); and
// beside them kvxcnvt on a fresh copy, kvxcnvt --check, kvxdump --csv to
// /dev/null, and kvxdump's JSON both to /dev/null and to a file in memory
// (/dev/shm where there is one): the page's download, too, is 1.3 GB held
// in memory new to it, whose first writing takes some of its time. (A file
// on disk would time the disk.)
// Medians of the rounds, and their ratios, are printed, and where the check's
// time in the page goes: reading the file into the library's memory, the walk,
// and the row in the table.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'puppeteer-core'));

const [site, build, roundsText] = process.argv.slice(2);
if (!site || !build) throw new Error('usage: node bench/web.js SITE_DIR BUILD_DIR [ROUNDS]');
const rounds = Number(roundsText || 5);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kvx-web-bench-'));
const tool = (...p) => path.join(path.resolve(build), ...p);
const file = path.join(scratch, 'M64.KVX');
const inMemory = fs.existsSync('/dev/shm') ? fs.mkdtempSync('/dev/shm/kvx-web-bench-') : scratch;
execFileSync(tool('tools', 'kvxgen', 'kvxgen'), ['--version', '1.10', '--size', '64M', '-o', file], { stdio: 'ignore' });

// The program's time, its output thrown away or written to `into`.
function timed(program, args, cwd, into) {
  const out = into ? fs.openSync(into, 'w') : 'ignore';
  const t0 = process.hrtime.bigint();
  try {
    execFileSync(program, args, { cwd, stdio: ['ignore', out, 'ignore'] });
    return Number(process.hrtime.bigint() - t0) / 1e6;
  } finally {
    if (into) {
      fs.closeSync(out);
      fs.rmSync(into);
    }
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
    args: flags, protocolTimeout: 600000 });
  // The downloads the page starts are refused: its bytes are ready before
  // them, and each round's 1.5 GB written to the user's downloads folder
  // would fill the disk and time its writeback in the rounds after.
  await (await browser.target().createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'deny' });
  const t = { pageCheck: [], pageConvert: [], pageDump: [], pageJson: [], convert: [], check: [], dump: [], json: [], jsonFile: [], read: [], walk: [], row: [], converting: [], blob: [] };
  let reading = '';
  try {
    for (let r = 0; r < rounds; r++) {
      const page = await browser.newPage();
      await page.goto(pathToFileURL(path.resolve(site)).href + '/index.html');
      await page.waitForSelector('body[data-ready="loaded"]');
      await (await page.$('#files')).uploadFile(file);
      await page.waitForSelector('body[data-ready="checked"]', { timeout: 600000 });
      await page.click('#get-kvx');
      await page.waitForFunction(() => performance.getEntriesByName('kvx-convert-ready').length > 0, { timeout: 600000 });
      await page.click('#get-csv');
      await page.waitForFunction(() => performance.getEntriesByName('kvx-dump-ready').length > 0, { timeout: 600000 });
      const m = await page.evaluate(() => {
        const at = (n) => (performance.getEntriesByName(n)[0] || { startTime: NaN }).startTime;
        return { check: at('kvx-checked') - at('kvx-selected'), read: at('kvx-read') - at('kvx-selected'),
          walk: at('kvx-walked') - at('kvx-read'), row: at('kvx-checked') - at('kvx-walked'),
          converting: at('kvx-convert-ready') - at('kvx-convert-start'),
          blob: at('kvx-convert-ready') - at('kvx-converted'),
          reading: document.body.dataset.reading,
          convert: at('kvx-convert-ready') - at('kvx-selected') - (at('kvx-convert-start') - at('kvx-shown')),
          dump: at('kvx-dump-ready') - at('kvx-dump-start') };
      });
      await page.evaluate(() => ['kvx-dump-start', 'kvx-dump-ready'].forEach((n) => performance.clearMarks(n)));
      await page.click('#get-json');
      await page.waitForFunction(() => performance.getEntriesByName('kvx-dump-ready').length > 0, { timeout: 600000 });
      t.pageJson.push(await page.evaluate(() => performance.getEntriesByName('kvx-dump-ready')[0].startTime -
        performance.getEntriesByName('kvx-dump-start')[0].startTime));
      t.pageCheck.push(m.check);
      t.pageConvert.push(m.convert);
      t.pageDump.push(m.dump);
      for (const k of ['read', 'walk', 'row', 'converting', 'blob']) t[k].push(m[k]);
      reading = m.reading;
      await page.close();
      const work = fs.mkdtempSync(path.join(scratch, 'work-'));
      fs.copyFileSync(file, path.join(work, 'M64.KVX'));
      t.convert.push(timed(tool('converter', 'kvxcnvt'), ['M64.KVX'], work));
      fs.rmSync(work, { recursive: true });
      t.check.push(timed(tool('converter', 'kvxcnvt'), ['--check', 'M64.KVX'], scratch));
      t.dump.push(timed(tool('dump', 'kvxdump'), ['--csv', 'M64.KVX'], scratch));
      t.json.push(timed(tool('dump', 'kvxdump'), ['M64.KVX'], scratch));
      t.jsonFile.push(timed(tool('dump', 'kvxdump'), ['M64.KVX'], scratch, path.join(inMemory, 'M64.json')));
    }
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.rmSync(inMemory, { recursive: true, force: true });
  }
  const row = (what, page, program) => console.log(what.padEnd(20) + (median(page).toFixed(0) + ' ms').padStart(10) +
    (median(program).toFixed(0) + ' ms').padStart(10) + ('x ' + (median(page) / median(program)).toFixed(2)).padStart(9));
  console.log('64 MiB, version 1.10, ' + rounds + ' rounds, medians:');
  console.log(''.padEnd(20) + 'page'.padStart(10) + 'program'.padStart(10) + 'ratio'.padStart(9));
  row('conversion', t.pageConvert, t.convert);
  row('check', t.pageCheck, t.check);
  row('CSV dump', t.pageDump, t.dump);
  row('JSON dump', t.pageJson, t.json);
  row('JSON dump, to memory', t.pageJson, t.jsonFile);
  // A page older than the marks of the check's parts has no breakdown.
  if (t.read.some((x) => typeof x !== 'number')) return;
  console.log('the check in the page (slices read by ' + (reading === 'workers' ? 'workers' : 'the page') + '): reading ' +
    median(t.read).toFixed(0) + ' ms, walk ' + median(t.walk).toFixed(0) + ' ms, row ' + median(t.row).toFixed(0) + ' ms; ' +
    'the conversion itself (from the click) ' + median(t.converting).toFixed(0) + ' ms, of which ' +
    median(t.blob).toFixed(0) + ' ms to hand its bytes to the browser (a Blob)');
})();
