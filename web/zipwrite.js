// A results folder as one zip, its entries stored (not deflated): the
// files are saved on the very machine that made them, and deflating took
// longer than msxrip's whole run. What is left is the CRC-32 of every byte,
// computed eight bytes a step.
//
// msxripStoredZip(entries): entries, in order, as {name, bytes} (a folder's
// name ends in "/", its bytes empty); returns the zip as a Uint8Array.
// Every entry carries 1980-01-01 00:00:00, so that the same folder gives the
// same bytes; a name that is not ASCII is marked as UTF-8 (flag bit 11).
// Sizes are bounded by the page's 64 MB limit on images: no Zip64.
'use strict';

(function (root) {
    // The CRC-32 of zip (polynomial 0xEDB88320, reflected), slicing by 8.
    const TABLES = (() => {
        const tables = new Int32Array(8 * 256);
        for (let n = 0; n < 256; n++) {
            let c = n;
            for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
            tables[n] = c;
        }
        for (let n = 0; n < 256; n++) {
            for (let t = 1; t < 8; t++) {
                const prev = tables[(t - 1) * 256 + n];
                tables[t * 256 + n] = (prev >>> 8) ^ tables[prev & 0xFF];
            }
        }
        return tables;
    })();

    function crc32(bytes) {
        const t = TABLES;
        let c = -1;
        let i = 0;
        const whole = bytes.length - (bytes.length % 8);
        for (; i < whole; i += 8) {
            const a = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
            c = t[7 * 256 + (a & 0xFF)] ^ t[6 * 256 + ((a >>> 8) & 0xFF)] ^ t[5 * 256 + ((a >>> 16) & 0xFF)] ^
                t[4 * 256 + (a >>> 24)] ^ t[3 * 256 + bytes[i + 4]] ^ t[2 * 256 + bytes[i + 5]] ^
                t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
        }
        for (; i < bytes.length; i++) c = (c >>> 8) ^ t[(c ^ bytes[i]) & 0xFF];
        return (c ^ -1) >>> 0;
    }

    // 1980-01-01 00:00:00 in MS-DOS form: time 0, date (0 << 9) | (1 << 5) | 1.
    const DOS_TIME = 0;
    const DOS_DATE = 0x21;

    function storedZip(entries) {
        const encoder = new TextEncoder();
        const items = entries.map(({ name, bytes }) => {
            const encoded = encoder.encode(name);
            return { encoded, utf8: encoded.length !== name.length, bytes, crc: crc32(bytes) };
        });
        let size = 22;
        for (const item of items) size += 30 + 46 + 2 * item.encoded.length + item.bytes.length;
        const out = new Uint8Array(size);
        const view = new DataView(out.buffer);
        let at = 0;
        const u16 = (v) => { view.setUint16(at, v, true); at += 2; };
        const u32 = (v) => { view.setUint32(at, v, true); at += 4; };
        // The fields a local header and a central one share, from
        // "version needed" on to the name's length.
        const common = (item) => {
            u16(20);                         // version needed: 2.0
            u16(item.utf8 ? 0x0800 : 0);     // flags: the name is UTF-8
            u16(0);                          // stored
            u16(DOS_TIME);
            u16(DOS_DATE);
            u32(item.crc);
            u32(item.bytes.length);          // compressed size
            u32(item.bytes.length);          // size
            u16(item.encoded.length);
            u16(0);                          // extra field
        };
        for (const item of items) {
            item.offset = at;
            u32(0x04034B50);
            common(item);
            out.set(item.encoded, at);
            at += item.encoded.length;
            out.set(item.bytes, at);
            at += item.bytes.length;
        }
        const directory = at;
        for (const item of items) {
            u32(0x02014B50);
            u16(20);                         // made by: MS-DOS, 2.0
            common(item);
            u16(0);                          // comment
            u16(0);                          // disk
            u16(0);                          // internal attributes
            u32(0);                          // external attributes
            u32(item.offset);
            out.set(item.encoded, at);
            at += item.encoded.length;
        }
        const directorySize = at - directory;
        u32(0x06054B50);
        u16(0);
        u16(0);
        u16(items.length);
        u16(items.length);
        u32(directorySize);
        u32(directory);
        u16(0);                              // comment
        return out;
    }

    const api = { storedZip, crc32 };
    if (typeof module !== 'undefined' && module.exports) module.exports = api;
    else root.msxripZipWrite = api;
})(typeof self !== 'undefined' ? self : globalThis);
