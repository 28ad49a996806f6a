// An .lpd file read by LinkedEarth's own library, lipdjs, and held against
// what the file holds: its metadata.jsonld and CSVs, read here from the ZIP
// directly. The dataset, the site, every table, column and value must be as
// written; what lipdjs makes of them otherwise is told as a finding.
//
//     node read_back.js FILE.lpd...
'use strict';
const fs = require('fs');
const path = require('path');
const os = require('os');
const { LiPD } = require('lipdjs');

// The entries of a ZIP of stored entries, by name.
function unzip(bytes) {
    const entries = {};
    let end = bytes.length - 22;
    while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) --end;
    if (end < 0) throw new Error('no end of central directory');
    const count = bytes.readUInt16LE(end + 10);
    let at = bytes.readUInt32LE(end + 16);
    for (let i = 0; i < count; ++i) {
        if (bytes.readUInt32LE(at) !== 0x02014b50) throw new Error('a central directory entry is broken');
        const method = bytes.readUInt16LE(at + 10);
        const size = bytes.readUInt32LE(at + 20);
        const nameLength = bytes.readUInt16LE(at + 28);
        const extra = bytes.readUInt16LE(at + 30);
        const comment = bytes.readUInt16LE(at + 32);
        const local = bytes.readUInt32LE(at + 42);
        const name = bytes.toString('utf8', at + 46, at + 46 + nameLength);
        if (method !== 0) throw new Error(name + ' is not stored');
        const data = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
        entries[name] = bytes.subarray(data, data + size);
        at += 46 + nameLength + extra + comment;
    }
    return entries;
}

// RFC 4180 rows.
function csvRows(text) {
    const rows = [];
    let row = [], cell = '', quoted = false;
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (quoted) {
            if (c === '"' && text[i + 1] === '"') { cell += '"'; ++i; }
            else if (c === '"') quoted = false;
            else cell += c;
        } else if (c === '"') quoted = true;
        else if (c === ',') { row.push(cell); cell = ''; }
        else if (c === '\r' && text[i + 1] === '\n') { row.push(cell); rows.push(row); row = []; cell = ''; ++i; }
        else cell += c;
    }
    if (cell !== '' || row.length > 0) { row.push(cell); rows.push(row); }
    return rows;
}

const faults = [];
const findings = new Set();
function check(ok, what) { if (!ok) faults.push(what); }

