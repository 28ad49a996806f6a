'use strict';
// The page in a real browser (headless Chromium through puppeteer-core),
// opened from file:// and from a static server on the loopback address, held
// against the programs on the same files: every verdict against
// kvxcnvt --check --json, every converted download against kvxcnvt's output,
// the JSON and CSV downloads against kvxdump's, the SVG against kvxplot's,
// the ZIP of all converted
// files read back by Python's zipfile. Every request the page makes is
// watched: only the page's own files may be asked for.
//
//   node page_test.js --site DIR --kvxcnvt P --kvxdump P --kvxplot P --kvxgen P --sample FILE
//                     [--chromium P] [--screenshot FILE] [--scratch DIR]
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const puppeteer = require('puppeteer-core');

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const a of ['site', 'kvxcnvt', 'kvxdump', 'kvxplot', 'kvxgen', 'sample']) {
  if (!args[a]) throw new Error('page_test.js: --' + a + ' is needed');
}
const chromium = args.chromium || '/usr/bin/chromium';
for (const a of ['site', 'kvxcnvt', 'kvxdump', 'kvxplot', 'kvxgen', 'sample']) args[a] = path.resolve(args[a]);
const site = args.site;
const scratch = fs.mkdtempSync(path.join(args.scratch || os.tmpdir(), 'kvx-page-'));

// --- the files and what the programs make of them --------------------------

const inputs = path.join(scratch, 'in');
fs.mkdirSync(inputs);
function gen(name, ...options) {
  execFileSync(args.kvxgen, [...options, '-o', path.join(inputs, name)]);
}
// Every version the format accepts, with every section it holds: from the
// oldest to the generator's current one.
const current = execFileSync(args.kvxgen, ['--current-version']).toString().trim();
const currentHundredths = Math.round(Number(current) * 100);
for (let v = 110; v <= currentHundredths; v++) gen('V' + v + '.KVX', '--version', (v / 100).toFixed(2), '--all-sections', '--seed', String(v));
fs.copyFileSync(args.sample, path.join(inputs, 'SAMPLE.KVX'));
// Refusals: not a diagram file, too old, a cut file, bytes after the end.
fs.writeFileSync(path.join(inputs, 'NOTES.KVX'), 'shopping list\n');
gen('OLD.KVX', '--version', 'file');
gen('WHOLE.KVX', '--version', '1.18', '--all-sections');
const whole = fs.readFileSync(path.join(inputs, 'WHOLE.KVX'));
fs.writeFileSync(path.join(inputs, 'CUT.KVX'), whole.subarray(0, whole.length - 3));
fs.writeFileSync(path.join(inputs, 'EXTRA.KVX'), Buffer.concat([whole, Buffer.from('trailing')]));
fs.unlinkSync(path.join(inputs, 'WHOLE.KVX'));
// A variable's name of 40 characters without a space, as wide as a phone.
const LONG_NAME = 'Pinus_sylvestris_subsp_hamata_1234567890';
fs.writeFileSync(path.join(scratch, 'long.txt'),
  'level 10 10cm\nlevel 20 -20cm\nvar PS ' + LONG_NAME + '\nvalues 1 2\nvar B Betula\nvalues 3 4\n' +
  'var F =HYPERLINK("http://x","click")\nvalues 5\n');
execFileSync(args.kvxgen, ['--diagram', path.join(scratch, 'long.txt'), '-o', path.join(inputs, 'LONG.KVX')]);
const names = fs.readdirSync(inputs).sort();

