'use strict';
// A ZIP archive of whole files, each compressed by the browser's own
// CompressionStream ("deflate-raw", the ZIP format's method 8) or stored as it
// is where that does not make it smaller. Names are UTF-8 (flag bit 11).
// Sizes and offsets are 32-bit, as in every ZIP reader: an archive that would
// pass 4 GiB, or hold more than 65535 files, is refused in words.
const KvxZip = (() => {
  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    crcTable[n] = c >>> 0;
  }

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // MS-DOS time and date of a JavaScript date, in local time as ZIP has it.
  function dosTime(d) {
    return ((d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1)) & 0xFFFF;
  }
  function dosDate(d) {
    const year = Math.min(Math.max(d.getFullYear(), 1980), 2107);
    return (((year - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate()) & 0xFFFF;
  }

  const tooLarge = 'All the converted files together are too large for one ZIP archive (4 GiB); download them one by one.';

  class Writer {
    constructor() {
      this.parts = [];
      this.central = [];
      this.offset = 0;
      this.count = 0;
    }

    // One file; `bytes` is not kept, so the caller may let it go.
    async add(name, bytes, date) {
      if (this.count === 0xFFFF) throw new Error('More than 65535 files do not fit in one ZIP archive.');
      const nameBytes = new TextEncoder().encode(name);
      const crc = crc32(bytes);
      let method = 8;
      let data = await deflate(bytes);
      if (data.length >= bytes.length) {
        method = 0;
        data = bytes.slice();
      }
      const localSize = 30 + nameBytes.length;
      if (this.offset + localSize + data.length > 0xFFFFFFFF || bytes.length > 0xFFFFFFFF) throw new Error(tooLarge);
      const head = (size, fields) => {
        const b = new Uint8Array(size);
        const v = new DataView(b.buffer);
        for (const [at, width, value] of fields) {
          if (width === 2) v.setUint16(at, value, true);
          else v.setUint32(at, value, true);
        }
        return b;
      };
      const common = (at) => [
        [at, 2, 20], [at + 2, 2, 0x0800], [at + 4, 2, method], [at + 6, 2, dosTime(date)], [at + 8, 2, dosDate(date)],
        [at + 10, 4, crc], [at + 14, 4, data.length], [at + 18, 4, bytes.length], [at + 22, 2, nameBytes.length],
      ];
      const local = head(localSize, [[0, 4, 0x04034B50], ...common(4), [28, 2, 0]]);
      local.set(nameBytes, 30);
      const entry = head(46 + nameBytes.length, [
        [0, 4, 0x02014B50], [4, 2, 20], ...common(6).map(([at, w, v]) => [at, w, v]), [32, 2, 0], [34, 2, 0],
        [36, 2, 0], [38, 4, 0], [42, 4, this.offset],
      ]);
      entry.set(nameBytes, 46);
      this.parts.push(local, new Blob([data]));
      this.central.push(entry);
      this.offset += localSize + data.length;
      this.count += 1;
    }

    // The archive.
    finish() {
      const size = this.central.reduce((n, e) => n + e.length, 0);
      if (this.offset + size > 0xFFFFFFFF) throw new Error(tooLarge);
      const end = new Uint8Array(22);
      const v = new DataView(end.buffer);
      v.setUint32(0, 0x06054B50, true);
      v.setUint16(8, this.count, true);
      v.setUint16(10, this.count, true);
      v.setUint32(12, size, true);
      v.setUint32(16, this.offset, true);
      return new Blob([...this.parts, ...this.central, end], { type: 'application/zip' });
    }
  }

  return { Writer, crc32 };
})();