// lipdjs hands texts back with a backslash before each quote, apostrophe and
// backslash they hold: a text is as written when it is so once they are
// taken away.
function sameText(read, written) {
    if (read === written) return true;
    if (typeof read !== 'string' || read.replace(/\\(["'\\])/g, '$1') !== written) return false;
    findings.add('texts holding quotes, apostrophes or backslashes come back with a backslash before each');
    return true;
}

// lipdjs keeps a column's values as the text of a JSON array with its quotes
// escaped.
function valuesOf(variable) {
    const text = variable.getValues();
    if (typeof text !== 'string') return null;
    return JSON.parse(text.replace(/\\"/g, '"'));
}

async function readBack(file) {
    const bag = unzip(fs.readFileSync(file));
    const doc = JSON.parse(bag['bag/data/metadata.jsonld'].toString('utf8'));
    // lipdjs names the dataset after the file: a copy under the dataset's name.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lipdjs-'));
    const copy = path.join(dir, doc.dataSetName + '.lpd');
    fs.copyFileSync(file, copy);
    const lipd = new LiPD(undefined, true);
    await lipd.load(copy);
    fs.rmSync(dir, { recursive: true });
    const datasets = await lipd.getDatasets();
    const what = path.basename(file);
    check(datasets.length === 1, `${what}: ${datasets.length} datasets`);
    const d = datasets[0];
    check(d.getName() === doc.dataSetName, `${what}: name ${d.getName()}`);
    const archive = d.getArchiveType();
    check(archive && archive.id.endsWith('#' + doc.archiveType), `${what}: archive ${JSON.stringify(archive)}`);
    const loc = d.getLocation();
    const [lon, lat, elev] = doc.geo.geometry.coordinates;
    check(sameText(loc.siteName, doc.geo.properties.siteName), `${what}: site ${loc.siteName}`);
    check(Number(loc.latitude) === lat && Number(loc.longitude) === lon, `${what}: ${loc.latitude}, ${loc.longitude}`);
    check(elev === undefined ? loc.elevation == null : Number(loc.elevation) === elev, `${what}: elevation ${loc.elevation}`);
    if (typeof loc.latitude === 'string') findings.add('latitude, longitude and elevation come back as texts');
    check(d.getDatasetId() === doc.datasetId, `${what}: datasetId ${d.getDatasetId()}`);
    if (doc.notes) check(sameText(d.getNotes(), doc.notes), `${what}: notes ${JSON.stringify(d.getNotes())}`);

    for (const [key, getter] of [['paleoData', 'getPaleoData'], ['chronData', 'getChronData']]) {
        const written = doc[key] ? doc[key][0].measurementTable : [];
        const read = d[getter]().flatMap(p => p.getMeasurementTables());
        check(read.length === written.length, `${what}: ${read.length} ${key} tables, not ${written.length}`);
        for (const t of written) {
            const table = read.find(r => r.getFileName() === t.filename);
            check(table, `${what}: no table ${t.filename}`);
            if (!table) continue;
            check(table.getMissingValue() === t.missingValue, `${what}: ${t.filename} missing value`);
            const rows = csvRows(bag['bag/data/' + t.filename].toString('utf8'));
            const variables = table.getVariables();
            check(variables.length === t.columns.length, `${what}: ${t.filename}: ${variables.length} columns`);
            for (const c of t.columns) {
                const v = variables.find(x => Number(x.getColumnNumber()) === c.number);
                if (v && typeof v.getColumnNumber() === 'string') findings.add('column numbers come back as texts');
                const where = `${what}: ${t.filename} column ${c.number}`;
                check(v, `${where}: not read`);
                if (!v) continue;
                check(sameText(v.getName(), c.variableName), `${where}: name ${v.getName()}`);
                for (const key of ['code', 'kind', 'group']) {
                    if (c[key] !== undefined) check(sameText(v._misc[key], c[key]), `${where}: ${key} ${v._misc[key]}`);
                }
                check(v.getVariableId() === c.TSid, `${where}: TSid ${v.getVariableId()}`);
                if (c.description) check(sameText(v.getDescription(), c.description), `${where}: description ${v.getDescription()}`);
                const units = v.getUnits();
                if (c.units && !units) findings.add(`units outside lipdjs's list are dropped ("${c.units}")`);
                if (c.units && units) check(units.label === c.units || units.id.endsWith('#' + c.units),
                                            `${where}: units ${JSON.stringify(units)} for ${c.units}`);
                let values = valuesOf(v);
                const expected = rows.map(r => r[c.number - 1]);
                if (values && values.length === expected.length + 1 && values[values.length - 1] == null ||
                    values && values.length === expected.length + 1 && values[values.length - 1] === '') {
                    findings.add('the line break that ends the last row of a CSV reads as one more, empty, value');
                    values = values.slice(0, -1);
                }
                check(values && values.length === expected.length && values.every((x, i) => sameText(x, expected[i])),
                      `${where}: values ${JSON.stringify(values).slice(0, 200)} for ${JSON.stringify(expected).slice(0, 200)}`);
            }
        }
    }
    // The provenance, kept among the dataset's other members as texts.
    for (const key of ['createdBy', 'kvxSourceSha256', 'kvxSourceSize', 'kvxSourceVersion', 'kvxSourceEncoding',
                       'kvxConversions', 'kvxDataFlagsRepaired']) {
        check(sameText(d._misc[key], String(doc[key])), `${what}: ${key} ${d._misc[key]} for ${doc[key]}`);
    }
    findings.add('members it has no name for (the provenance, a column\'s code, kind and group) are kept as texts');
}

(async () => {
    for (const file of process.argv.slice(2)) await readBack(file);
    for (const f of findings) console.log('lipdjs: ' + f);
    for (const f of faults.slice(0, 40)) console.log(f);
    console.log(faults.length ? `${faults.length} faults` : `${process.argv.length - 2} files read back as written`);
    process.exit(faults.length ? 1 : 0);
})().catch(e => { console.error(e); process.exit(1); });