function run(program, argv, cwd) {
  const r = spawnSync(program, argv, { cwd, maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  return r;
}

const expected = {};
for (const name of names) {
  const check = JSON.parse(run(args.kvxcnvt, ['--check', '--json', name], inputs).stdout.toString());
  const e = { check, dumps: {} };
  for (const [form, option] of [['json', '--json'], ['csv', '--csv'], ['cp1252', '--encoding=cp1252']]) {
    e.dumps[form] = run(args.kvxdump, [option, name], inputs).stdout;
  }
  e.svg = run(args.kvxplot, [name], inputs).stdout;
  if (check.verdict !== 'cannot be converted') {
    const dir = fs.mkdtempSync(path.join(scratch, 'conv-'));
    fs.copyFileSync(path.join(inputs, name), path.join(dir, name));
    assert.equal(run(args.kvxcnvt, [name], dir).status, 0, 'kvxcnvt ' + name);
    e.converted = fs.readFileSync(path.join(dir, name));
  }
  expected[name] = e;
}
const convertible = names.filter((n) => expected[n].converted);
assert.ok(convertible.length > 10 && convertible.length < names.length, 'both kinds of file among the inputs');

// Files of several slices (the page reads 16 MiB at a time), whose verdicts
// hang on their last bytes: one current already, one that is the same but for
// one flag byte, in the third slice, that a conversion repairs, and one cut
// inside its last record.
const bigInputs = path.join(scratch, 'big');
fs.mkdirSync(bigInputs);
const big = (name) => path.join(bigInputs, name);
execFileSync(args.kvxgen, ['--version', current, '--size', '40M', '--flags', '2', '--map', big('map'), '-o', big('BIGCUR.KVX')],
  { stdio: 'ignore' });
const flagAt = fs.readFileSync(big('map'), 'utf8').split('\n').map((l) => l.split(' '))
  .find(([offset, , , , layout]) => layout === 'DATA' && Number(offset) > 34e6)[0];
const flagged = fs.readFileSync(big('BIGCUR.KVX'));
flagged[Number(flagAt) + 4] = 0;
fs.writeFileSync(big('BIGFLAG.KVX'), flagged);
execFileSync(args.kvxgen, ['--version', '1.10', '--size', '40M', '-o', big('BIGCUT.KVX')], { stdio: 'ignore' });
fs.truncateSync(big('BIGCUT.KVX'), fs.statSync(big('BIGCUT.KVX')).size - 3);
fs.unlinkSync(big('map'));
const bigNames = ['BIGFLAG.KVX', 'BIGCUR.KVX', 'BIGCUT.KVX'];
const bigChecks = bigNames.map((n) => JSON.parse(run(args.kvxcnvt, ['--check', '--json', n], bigInputs).stdout.toString()));
assert.deepEqual(bigChecks.map((c) => c.verdict), ['can be converted', 'current already', 'cannot be converted']);
const bigConverted = (() => {
  const dir = fs.mkdtempSync(path.join(scratch, 'conv-'));
  fs.copyFileSync(big('BIGFLAG.KVX'), path.join(dir, 'BIGFLAG.KVX'));
  assert.equal(run(args.kvxcnvt, ['BIGFLAG.KVX'], dir).status, 0, 'kvxcnvt BIGFLAG.KVX');
  return crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, 'BIGFLAG.KVX'))).digest('hex');
})();
const bigCsv = crypto.createHash('sha256').update(run(args.kvxdump, ['--csv', 'BIGFLAG.KVX'], bigInputs).stdout).digest('hex');
// A file larger than the page checks from its slices (64 MiB): read into the
// library's memory whole, checked and converted there.
execFileSync(args.kvxgen, ['--version', '1.18', '--size', '72M', '-o', big('HUGE.KVX')], { stdio: 'ignore' });
const hugeCheck = JSON.parse(run(args.kvxcnvt, ['--check', '--json', 'HUGE.KVX'], bigInputs).stdout.toString());
assert.equal(hugeCheck.verdict, 'can be converted');
const hugeConverted = (() => {
  const dir = fs.mkdtempSync(path.join(scratch, 'conv-'));
  fs.copyFileSync(big('HUGE.KVX'), path.join(dir, 'HUGE.KVX'));
  assert.equal(run(args.kvxcnvt, ['HUGE.KVX'], dir).status, 0, 'kvxcnvt HUGE.KVX');
  return crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, 'HUGE.KVX'))).digest('hex');
})();

// --- the browser -----------------------------------------------------------

