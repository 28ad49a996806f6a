'use strict';
// The page: files chosen or dropped are read in slices into the library's
// memory, checked, converted, dumped and drawn there by the same C++ code as
// the programs, and the results handed back as downloads. Only the selected
// file stays in memory; every other file is read again when it is needed.
(() => {
  const SLICE = 16 << 20;  // bytes read from a file at a time
  // Slices asked for at once, one by each reader: the browser hands over a
  // slice some milliseconds after it is asked for, however small, and several
  // at once nearly as fast as one.
  const READING = 4;
  const ROWS_SHOWN = 500;  // rows of the data table on the page; the CSV has all
  // A larger file's table is made when asked for: it takes the dump of the
  // whole file, some seconds for tens of megabytes.
  const SHOWN_AT_ONCE = 16 << 20;
  const $ = (id) => document.getElementById(id);

  let kvx = null;  // the library, once loaded
  let files = [];  // {file, name, report, row}
  let selected = null;  // {entry, bytes}
  let busy = Promise.resolve();
  let readers = null;  // the workers that read slices, once they answer; null: the page reads them itself
  let job = 0;  // the number of the file being read, which the readers' answers carry

  function showError(text) {
    $('error').textContent = text;
    $('error').hidden = !text;
  }
  function say(text) {
    $('status').textContent = text;
  }

  // Runs one task after the other, with its failure shown in words that name
  // the file it is about: `about()` gives that file's name, for a failure
  // whose words do not begin with it.
  function queue(task, about) {
    busy = busy.then(task).catch((e) => {
      showError(aboutFile(about && about(), e));
      say('');
    });
    return busy;
  }

  // An error's words, beginning with the name of the file it is about; an
  // error made about a file (fileError) begins with it already.
  function aboutFile(name, e) {
    const text = words(e);
    return name && !(e && e.file) ? name + ': ' + text : text;
  }
  // An error about the file `name`, in words that begin with its name.
  function fileError(name, text) {
    const e = new Error(text);
    e.file = name;
    return e;
  }
  const selectedName = () => selected && selected.entry.name;

  function words(e) {
    if (e instanceof Error) return e.message;
    if (typeof e === 'number') return 'The file is too large for the memory this browser gives the page.';
    // The library reports what it finds in a file as a result; what escapes
    // it is its memory running out.
    if (typeof WebAssembly.Exception === 'function' && e instanceof WebAssembly.Exception) {
      return 'The result is too large for the memory this browser gives the page.';
    }
    return String(e);
  }

  // A reader: a worker that reads the slices it is asked for and hands each
  // over whole (not copied). The page's own thread then only copies them into
  // the library's memory, and is free meanwhile to take that memory from the
  // system, which for tens of megabytes takes as long as reading them. Made
  // from this function's text, as a page opened from file:// may start no
  // worker from a file.
  function readerScript() {
    self.onmessage = (e) => {
      const { job, file, at, size, done } = e.data;
      if (done) return;  // a slice handed back, to be let go of here
      if (!file) {
        self.postMessage({ job });
        return;
      }
      try {
        const bytes = new FileReaderSync().readAsArrayBuffer(file.slice(at, at + size));
        self.postMessage({ job, at, bytes }, [bytes]);
      } catch (err) {
        self.postMessage({ job, at, error: err && err.message ? err.message : String(err) });
      }
    };
  }

  // The readers, once each has answered; null where workers cannot be made
  // or do not start, and the page reads the slices itself.
  function startReaders() {
    let made;
    try {
      const url = URL.createObjectURL(new Blob(['\'use strict\';(' + readerScript.toString() + ')();'],
        { type: 'text/javascript' }));
      made = Array.from({ length: READING }, () => new Worker(url));
    } catch (e) {
      return Promise.resolve(null);
    }
    return Promise.all(made.map((w) => new Promise((resolve, reject) => {
      w.onmessage = resolve;
      w.onerror = reject;
      w.postMessage({ job: 0 });
    }))).then(() => made, () => {
      for (const w of made) w.terminate();
      return null;
    });
  }

  // The slices of `file` read by the readers, each handed to `take(at, bytes,
  // back)` as it comes, `back()` handing it back to its reader once the page
  // is done with it. `meanwhile` runs once they are all asked for. Answers
  // about an earlier file (one whose reading failed) are left.
  function readByReaders(file, take, meanwhile) {
    const me = ++job;
    return new Promise((resolve, reject) => {
      let next = 0;
      let asked = 0;
      let failed = false;
      const fail = (why) => {
        failed = true;
        reject(new Error(why));
      };
      const ask = (w) => {
        if (failed) return;
        if (next >= file.size) {
          if (asked === 0) resolve();
          return;
        }
        const at = next;
        next += SLICE;
        asked += 1;
        w.postMessage({ job: me, file, at, size: SLICE });
      };
      for (const w of readers) {
        w.onmessage = (e) => {
          const { job: of, at, bytes, error } = e.data;
          if (of !== me || failed) return;
          asked -= 1;
          if (error) return fail(error);
          if (bytes.byteLength !== Math.min(SLICE, file.size - at)) return fail('it changed while it was read');
          // Handed back rather than left to this thread's garbage: tens of
          // megabytes of it would stop the page for a collection.
          take(at, bytes, () => w.postMessage({ done: bytes }, [bytes]));
          ask(w);
        };
        w.onerror = (e) => fail(e.message || 'a reader stopped');
      }
      readers.forEach(ask);
      if (meanwhile) meanwhile();
    });
  }

  // The same, the slices read by the page itself.
  async function readHere(file, take, meanwhile) {
    let next = 0;
    const reader = async () => {
      while (next < file.size) {
        const at = next;
        next += SLICE;
        const chunk = await file.slice(at, at + SLICE).arrayBuffer();
        if (chunk.byteLength !== Math.min(SLICE, file.size - at)) throw new Error('it changed while it was read');
        take(at, chunk, () => {});
      }
    };
    const reading = Promise.all(Array.from({ length: READING }, reader));
    if (meanwhile) meanwhile();
    await reading;
  }

  function readSlices(file, take, meanwhile) {
    return readers ? readByReaders(file, take, meanwhile) : readHere(file, take, meanwhile);
  }

  // Room in the library's memory for the file's bytes.
  function room(file) {
    const bytes = new kvx.Bytes();
    try {
      bytes.resize(file.size);
    } catch (e) {
      bytes.delete();
      throw fileError(file.name, file.name + ' (' + file.size + ' bytes) is too large for the memory this browser gives the page.');
    }
    return bytes;
  }

  // The memory of `bytes` taken from the system (page by page, as it is first
  // written) while the readers read; the slices' copies then go to memory at
  // hand.
  function takeMemory(bytes, size) {
    return () => kvx.HEAPU8.fill(0, bytes.address(), bytes.address() + size);
  }

  // The file's bytes in the library's memory, read slice by slice and copied
  // there as they come. The module's memory may grow when the room is made,
  // so its view is taken anew for each slice.
  async function load(file) {
    const bytes = room(file);
    try {
      await readSlices(file, (at, slice, back) => {
        kvx.HEAPU8.set(new Uint8Array(slice), bytes.address() + at);
        back();
      }, readers && takeMemory(bytes, file.size));
    } catch (e) {
      bytes.delete();
      throw fileError(file.name, file.name + ' could not be read: ' + words(e));
    }
    return bytes;
  }

  // A file of at most this size is checked from its slices, all held by the
  // page at once (one from each reader, as a larger file's are in flight),
  // before any of it is copied into the library's memory: the check takes
  // from them only the records it reads, and of a file that is converted
  // whatever its data entries hold, those are the few around the entries.
  const HELD = READING * SLICE;

  // The file's check's report and, where `keep`, its bytes: in the library's
  // memory (`bytes`), or in the slices it was checked from and the room they
  // go to (`held`), to be copied there once every file's verdict is shown.
  async function checkFile(file, keep) {
    if (file.size > HELD) {
      const bytes = await load(file);
      performance.mark('kvx-read');
      let checked;
      try {
        checked = kvx.check(file.name, bytes);
        performance.mark('kvx-walked');
      } catch (e) {
        bytes.delete();
        throw e;
      }
      const report = JSON.parse(checked.json);
      if (keep) return { report, status: checked.status, words: checked.words, bytes };
      bytes.delete();
      return { report, status: checked.status, words: checked.words, bytes: null };
    }
    // The room of a file kept is made once its slices are asked for (the
    // readers start the sooner), and its memory taken from the system only
    // as it is filled, once every verdict is shown: taken while the slices
    // come in, it slowed their coming by about as much as it took.
    let bytes = null;
    let noRoom = null;
    const makeRoom = () => {
      try {
        bytes = room(file);
      } catch (e) {
        noRoom = e;
      }
    };
    const slices = [];
    try {
      try {
        await readSlices(file, (at, slice, back) => slices.push({ at, slice, back }), keep ? makeRoom : null);
      } catch (e) {
        throw fileError(file.name, file.name + ' could not be read: ' + words(e));
      }
      if (noRoom) throw noRoom;
      performance.mark('kvx-read');
      slices.sort((a, b) => a.at - b.at);
      const checked = kvx.checkHeld(file.name, file.size, fetchFrom(slices));
      const report = JSON.parse(checked.json);
      performance.mark('kvx-walked');
      if (keep) return { report, status: checked.status, words: checked.words, bytes: null, held: { bytes, slices } };
      for (const { back } of slices) back();
      return { report, status: checked.status, words: checked.words, bytes: null };
    } catch (e) {
      for (const { back } of slices) back();
      if (bytes) bytes.delete();
      throw e;
    }
  }

  // The library's reader of a file held in slices (in order, SLICE bytes
  // each): the file's bytes [at, at + n) copied to `address` in its memory.
  function fetchFrom(slices) {
    return (at, n, address) => {
      while (n > 0) {
        const { at: from, slice } = slices[Math.floor(at / SLICE)];
        const k = Math.min(n, from + slice.byteLength - at);
        kvx.HEAPU8.set(new Uint8Array(slice, at - from, k), address);
        at += k;
        address += k;
        n -= k;
      }
    };
  }

  // The slices of a file checked from them copied into its room in the
  // library's memory, and handed back.
  function fromSlices({ bytes, slices }) {
    for (const { at, slice, back } of slices) {
      kvx.HEAPU8.set(new Uint8Array(slice), bytes.address() + at);
      back();
    }
    return bytes;
  }

  function view(address, size) {
    return kvx.HEAPU8.subarray(address, address + size);
  }

  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    setTimeout(() => {
      a.remove();
      URL.revokeObjectURL(a.href);
    }, 60000);
  }

  function baseName(name) {
    return name.replace(/\.kvx$/i, '');
  }

  // A file the check found would convert, or needs no change.
  function convertible(entry) {
    return entry.status === 'converted' || entry.status === 'current';
  }

  function addRow(entry) {
    const tr = document.createElement('tr');
    const r = entry.report;
    tr.dataset.report = JSON.stringify(r);
    const name = document.createElement('th');
    name.scope = 'row';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'link';
    button.textContent = entry.name;
    button.setAttribute('aria-label', 'Show ' + entry.name);
    button.addEventListener('click', () => queue(() => select(entry), () => entry.name));
    name.appendChild(button);
    tr.appendChild(name);
    for (const text of [r.version === null ? '' : r.version.toFixed(2), String(r.bytes), entry.words]) {
      const td = document.createElement('td');
      td.textContent = text;
      tr.appendChild(td);
    }
    tr.classList.add(convertible(entry) ? 'ok' : 'refused');
    $('file-table').tBodies[0].appendChild(tr);
    entry.row = tr;
  }

  async function choose(list) {
    showError('');
    if (selected) {
      release(selected);
      selected = null;
    }
    files = [];
    $('file-table').tBodies[0].replaceChildren();
    $('file').hidden = true;
    $('list').hidden = false;
    const taken = new Set();
    let first = null;
    let n = 0;
    try {
      for (const file of list) {
        n += 1;
        say('Checking ' + file.name + ' (' + n + ' of ' + list.length + ')…');
        const { report, status, words, bytes, held } = await checkFile(file, files.length === 0).catch((e) => {
          throw fileError(file.name, aboutFile(file.name, e));
        });
        let zipName = file.name;
        for (let k = 2; taken.has(zipName.toUpperCase()); k++) zipName = baseName(file.name) + '-' + k + '.KVX';
        taken.add(zipName.toUpperCase());
        // The verdict in words is the library's, as kvxcnvt --check's line
        // says it; the page decides by the status it gives beside them.
        const entry = { file, name: file.name, zipName, report, status, words, row: null };
        files.push(entry);
        addRow(entry);
        // The first file is the one shown: its bytes are kept for it.
        if (files.length === 1) first = { bytes, held: held || null };
      }
    } catch (e) {
      // A later file that cannot be read: the first one is shown no more,
      // and its memory is let go.
      if (first) release(first);
      throw e;
    }
    performance.mark('kvx-checked');
    const ok = files.filter((f) => convertible(f)).length;
    $('zip').disabled = ok === 0;
    say('Checked ' + files.length + (files.length === 1 ? ' file: ' : ' files: ') + ok + ' can be converted or current already, ' +
        (files.length - ok) + ' cannot be converted.');
    if (files.length > 0) {
      await select(files[0], first).catch((e) => {
        throw fileError(files[0].name, aboutFile(files[0].name, e));
      });
    }
    performance.mark('kvx-shown');
    document.body.dataset.ready = 'checked';
  }

  // RFC 4180 rows of a CSV text, at most `limit` of them; the last row only
  // when it is complete.
  function csvRows(text, limit) {
    const rows = [];
    let row = [];
    let cell = '';
    let quoted = false;
    let i = 0;
    while (i < text.length && rows.length < limit) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') {
          cell += '"';
          i += 2;
          continue;
        }
        if (c === '"') quoted = false;
        else cell += c;
        i += 1;
      } else if (c === '"') {
        quoted = true;
        i += 1;
      } else if (c === ',') {
        row.push(cell);
        cell = '';
        i += 1;
      } else if (c === '\r' && text[i + 1] === '\n') {
        row.push(cell);
        rows.push(row);
        row = [];
        cell = '';
        i += 2;
      } else {
        cell += c;
        i += 1;
      }
    }
    return { rows, complete: i >= text.length };
  }

  // A text cell as the file holds it: the CSV writes a text that a
  // spreadsheet would take for a formula after an apostrophe (and one more
  // before apostrophes already there), which the page does not show.
  function undefended(cell) {
    return cell.replace(/^'(?='*[-=+@\t\r])/, '');
  }

  function dumpOf(bytes, form) {
    return kvx.dump(bytes, form, $('encoding').value);
  }

  // A file whose header is refused (not a diagram file, or one older than
  // any version read) has no content: nothing of it is offered, as its dumps
  // and picture would be empty.
  function show(entry, table) {
    const r = entry.report;
    const readable = r.version !== null;
    $('file-title').textContent = entry.name;
    $('file-verdict').textContent = entry.words;
    $('file-unreadable').hidden = readable;
    $('downloads').hidden = !readable;
    $('get-kvx').disabled = !convertible(entry);
    $('get-svg').disabled = false;
    $('file').hidden = false;
    $('show-data').hidden = table || !readable;
    $('data').hidden = !table || !readable;
    if (table && readable) showData(bytesOf(selected));
  }

  // The picture, as inline SVG; nothing where the drawing has nothing.
  function showPicture(entry, bytes) {
    const p = kvx.plot(bytes, $('encoding').value);
    try {
      const size = p.textSize();
      $('get-svg').disabled = size === 0;
      $('svg').replaceChildren();
      $('picture').hidden = size === 0;
      if (size === 0) return;
      const doc = new DOMParser().parseFromString(new TextDecoder().decode(view(p.textAddress(), size)), 'image/svg+xml');
      const svg = document.importNode(doc.documentElement, true);
      svg.setAttribute('role', 'img');
      svg.setAttribute('aria-label', 'The diagram of ' + entry.name);
      $('svg').appendChild(svg);
    } finally {
      p.delete();
    }
  }

  // The picture, the variables and the first rows of the data (from the
  // dump's CSV).
  function showData(bytes) {
    $('show-data').hidden = true;
    $('data').hidden = false;
    showPicture(selected.entry, bytes);
    const d = dumpOf(bytes, 'csv');
    try {
      // Enough of the CSV for the rows shown, decoded.
      const size = d.textSize();
      const head = view(d.textAddress(), Math.min(size, 16 << 20));
      const { rows: cells, complete } = csvRows(new TextDecoder().decode(head), ROWS_SHOWN + 1);
      const rows = cells.map((row) => row.map(undefended));
      const [header = [], ...data] = rows;
      const variables = $('variables');
      variables.replaceChildren(...header.slice(2).map((v) => {
        const li = document.createElement('li');
        li.textContent = v;
        return li;
      }));
      const thead = $('data-table').tHead;
      const tr = document.createElement('tr');
      for (const h of header) {
        const th = document.createElement('th');
        th.scope = 'col';
        th.textContent = h;
        tr.appendChild(th);
      }
      thead.replaceChildren(tr);
      const body = document.createDocumentFragment();
      for (const cells of data) {
        const row = document.createElement('tr');
        cells.forEach((c, k) => {
          const cell = document.createElement(k === 0 ? 'th' : 'td');
          if (k === 0) cell.scope = 'row';
          cell.textContent = c;
          row.appendChild(cell);
        });
        body.appendChild(row);
      }
      $('data-table').tBodies[0].replaceChildren(body);
      const all = complete && size <= head.length;
      $('data-note').textContent = (all ? data.length + (data.length === 1 ? ' level' : ' levels')
                                        : 'The first ' + data.length + ' levels; the CSV holds them all') +
          (d.status === 0 ? '.' : '. ' + d.line());
    } finally {
      d.delete();
    }
  }

  // The file selected: its bytes in the library's memory (`bytes`), or still
  // in the slices it was checked from (`held`), which are copied into its
  // room when something other than the conversion needs them: the
  // conversion reads them from the slices, and of a large file that is what
  // is most often asked for.
  function bytesOf(s) {
    if (s.held) {
      s.bytes = fromSlices(s.held);
      s.held = null;
    }
    return s.bytes;
  }

  function release(s) {
    if (s.held) {
      for (const { back } of s.held.slices) back();
      s.held.bytes.delete();
    } else {
      s.bytes.delete();
    }
  }

  async function select(entry, read) {
    showError('');  // what went wrong with another file is not this one's
    if (selected) {
      release(selected);
      selected = null;
    }
    say('Reading ' + entry.name + '…');
    selected = { entry, ...(read || { bytes: await load(entry.file), held: null }) };
    show(entry, entry.file.size <= SHOWN_AT_ONCE);
    showLipd(entry);
    for (const f of files) f.row.classList.toggle('selected', f === entry);
    say('');
  }

  // The selected file converted, in the library's memory (size 0 where the
  // conversion stops inside it), from its slices where it is still held in
  // them; its room is the size the check gave it.
  function convertSelected(s) {
    const room = s.entry.report.bytes_after || 0;
    return s.held ? kvx.convertHeld(s.entry.file.size, fetchFrom(s.held.slices), room) : kvx.convert(s.bytes, room);
  }

  // The same as a Blob (null where the conversion stops inside it).
  function converted(s) {
    const out = convertSelected(s);
    performance.mark('kvx-converted');
    try {
      if (out.size() === 0) return null;
      return new Blob([view(out.address(), out.size())], { type: 'application/octet-stream' });
    } finally {
      out.delete();
    }
  }

  function downloadConverted() {
    const { entry } = selected;
    performance.mark('kvx-convert-start');
    const blob = converted(selected);
    if (!blob) throw fileError(entry.name, entry.name + ' cannot be converted: ' + entry.report.reason);
    performance.mark('kvx-convert-ready');
    download(blob, entry.name);
  }

  // The dump as the library writes it, a piece at a time: each piece goes
  // into a Blob of its own as it comes (the browser keeps a large Blob out of
  // the page's memory), so that a dump many times the size of its file is
  // never held whole in the library's memory.
  function downloadDump(form, extension, type) {
    const { entry } = selected;
    const bytes = bytesOf(selected);
    performance.mark('kvx-dump-start');
    const pieces = [];
    const d = kvx.dumpTo(bytes, form, $('encoding').value, (address, size) => pieces.push(new Blob([view(address, size)])));
    try {
      const blob = new Blob(pieces, { type });
      performance.mark('kvx-dump-ready');
      download(blob, baseName(entry.name) + extension);
      if (d.status !== 0) {
        showError(entry.name + ': ' + d.line() + ' (the download holds what comes before).');
      }
    } finally {
      d.delete();
    }
  }

  function downloadPicture() {
    const { entry } = selected;
    const bytes = bytesOf(selected);
    const p = kvx.plot(bytes, $('encoding').value);
    try {
      download(new Blob([view(p.textAddress(), p.textSize())], { type: 'image/svg+xml' }), baseName(entry.name) + '.svg');
      if (p.status !== 0) {
        showError(entry.name + ': ' + p.line() + ' (the picture shows what comes before).');
      }
    } finally {
      p.delete();
    }
  }

  async function downloadZip() {
    showError('');
    const zip = new KvxZip.Writer();
    const left = [];
    let n = 0;
    for (const entry of files) {
      n += 1;
      if (!convertible(entry)) {
        left.push(entry.name);
        continue;
      }
      say('Converting ' + entry.name + ' (' + n + ' of ' + files.length + ')…');
      let out;
      try {
        if (selected && selected.entry === entry) {
          out = convertSelected(selected);
        } else {
          const bytes = await load(entry.file);
          try {
            out = convertSelected({ entry, bytes, held: null });
          } finally {
            bytes.delete();
          }
        }
      } catch (e) {
        throw fileError(entry.name, aboutFile(entry.name, e));
      }
      try {
        if (out.size() === 0) {
          left.push(entry.name);
          continue;
        }
        await zip.add(entry.zipName, view(out.address(), out.size()).slice(), new Date(entry.file.lastModified));
      } finally {
        out.delete();
      }
    }
    download(zip.finish(), 'converted.zip');
    say('ZIP archive of ' + zip.count + (zip.count === 1 ? ' converted file' : ' converted files') +
        (left.length ? '; left out, as they cannot be converted: ' + left.join(', ') : '') + '.');
  }

  // --- LiPD -------------------------------------------------------------------

  // The form's items for a file: its own (dataset, site and place), kept with
  // the file as they are typed, and those every file shares; as the JSON
  // document kvxdump --meta reads. A number field that holds no number is
  // refused in words.
  function lipdMetadata(entry) {
    const meta = {};
    for (const field of document.querySelectorAll('#lipd [data-item]')) {
      const own = field.hasAttribute('data-own');
      const value = (own ? (entry.lipd || {})[field.dataset.item] || '' : field.value).trim();
      if (value === '') continue;
      if (field.hasAttribute('data-number')) {
        const n = Number(value);
        if (!Number.isFinite(n)) throw new Error(field.labels[0].textContent + ': "' + value + '" is not a number.');
        meta[field.dataset.item] = n;
      } else {
        meta[field.dataset.item] = value;
      }
    }
    const variables = {};
    for (const line of $('lipd-variables').value.split('\n')) {
      const [code, kind, ...units] = line.trim().split(/\s+/);
      if (!code) continue;
      variables[code] = { kind };
      if (units.length) variables[code].units = units.join(' ');
    }
    if (Object.keys(variables).length) meta.variables = variables;
    return JSON.stringify(meta);
  }

  // A file's own items shown in the form when it is selected; a dataset's
  // name to begin with from the file's.
  function showLipd(entry) {
    // A file whose header is refused has nothing to export.
    $('lipd').hidden = entry.report.version === null;
    if (!entry.lipd) entry.lipd = { dataset: baseName(entry.name).replace(/[^A-Za-z0-9._-]/g, '_') };
    for (const field of document.querySelectorAll('#lipd [data-own]')) field.value = entry.lipd[field.dataset.item] || '';
    $('lipd-problems').textContent = '';
  }

  // The export of a file in the library's memory, as kvxdump --lipd makes it;
  // `check`: only judged. Throws with the problems in words.
  // `shared`: one of many files, which the variables' lines need not all name.
  function lipdOf(entry, bytes, check, shared) {
    const r = kvx.lipd(bytes, lipdMetadata(entry), $('encoding').value, check, Boolean(shared));
    try {
      if (r.status === 0) return check ? null : view(r.textAddress(), r.textSize()).slice();
      const e = fileError(entry.name, r.status === 1 ? entry.name + ' does not make a valid LiPD file:' : entry.name + ': ' + r.message.trim());
      e.problems = [];
      for (let i = 0; i < r.problemCount(); i++) e.problems.push(r.problem(i));
      throw e;
    } finally {
      r.delete();
    }
  }

  function showProblems(e) {
    const box = $('lipd-problems');
    box.textContent = '';
    const p = document.createElement('p');
    p.textContent = e ? e.message : 'The LiPD export is valid.';
    box.appendChild(p);
    if (!e || !e.problems || !e.problems.length) return;
    const ul = document.createElement('ul');
    for (const problem of e.problems) {
      const li = document.createElement('li');
      li.textContent = problem;
      ul.appendChild(li);
    }
    box.appendChild(ul);
  }

  // The selected file's export checked, and downloaded where `save`.
  function lipdChecked(save) {
    const { entry } = selected;
    try {
      const lpd = lipdOf(entry, bytesOf(selected), !save);
      showProblems(null);
      if (save) download(new Blob([lpd], { type: 'application/zip' }), baseName(entry.name) + '.lpd');
    } catch (e) {
      if (!e.problems && e instanceof WebAssembly.Exception) throw e;
      showProblems(e);
    }
  }

  // Every file of the list exported with its own items and the shared ones,
  // in one ZIP; a file that makes no valid export is left out, and said why.
  async function downloadLipdZip() {
    showError('');
    const zip = new KvxZip.Writer();
    const left = [];
    let n = 0;
    for (const entry of files) {
      n += 1;
      say('Exporting ' + entry.name + ' (' + n + ' of ' + files.length + ')…');
      if (!entry.lipd) entry.lipd = { dataset: baseName(entry.name).replace(/[^A-Za-z0-9._-]/g, '_') };
      const mine = selected && selected.entry === entry;
      const bytes = mine ? bytesOf(selected) : await load(entry.file);
      try {
        await zip.add(baseName(entry.zipName) + '.lpd', lipdOf(entry, bytes, false, true), new Date(entry.file.lastModified));
      } catch (e) {
        if (!e.problems && e instanceof WebAssembly.Exception) throw e;
        left.push(entry.name + ' (' + (e.problems && e.problems.length ? e.problems.join('; ') : e.message) + ')');
      } finally {
        if (!mine) bytes.delete();
      }
    }
    download(zip.finish(), 'lipd.zip');
    say('ZIP archive of ' + zip.count + (zip.count === 1 ? ' LiPD file' : ' LiPD files') +
        (left.length ? '; left out: ' + left.join(', ') : '') + '.');
  }

  function wireLipd() {
    for (const field of document.querySelectorAll('#lipd [data-own]')) {
      field.addEventListener('input', () => {
        if (selected) selected.entry.lipd[field.dataset.item] = field.value;
      });
    }
    $('lipd-check').addEventListener('click', () => queue(() => lipdChecked(false)));
    $('get-lipd').addEventListener('click', () => queue(() => lipdChecked(true)));
    $('lipd-zip').addEventListener('click', () => queue(downloadLipdZip));
  }

  // The library's made-up file checked once, as a held file, its verdict
  // left: the check's code is then compiled before the first file comes.
  function warmUp() {
    const file = kvx.warmUpFile();
    try {
      const from = file.address();
      kvx.checkHeld('', file.size(), (at, n, address) => kvx.HEAPU8.copyWithin(address, from + at, from + at + n));
    } finally {
      file.delete();
    }
  }

  function wire() {
    $('files').addEventListener('change', (e) => {
      performance.mark('kvx-selected');
      const list = Array.from(e.target.files);
      if (list.length) queue(() => choose(list));
    });
    const drop = $('drop');
    drop.addEventListener('dragover', (e) => {
      e.preventDefault();
      drop.classList.add('over');
    });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      const list = Array.from(e.dataTransfer.files);
      if (list.length) queue(() => choose(list));
    });
    $('encoding').addEventListener('change', () => queue(() => selected && !$('data').hidden && showData(bytesOf(selected)),
      selectedName));
    $('show-data').addEventListener('click', () => queue(() => {
      say('Reading the data of ' + selected.entry.name + '…');
      showData(bytesOf(selected));
      say('');
      $('variables-title').focus();
    }, selectedName));
    $('get-kvx').addEventListener('click', () => queue(downloadConverted, selectedName));
    $('get-json').addEventListener('click', () => queue(() => downloadDump('json', '.json', 'application/json'), selectedName));
    $('get-csv').addEventListener('click', () => queue(() => downloadDump('csv', '.csv', 'text/csv'), selectedName));
    $('get-svg').addEventListener('click', () => queue(downloadPicture, selectedName));
    $('zip').addEventListener('click', () => queue(downloadZip));
  }

  wire();
  wireLipd();
  Promise.all([createKvx({ wasmBinary: kvxWasm }), startReaders()]).then(([m, r]) => {
    kvx = m;
    readers = r;
    warmUp();
    for (const type of kvx.lipdArchiveTypes().trim().split('\n')) {
      const o = document.createElement('option');
      o.value = o.textContent = type;
      $('lipd-archive').appendChild(o);
    }
    document.body.dataset.reading = r ? 'workers' : 'page';
    say('Ready: choose diagram files.');
    document.body.dataset.ready = 'loaded';
  }, (e) => showError('The converter could not be loaded in this browser: ' + words(e)));
})();
