// JSON documents held against a JSON Schema by Ajv (draft 2020-12, strict
// mode: a schema with a keyword it cannot place is refused, not passed over).
//
//     node schema_ajv.js AJV_DIR SCHEMA DOCUMENTS
//
// AJV_DIR is Ajv's package (tests/web/node_modules/ajv, from tests/web's lock
// file); DOCUMENTS has one document a line, after a label and a tab. Prints
// "label<TAB>valid" or "label<TAB>invalid<TAB>the first error" for each line;
// exits 2 when the schema does not compile.
'use strict';
const fs = require('fs');
const path = require('path');
const readline = require('readline');

const [ajvDir, schemaFile, documents] = process.argv.slice(2);
const Ajv2020 = require(path.join(path.resolve(ajvDir), 'dist', '2020')).default;

let validate;
try {
  validate = new Ajv2020({strict: true}).compile(JSON.parse(fs.readFileSync(schemaFile, 'utf8')));
} catch (e) {
  console.log(`schema\tuncompiled\t${e.message}`);
  process.exit(2);
}
const lines = readline.createInterface({input: fs.createReadStream(documents, 'utf8'), crlfDelay: Infinity});
const out = [];
lines.on('line', (line) => {
  const tab = line.indexOf('\t');
  const label = line.slice(0, tab);
  if (validate(JSON.parse(line.slice(tab + 1)))) {
    out.push(`${label}\tvalid`);
  } else {
    const e = validate.errors[0];
    out.push(`${label}\tinvalid\t${e.instancePath} ${e.message}`);
  }
});
lines.on('close', () => process.stdout.write(out.join('\n') + '\n'));