// The static server: the site's files, and a record of every path asked for.
function serve() {
  const asked = [];
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    const file = path.join(site, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, asked, origin: 'http://127.0.0.1:' + server.address().port }));
  });
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(scratch, 'profile-'));
  // A page that downloads many files one after the other is otherwise
  // stopped, after a few, by the question whether it may.
  fs.mkdirSync(path.join(profile, 'Default'));
  fs.writeFileSync(path.join(profile, 'Default', 'Preferences'),
    JSON.stringify({ profile: { default_content_setting_values: { automatic_downloads: 1 } } }));
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'];
  // Chromium's sandbox cannot run as root; as anyone else it stays on.
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromium, headless: true, userDataDir: profile, args: flags,
    protocolTimeout: 120000 });
}

// Every file the page hands the browser to save: each link it clicks to a
// blob, kept by the link's name, in the page (a script of the test's own,
// which the page's policy does not govern).
function keepDownloads() {
  window.kvxSaved = [];
  const blobs = new Map();
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    blobs.set(url, blob);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (this.download && blobs.has(this.href)) window.kvxSaved.push({ name: this.download, blob: blobs.get(this.href) });
    return click.call(this);
  };
}

// The library's memory, kept where the test can see how large it grows.
function keepMemory() {
  const instantiate = WebAssembly.instantiate;
  WebAssembly.instantiate = async (...args) => {
    const made = await instantiate.apply(WebAssembly, args);
    window.kvxMemory = Object.values((made.instance || made).exports).find((e) => e instanceof WebAssembly.Memory);
    return made;
  };
}

// The next file the page hands over after `click`, as bytes.
async function saved(page, name, click) {
  const before = await page.evaluate(() => window.kvxSaved.length);
  await click();
  await page.waitForFunction((n) => window.kvxSaved.length > n, { timeout: 60000 }, before);
  const got = await page.evaluate(async (n) => {
    const { name, blob } = window.kvxSaved[n];
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { name, base64: btoa(text) };
  }, before);
  assert.equal(got.name, name);
  return Buffer.from(got.base64, 'base64');
}

// Real downloads, saved by the browser to a folder of the test's: the last
// one completed, by the name the page gave it. The browser drops a download
// that follows another too closely, so the test pauses before each.
async function downloads(browser) {
  const dir = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: dir, eventsEnabled: true });
  const names = new Map();
  let waiting = null;
  cdp.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state === 'completed' && waiting && waiting.name === names.get(e.guid)) {
      waiting.resolve(fs.readFileSync(path.join(dir, e.guid)));
    }
  });
  return async (name, click) => {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no download of ' + name)), 60000);
      waiting = { name, resolve: (bytes) => {
        clearTimeout(timer);
        waiting = null;
        resolve(bytes);
      } };
      click().catch(reject);
    });
  };
}

function same(got, want, what) {
  if (Buffer.compare(Buffer.from(got), Buffer.from(want)) !== 0) {
    assert.fail(what + ': ' + got.length + ' bytes, ' + want.length + ' expected');
  }
}

