// The page's zip writer: its CRC-32 against zlib's, and its zips read back
// by fflate and tested by Info-ZIP's unzip where it is installed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 as zlibCrc32 } from 'node:zlib';
import { unzipSync } from 'fflate';

const require = createRequire(import.meta.url);
const { storedZip, crc32 } = require('../zipwrite.js');

function pattern(length, seed) {
    const out = new Uint8Array(length);
    for (let i = 0; i < length; i++) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        out[i] = seed >>> 16;
    }
    return out;
}

test('the CRC-32 of every length around the eight-byte steps equals zlib\'s', () => {
    for (const length of [0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 1000, 65537]) {
        const bytes = pattern(length, length + 1);
        assert.equal(crc32(bytes), zlibCrc32(bytes), `${length} bytes`);
    }
    assert.equal(crc32(new TextEncoder().encode('123456789')), 0xCBF43926);
});

test('a zip of folders, files and names beyond ASCII reads back whole', () => {
    const entries = [
        { name: 'top/', bytes: new Uint8Array(0) },
        { name: 'top/empty', bytes: new Uint8Array(0) },
        { name: 'top/extracted/', bytes: new Uint8Array(0) },
        { name: 'top/extracted/MUSIC.DAT', bytes: pattern(5000, 7) },
        { name: 'top/extracted/ÉTÉ．', bytes: pattern(13, 9) },
        { name: 'top/extracted/ｱｲｳ.DAT', bytes: pattern(512, 11) },
    ];
    const zip = storedZip(entries);
    const back = unzipSync(zip);
    assert.deepEqual(Object.keys(back), entries.map((e) => e.name));
    for (const { name, bytes } of entries) assert.deepEqual(back[name], bytes, name);
    // The same entries give the same bytes.
    assert.deepEqual(storedZip(entries), zip);

    if (spawnSync('unzip', ['-v']).status === 0) {
        const dir = mkdtempSync(join(tmpdir(), 'msxrip-zipwrite-'));
        try {
            writeFileSync(join(dir, 'a.zip'), zip);
            const tested = spawnSync('unzip', ['-tqq', join(dir, 'a.zip')], { encoding: 'utf8' });
            assert.equal(tested.status, 0, `${tested.stdout}${tested.stderr}`);
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    }
});