async function exercise(browser, url, allowed) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  const download = await downloads(browser);
  await page.evaluateOnNewDocument(keepDownloads);
  const save = (name, click) => saved(page, name, click);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="loaded"]');
  // The slices are read by the page's workers, which its policy lets it start.
  assert.equal(await page.$eval('body', (b) => b.dataset.reading), 'workers');

  const input = await page.$('#files');
  await input.uploadFile(...names.map((n) => path.join(inputs, n)));
  await page.waitForSelector('body[data-ready="checked"]', { timeout: 60000 });

  // Every verdict as kvxcnvt --check --json gives it, and said in words.
  const rows = await page.$$eval('#file-table tbody tr', (trs) => trs.map((tr) => ({
    report: JSON.parse(tr.dataset.report), text: tr.innerText })));
  assert.deepEqual(rows.map((r) => r.report.name), names);
  for (const { report, text } of rows) {
    const want = { ...expected[report.name].check };
    const got = { ...report };
    delete want.disk_name;
    delete got.disk_name;
    assert.deepEqual(got, want, report.name);
    // The row's verdict is the check's line without the name.
    const line = run(args.kvxcnvt, ['--check', report.name], inputs).stdout.toString().split('\n')[0];
    assert.ok(text.endsWith(line.slice(report.name.length + 2)), report.name + ': "' + text + '" for "' + line + '"');
  }

  // Each file selected in turn: its downloads against the programs'.
  for (const name of names) {
    const e = expected[name];
    await page.$$eval('#file-table tbody th button', (bs, n) => bs.find((b) => b.textContent === n).click(), name);
    await page.waitForFunction((n) => document.getElementById('file-title').textContent === n &&
      document.getElementById('status').textContent === '', {}, name);
    if (e.check.version === null) {
      // Not a diagram file, or one too old: nothing of it offered, as the
      // programs give nothing of it either.
      assert.equal(e.dumps.json.length + e.dumps.csv.length + e.svg.length, 0, name + ': the programs give nothing');
      const shown = await page.evaluate(() => ['downloads', 'data', 'show-data', 'file-unreadable']
        .map((id) => document.getElementById(id).offsetParent !== null));
      assert.deepEqual(shown, [false, false, false, true], name + ': only its verdict, and why nothing else');
      continue;
    }
    assert.ok(await page.$eval('#file-unreadable', (p) => p.hidden), name + ': said to be unreadable');
    if (e.converted) {
      same(await save(name, () => page.click('#get-kvx')), e.converted, name + ' converted');
      if (name === 'SAMPLE.KVX') same(await download(name, () => page.click('#get-kvx')), e.converted, 'downloaded');
    } else {
      assert.ok(await page.$eval('#get-kvx', (b) => b.disabled), name + ': no conversion offered');
    }
    const stem = name.replace(/\.KVX$/, '');
    same(await save(stem + '.json', () => page.click('#get-json')), e.dumps.json, name + ' JSON');
    same(await save(stem + '.csv', () => page.click('#get-csv')), e.dumps.csv, name + ' CSV');
    if (e.svg.length > 0) {
      same(await save(stem + '.svg', () => page.click('#get-svg')), e.svg, name + ' SVG');
      assert.ok(await page.$('#svg svg[role="img"]'), name + ': the picture on the page');
    } else {
      assert.ok(await page.$eval('#get-svg', (b) => b.disabled), name + ': no picture offered');
    }
    if (name === 'SAMPLE.KVX') {
      // The table shows the CSV's cells; another code page decodes the texts
      // as kvxdump's --encoding does.
      const header = await page.$$eval('#data-table thead th', (ths) => ths.map((th) => th.textContent));
      assert.equal(header.join(','), e.dumps.csv.toString().split('\r\n')[0]);
      await page.select('#encoding', 'cp1252');
      const other = await save(stem + '.json', () => page.click('#get-json'));
      same(other, e.dumps.cp1252, name + ' JSON in cp1252');
      await page.select('#encoding', 'cp437');
    }
  }

  // All converted files at once, read back by Python's zipfile.
  const zip = await download('converted.zip', () => page.click('#zip'));
  const zipPath = path.join(scratch, 'converted-' + Date.now() + '.zip');
  fs.writeFileSync(zipPath, zip);
  const out = fs.mkdtempSync(path.join(scratch, 'unzipped-'));
  const py = spawnSync('python3', ['-c', [
    'import sys, zipfile',
    'z = zipfile.ZipFile(sys.argv[1])',
    'bad = z.testzip()',
    'assert bad is None, bad',
    'z.extractall(sys.argv[2])',
    'print("\\n".join(i.filename for i in z.infolist()))'].join('\n'), zipPath, out]);
  assert.equal(py.status, 0, 'zipfile: ' + py.stderr);
  assert.deepEqual(py.stdout.toString().trim().split('\n'), convertible);
  for (const name of convertible) same(fs.readFileSync(path.join(out, name)), expected[name].converted, 'ZIP ' + name);

  // Every control named, and the page usable in a phone's width: nothing
  // wider than the window but the tables' own scrolling boxes.
  const unnamed = await page.$$eval('input, select, button', (cs) => cs.filter((c) => !c.hidden &&
    !(c.labels && c.labels.length) && !c.getAttribute('aria-label') && !c.textContent.trim()).map((c) => c.outerHTML));
  assert.deepEqual(unnamed, []);
  await page.setViewport({ width: 360, height: 640 });
  const wide = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1 && !e.closest('.scroll, figure'))
    .map((e) => e.tagName + (e.id ? '#' + e.id : '')));
  assert.deepEqual(wide, [], 'wider than a narrow window');

  // Nothing asked for but the page's own files; no error anywhere.
  for (const r of requests) assert.ok(allowed(r), 'a request the page must not make: ' + r);
  assert.deepEqual(problems, []);
  await page.close();
}

// The files of several slices, read by the page's workers or, where the
// browser starts none, by the page itself: the verdicts as kvxcnvt's, and the
// first file (the one kept and shown) converted from the bytes the slices put
// together, as kvxcnvt converts it.
// The SHA-256 of the n-th file the page handed over.
function savedHash(page, n) {
  return page.evaluate(async (i) => [...new Uint8Array(await crypto.subtle.digest('SHA-256',
    await window.kvxSaved[i].blob.arrayBuffer()))].map((b) => b.toString(16).padStart(2, '0')).join(''), n);
}

// A file over 64 MiB: its verdict, and its conversion from the library's
// memory, as kvxcnvt's.
async function overHeld(browser, url) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.evaluateOnNewDocument(keepDownloads);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="loaded"]');
  await (await page.$('#files')).uploadFile(big('HUGE.KVX'));
  await page.waitForSelector('body[data-ready="checked"]', { timeout: 60000 });
  const [report] = await page.$$eval('#file-table tbody tr', (trs) => trs.map((tr) => JSON.parse(tr.dataset.report)));
  const strip = ({ disk_name: _, ...r }) => r;
  assert.deepEqual(strip(report), strip(hugeCheck), 'the verdict on a file over 64 MiB');
  await page.click('#get-kvx');
  await page.waitForFunction(() => window.kvxSaved.length > 0, { timeout: 60000 });
  assert.equal(await savedHash(page, 0), hugeConverted, 'HUGE.KVX converted in the page');
  assert.deepEqual(problems, []);
  await page.close();
}

async function severalSlices(browser, url, workers) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.evaluateOnNewDocument(keepDownloads);
  await page.evaluateOnNewDocument(keepMemory);
  if (!workers) await page.evaluateOnNewDocument(() => delete window.Worker);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="loaded"]');
  assert.equal(await page.$eval('body', (b) => b.dataset.reading), workers ? 'workers' : 'page');
  await (await page.$('#files')).uploadFile(...bigNames.map(big));
  await page.waitForSelector('body[data-ready="checked"]', { timeout: 60000 });
  const reports = await page.$$eval('#file-table tbody tr', (trs) => trs.map((tr) => JSON.parse(tr.dataset.report)));
  const strip = ({ disk_name: _, ...r }) => r;
  assert.deepEqual(reports.map(strip), bigChecks.map(strip), 'verdicts on files of several slices');
  await page.click('#get-kvx');
  await page.waitForFunction(() => window.kvxSaved.length > 0, { timeout: 60000 });
  const hash = (n) => savedHash(page, n);
  assert.equal(await hash(0), bigConverted, 'BIGFLAG.KVX converted in the page');
  // The ZIP, the selected file still held in its slices: converted from them
  // as the download is, the others read again; read back by Python's zipfile.
  const zipPath = path.join(scratch, 'big-' + Date.now() + '.zip');
  fs.writeFileSync(zipPath, await saved(page, 'converted.zip', () => page.click('#zip')));
  const entries = spawnSync('python3', ['-c', ['import hashlib, sys, zipfile',
    'z = zipfile.ZipFile(sys.argv[1])',
    'for i in z.infolist(): print(i.filename, hashlib.sha256(z.read(i)).hexdigest())'].join('\n'), zipPath]);
  assert.equal(entries.status, 0, 'zipfile: ' + entries.stderr);
  const current = crypto.createHash('sha256').update(fs.readFileSync(big('BIGCUR.KVX'))).digest('hex');
  assert.equal(entries.stdout.toString(), 'BIGFLAG.KVX ' + bigConverted + '\nBIGCUR.KVX ' + current + '\n',
    'the ZIP of files of several slices');
  // Its CSV, as kvxdump writes it, handed out by the library a piece at a
  // time: the library's memory never holds the whole of it.
  const before = await page.evaluate(() => window.kvxMemory.buffer.byteLength);
  await page.click('#get-csv');
  await page.waitForFunction(() => window.kvxSaved.length > 2, { timeout: 60000 });
  assert.equal(await hash(2), bigCsv, 'BIGFLAG.KVX CSV in the page');
  const [grew, size] = await page.evaluate((b) => [window.kvxMemory.buffer.byteLength - b, window.kvxSaved[2].blob.size], before);
  assert.ok(grew < size, 'the library\'s memory grew by ' + grew + ' bytes for a CSV of ' + size);
  assert.deepEqual(problems, []);
  await page.close();
}

// The LiPD form beside the selected file: the problems of an export named
// with the form's fields, the .lpd download against kvxdump --lipd's with the
// same metadata, each file's own dataset, site and place kept with it, and
// the ZIP of every file's export read back by Python's zipfile, each entry
// against kvxdump's.
async function lipdForm(browser, url) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
  await page.evaluateOnNewDocument(keepDownloads);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="loaded"]');
  const chosen = ['NOTES.KVX', 'SAMPLE.KVX', 'V118.KVX'];
  await (await page.$('#files')).uploadFile(...chosen.map((n) => path.join(inputs, n)));
  await page.waitForSelector('body[data-ready="checked"]', { timeout: 60000 });
  const pick = async (name) => {
    await page.$$eval('#file-table tbody th button', (bs, n) => bs.find((b) => b.textContent === n).click(), name);
    await page.waitForFunction((n) => document.getElementById('file-title').textContent === n &&
      document.getElementById('status').textContent === '', {}, name);
  };
  const fill = async (id, value) => {
    await page.$eval(id, (i) => { i.value = ''; });
    await page.type(id, value);
  };
  const said = async () => {
    await page.waitForFunction(() => document.querySelector('#lipd-problems p'));
    return page.$eval('#lipd-problems', (b) => [b.querySelector('p').textContent,
      ...[...b.querySelectorAll('li')].map((li) => li.textContent)]);
  };

  await pick('SAMPLE.KVX');
  assert.equal(await page.$eval('#lipd-dataset', (i) => i.value), 'SAMPLE', 'the dataset named after the file');
  await page.click('#lipd-check');
  const missing = await said();
  assert.equal(missing[0], 'SAMPLE.KVX does not make a valid LiPD file:');
  for (const words of ["the site's name is missing: the field Site name", 'the latitude is missing: the field Latitude',
    'the depth unit is missing: the field Depth unit']) assert.ok(missing.includes(words), words + ' in ' + missing);
  await fill('#lipd-site', 'Lake Tarnmere');
  await fill('#lipd-latitude', '54.25');
  await fill('#lipd-longitude', '-2.5');
  await page.select('#lipd-archive', 'LakeSediment');
  await fill('#lipd-depth-unit', 'cm');
  await page.select('#lipd-kind', 'percent');
  await fill('#lipd-variables', 'POAC counts\nCYPE concentration grains/cm3');
  await page.$eval('#lipd-problems', (b) => { b.textContent = ''; });
  await page.click('#lipd-check');
  assert.deepEqual(await said(), ['The LiPD export is valid.']);
  const shared = ['--archive=LakeSediment', '--depth-unit=cm', '--kind=percent', '--kind=POAC=counts',
    '--kind=CYPE=concentration', '--units=CYPE=grains/cm3'];
  const sample = ['--dataset=SAMPLE', '--site=Lake Tarnmere', '--latitude=54.25', '--longitude=-2.5', ...shared];
  const want = (file, own) => run(args.kvxdump, ['--lipd', ...own, path.join(inputs, file)]).stdout;
  same(await saved(page, 'SAMPLE.lpd', () => page.click('#get-lipd')), want('SAMPLE.KVX', sample), 'the page\'s LiPD file');

  // Another file: its own items, empty but for its name; the first keeps its own.
  await pick('V118.KVX');
  assert.deepEqual(await page.$$eval('#lipd [data-own]', (fs) => fs.map((f) => f.value)), ['V118', '', '', '', '']);
  await fill('#lipd-site', 'Other Lake');
  await fill('#lipd-latitude', '10.5');
  await fill('#lipd-longitude', '20');
  await fill('#lipd-elevation', '305');
  await pick('SAMPLE.KVX');
  assert.equal(await page.$eval('#lipd-site', (i) => i.value), 'Lake Tarnmere');

  const zipPath = path.join(scratch, 'lipd-' + Date.now() + '.zip');
  fs.writeFileSync(zipPath, await saved(page, 'lipd.zip', () => page.click('#lipd-zip')));
  const out = fs.mkdtempSync(path.join(scratch, 'lipd-'));
  const py = spawnSync('python3', ['-c', ['import sys, zipfile', 'z = zipfile.ZipFile(sys.argv[1])',
    'assert z.testzip() is None', 'z.extractall(sys.argv[2])', 'print(" ".join(z.namelist()))'].join('\n'), zipPath, out]);
  assert.equal(py.status, 0, 'zipfile: ' + py.stderr);
  assert.equal(py.stdout.toString().trim(), 'SAMPLE.lpd V118.lpd');
  same(fs.readFileSync(path.join(out, 'SAMPLE.lpd')), want('SAMPLE.KVX', sample), 'the ZIP\'s SAMPLE.lpd');
  // The variables' lines name codes the generated file lacks: passed over.
  const v118 = want('V118.KVX', ['--dataset=V118', '--site=Other Lake', '--latitude=10.5', '--longitude=20',
    '--elevation=305', '--archive=LakeSediment', '--depth-unit=cm', '--kind=percent']);
  same(fs.readFileSync(path.join(out, 'V118.lpd')), v118, 'the ZIP\'s V118.lpd');
  const status = await page.$eval('#status', (p) => p.textContent);
  assert.ok(status.startsWith('ZIP archive of 2 LiPD files; left out: NOTES.KVX ('), status);
  assert.deepEqual(problems, []);
  await page.close();
}

// The page as a phone shows it (360 px): a long variable's name and the
// verdicts within the window, and an error about one file gone once another
// is chosen, naming the file it was about.
async function phone(browser, url) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.evaluateOnNewDocument(keepDownloads);
  await page.setViewport({ width: 360, height: 640 });
  await page.goto(url);
  await page.waitForSelector('body[data-ready="loaded"]');
  await (await page.$('#files')).uploadFile(...['CUT.KVX', 'LONG.KVX', 'NOTES.KVX'].map((n) => path.join(inputs, n)));
  await page.waitForSelector('body[data-ready="checked"]', { timeout: 60000 });
  const choose = async (name) => {
    await page.$$eval('#file-table tbody th button', (bs, n) => bs.find((b) => b.textContent === n).click(), name);
    await page.waitForFunction((n) => document.getElementById('file-title').textContent === n &&
      document.getElementById('status').textContent === '', {}, name);
  };
  const error = () => page.$eval('#error', (e) => (e.hidden ? null : e.textContent));

  // The cut file's JSON holds what comes before its end, and the page says so,
  // naming it; the error goes once another file is chosen.
  await choose('CUT.KVX');
  await saved(page, 'CUT.json', () => page.click('#get-json'));
  const said = await error();
  assert.ok(said && said.startsWith('CUT.KVX: ') && said.includes('ends inside'), 'the error about CUT.KVX: ' + said);
  await choose('LONG.KVX');
  assert.equal(await error(), null, 'an error about CUT.KVX left when LONG.KVX is shown');

  // The long name shown, and nothing wider than the window but the data
  // table's and the picture's own scrolling boxes; every verdict within it.
  const layout = await page.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    wide: [...document.querySelectorAll('body *')]
      .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1 && !e.closest('#data .scroll, figure'))
      .map((e) => e.tagName + (e.id ? '#' + e.id : '')),
    variables: [...document.querySelectorAll('#variables li')].map((li) => li.textContent),
    verdicts: [...document.querySelectorAll('#file-table tbody td:last-child')]
      .map((td) => td.getBoundingClientRect().right <= window.innerWidth && td.getBoundingClientRect().width >= 100),
  }));
  // The names as the file holds them, not as the CSV writes them against
  // formulas; so the levels' names.
  assert.deepEqual(layout.variables, [LONG_NAME, 'Betula', '=HYPERLINK("http://x","click")']);
  assert.deepEqual(await page.$$eval('#data-table tbody tr', (trs) => trs.map((tr) => tr.cells[1].textContent)),
    ['10cm', '-20cm']);
  assert.deepEqual(layout.wide, [], 'wider than a 360 px window');
  assert.ok(layout.width <= 360, 'the page is ' + layout.width + ' px wide');
  assert.deepEqual(layout.verdicts, [true, true, true], 'a verdict cut off at 360 px');

  // Not a diagram file: none of its downloads offered (they would be empty).
  await choose('NOTES.KVX');
  const offered = await page.$$eval('#file button', (bs) => bs.filter((b) => b.offsetParent !== null).map((b) => b.id));
  assert.deepEqual(offered, [], 'downloads offered for NOTES.KVX');
  assert.deepEqual(problems, []);
  await page.close();
}

(async () => {
  const browser = await launch();
  const { server, asked, origin } = await serve();
  try {
    const own = (base) => (u) => u.startsWith('blob:') || u.startsWith('data:') ||
      ['index.html', 'kvx-wasm.js', 'kvx.js', 'app.js', 'zip.js', 'style.css'].some((f) => u === base + f);
    const fileBase = pathToFileURL(site).href + '/';
    await lipdForm(browser, fileBase + 'index.html');
    await exercise(browser, fileBase + 'index.html', own(fileBase));
    await exercise(browser, origin + '/index.html', own(origin + '/'));
    await severalSlices(browser, fileBase + 'index.html', true);
    await severalSlices(browser, origin + '/index.html', false);
    await overHeld(browser, fileBase + 'index.html');
    await phone(browser, fileBase + 'index.html');
    if (args.screenshot) {
      // The picture for the README: the sample among a few files, as a
      // window of a laptop shows it.
      const page = await browser.newPage();
      await page.setViewport({ width: 1100, height: 1400 });
      await page.goto(fileBase + 'index.html');
      await page.waitForSelector('body[data-ready="loaded"]');
      await (await page.$('#files')).uploadFile(...['SAMPLE.KVX', 'V118.KVX', 'CUT.KVX', 'NOTES.KVX'].map((n) => path.join(inputs, n)));
      await page.waitForSelector('body[data-ready="checked"]');
      await page.screenshot({ path: args.screenshot });
      await page.close();
    }
    // The server saw the page's files and nothing else; and the page's policy
    // stops a request that a script of its own would make.
    const page = await browser.newPage();
    await page.goto(origin + '/index.html');
    await page.waitForSelector('body[data-ready="loaded"]');
    // A file dropped on the page is checked as one chosen.
    const sample = fs.readFileSync(path.join(inputs, 'SAMPLE.KVX')).toString('base64');
    await page.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'SAMPLE.KVX'));
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, sample);
    await page.waitForSelector('body[data-ready="checked"]');
    const dropped = await page.$$eval('#file-table tbody tr', (trs) => trs.map((tr) => JSON.parse(tr.dataset.report)));
    assert.deepEqual(dropped.map((r) => [r.name, r.verdict, r.bytes_after]),
      [['SAMPLE.KVX', expected['SAMPLE.KVX'].check.verdict, expected['SAMPLE.KVX'].check.bytes_after]]);
    const refused = await page.evaluate((o) => fetch(o + '/probe').then(() => 'fetched', () => 'refused'), origin);
    assert.equal(refused, 'refused');
    await page.close();
    assert.deepEqual([...new Set(asked)].sort(), ['/app.js', '/index.html', '/kvx-wasm.js', '/kvx.js', '/style.css', '/zip.js']);
    console.log('the page agrees with kvxcnvt and kvxdump on ' + names.length + ' files, from file:// and ' + origin);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
