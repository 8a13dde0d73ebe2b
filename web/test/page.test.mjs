// The page in headless Chromium, opened from disk, against the native
// msxrip: each image goes in through the file input (or the sample button),
// each zip comes out through the page's own download link, and every entry
// must equal the native run's results folder byte for byte; where a name
// cannot stay as the disk has it, the zip must still hold every file,
// inside its folder, and the page must say which name changed.
//
// Environment (set by ctest, see web/CMakeLists.txt):
//   MSXRIP_SITE          the built page's folder
//   MSXRIP_NATIVE_BUILD  the native build: bin/msxrip, share/msxrip/sample.d88
//   MSXRIP_TEST_IMAGES   the command that writes the test images into a folder
//   MSXRIP_CHROMIUM      the browser (default: chromium on PATH)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, truncateSync,
    writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { unzipSync } from 'fflate';
import { give, launch, openPage, settled } from '../tools/chromium.mjs';

const site = process.env.MSXRIP_SITE;
const nativeBuild = process.env.MSXRIP_NATIVE_BUILD;
const msxrip = join(nativeBuild || '', 'bin', 'msxrip');
const sample = join(nativeBuild || '', 'share', 'msxrip', 'sample.d88');

const scratch = mkdtempSync(join(tmpdir(), 'msxrip-web-test-'));
const images = join(scratch, 'images');
const downloads = join(scratch, 'downloads');
let chromium;

before(async () => {
    assert.ok(site && existsSync(join(site, 'index.html')), `no built page in ${site}`);
    assert.ok(existsSync(msxrip), `no native msxrip at ${msxrip}: run cmake --workflow --preset test first`);
    assert.ok(existsSync(sample), `no sample at ${sample}`);
    mkdirSync(images);
    mkdirSync(downloads);
    const [tool, ...words] = process.env.MSXRIP_TEST_IMAGES.split(' ');
    const made = spawnSync(tool, [...words, images], { encoding: 'utf8' });
    assert.equal(made.status, 0, `the test images were not made: ${made.stderr.slice(-2000)}`);
    copyFileSync(sample, join(images, 'sample.d88'));
    // A name that reads as options unless it comes after "--".
    copyFileSync(sample, join(images, '-foo.d88'));
    // Over the page's limit by one byte; sparse, so it costs no disk.
    writeFileSync(join(images, 'huge.d88'), '');
    truncateSync(join(images, 'huge.d88'), 64 * 1024 * 1024 + 1);
    // The sample cut short inside its first disk: d88extract finds sectors
    // missing.
    writeFileSync(join(images, 'cut.d88'), readFileSync(sample).subarray(0, 20000));
    chromium = await launch();
});

after(async () => {
    if (chromium) await chromium.close();
    rmSync(scratch, { recursive: true, force: true });
});

// The native msxrip on a copy of the image, in a folder of its own, as a
// user runs it: `msxrip -- NAME` beside the image.
function nativeRun(name) {
    const dir = mkdtempSync(join(scratch, 'native-'));
    copyFileSync(join(images, name), join(dir, name));
    const run = spawnSync(msxrip, ['--', name], { cwd: dir, encoding: 'utf8' });
    const folder = readdirSync(dir).find((entry) => statSync(join(dir, entry)).isDirectory()) || null;
    return { status: run.status, stdout: run.stdout, stderr: run.stderr, dir, folder };
}

// A folder's tree as zip entries: "FOLDER/" and "FOLDER/sub/" for folders,
// "FOLDER/path" with the bytes for files.
function treeOf(root, name) {
    const entries = new Map([[`${name}/`, Buffer.alloc(0)]]);
    const walk = (dir, prefix) => {
        for (const entry of readdirSync(dir)) {
            const full = join(dir, entry);
            const path = `${prefix}${entry}`;
            if (statSync(full).isDirectory()) {
                entries.set(`${path}/`, Buffer.alloc(0));
                walk(full, `${path}/`);
            } else {
                entries.set(path, readFileSync(full));
            }
        }
    };
    walk(root, `${name}/`);
    return entries;
}

function assertSameTree(zipBytes, nativeDir, folder) {
    const zipped = unzipSync(new Uint8Array(zipBytes));
    const expected = treeOf(join(nativeDir, folder), folder);
    assert.deepEqual(Object.keys(zipped).sort(), [...expected.keys()].sort(), 'the zip holds other entries');
    for (const [path, bytes] of expected) {
        assert.ok(Buffer.from(zipped[path]).equals(bytes), `${path} differs from the native run's`);
    }
}

// Clicks the link `selector` of card `index` and returns the downloaded
// file's name and bytes.
async function takeDownload(session, index, selector) {
    const { page, cdp } = session;
    const card = (await page.$$('article.run'))[index];
    const anchor = await card.$(selector);
    assert.ok(anchor, `card ${index} offers no ${selector}`);
    const name = await anchor.evaluate((a) => a.download);
    const done = new Promise((resolve, reject) => {
        const onProgress = (event) => {
            if (event.state === 'completed') {
                cdp.off('Browser.downloadProgress', onProgress);
                resolve();
            } else if (event.state === 'canceled') {
                reject(new Error(`the download of ${name} was cancelled`));
            }
        };
        cdp.on('Browser.downloadProgress', onProgress);
    });
    const target = join(downloads, name);
    rmSync(target, { force: true });
    await anchor.click();
    await done;
    return { name, bytes: readFileSync(target) };
}

// Card `index`'s zip, which must also pass an unpacker's own test (every
// entry's CRC-32 and sizes), where Info-ZIP's unzip is installed.
const unzipTool = spawnSync('unzip', ['-v'], { encoding: 'utf8' }).status === 0;
async function takeZip(session, index) {
    const zip = await takeDownload(session, index, 'a.zip[download$="-msxrip.zip"]:not([hidden])');
    if (unzipTool) {
        const tested = spawnSync('unzip', ['-tqq', join(downloads, zip.name)], { encoding: 'utf8' });
        assert.equal(tested.status, 0, `unzip -t ${zip.name}: ${tested.stdout}${tested.stderr}`);
    }
    return zip;
}

// Every file under `root` with its path's bytes as the file system holds
// them ("/" between names): names that are not UTF-8 stay as they are.
function filesByBytes(root) {
    const files = [];
    const walk = (dir, prefix) => {
        for (const entry of readdirSync(dir, { encoding: 'buffer' })) {
            const full = Buffer.concat([dir, Buffer.from('/'), entry]);
            const path = prefix.length ? Buffer.concat([prefix, Buffer.from('/'), entry]) : entry;
            if (statSync(full).isDirectory()) walk(full, path);
            else files.push({ path, bytes: readFileSync(full) });
        }
    };
    walk(Buffer.from(root), Buffer.alloc(0));
    return files;
}

// A name's bytes as the page shows them: UTF-8 as text, any other byte as
// "\xNN".
function shown(bytes) {
    let out = '';
    let at = 0;
    while (at < bytes.length) {
        let taken = 0;
        for (const n of [1, 2, 3, 4]) {
            if (at + n > bytes.length) break;
            const text = bytes.subarray(at, at + n).toString('utf8');
            if (text.length && !text.includes('\uFFFD') && Buffer.from(text, 'utf8').equals(bytes.subarray(at, at + n))) {
                taken = n;
                break;
            }
        }
        if (taken) {
            out += bytes.subarray(at, at + taken).toString('utf8');
            at += taken;
        } else {
            out += `\\x${bytes[at].toString(16).padStart(2, '0')}`;
            at += 1;
        }
    }
    return out;
}

// What the page shows for card `index`.
function cardOf(page, index) {
    return page.evaluate((i) => {
        const card = document.querySelectorAll('article.run')[i];
        const text = (selector) => [...card.querySelectorAll(selector)].map((node) => node.textContent);
        const shownText = (selector) => (card.querySelector(selector).hidden ? '' : card.querySelector(selector).textContent);
        return {
            state: card.dataset.state,
            label: card.querySelector('.state').textContent,
            verdict: shownText('.verdict'),
            headline: card.querySelector('.verdict').hidden ? '' : card.querySelector('.verdict p').textContent,
            detail: text('.verdict .detail').join(''),
            names: text('.names li'),
            namesShown: !card.querySelector('.names').hidden,
            steps: text('.steps li'),
            headings: text('.report h4'),
            warnings: text('.report .line-warning'),
            marked: card.querySelectorAll('.line-warning').length,
            console: card.querySelector('.console pre').textContent,
            rows: [...card.querySelectorAll('tbody tr')].map((row) => [...row.cells].slice(0, 3).map((c) => c.textContent)),
            startedAt: Number(card.dataset.startedAt),
            endedAt: Number(card.dataset.endedAt),
        };
    }, index);
}

// The sentence the page must start its verdict with, from the native run's
// own summary: its warnings count and whether it made a folder.
function wordsOf(native, card, files) {
    const lines = `${native.stdout}${native.stderr}`.split('\n');
    const counted = lines.map((line) => /^warnings: (\d+)$/.exec(line)).find(Boolean);
    const warnings = counted ? Number(counted[1]) : 0;
    const where = `${files} files in ${native.folder}/`;
    if (!native.folder) {
        const first = lines.find((line) => line !== '').replace(/^msxrip: /, '');
        return `Not a disk image: ${first}`;
    }
    if (warnings > 0) {
        return `Done with ${warnings} warning${warnings === 1 ? '' : 's'}${card.marked > 0 ? ', marked below' : ''}: ${where}.`;
    }
    if (native.status === 0) return `Done: ${where}.`;
    return null;
}

// One page for a suite's tests, which must log no error: its fields are
// filled in before the first test.
function freshPage() {
    const session = {};
    before(async () => {
        Object.assign(session, await openPage(chromium.browser, site, downloads));
    });
    after(async () => {
        assert.deepEqual(session.errors, [], 'the page logged errors');
        await session.page.close();
    });
    return session;
}

function formatSize(n) {
    return new Intl.NumberFormat('en').format(n);
}

describe('the page', () => {
    const session = freshPage();

    // Each good image, one after another into the same page.
    const good = [
        { image: 'sample.d88', status: 0, state: 'done', label: 'done', zipName: 'sample-msxrip.zip' },
        { image: 'builder.d88', status: 1, state: 'warnings', label: 'done, 1 warning', zipName: 'builder-msxrip.zip' },
        { image: 'raw.dsk', status: 0, state: 'done', label: 'done', zipName: 'raw-msxrip.zip' },
        { image: '-foo.d88', status: 0, state: 'done', label: 'done', zipName: '-foo-msxrip.zip' },
    ];
    good.forEach(({ image, status, state, label, zipName }, index) => {
        test(`${image}: the zip equals the native results folder`, async () => {
            const native = nativeRun(image);
            assert.equal(native.status, status, `native msxrip: ${native.stdout}${native.stderr}`);
            await give(session.page, [join(images, image)]);
            await settled(session.page, index + 1);
            const card = await cardOf(session.page, index);
            assert.equal(card.state, state, card.verdict);
            assert.equal(card.label, label);

            const zip = await takeZip(session, index);
            assert.equal(zip.name, zipName);
            assert.equal(zip.name, `${native.folder}.zip`);
            assertSameTree(zip.bytes, native.dir, native.folder);

            // A progress line and a report heading for every program run,
            // as the manifest lists the runs.
            const manifest = JSON.parse(readFileSync(join(native.dir, native.folder, 'manifest.json'), 'utf8'));
            assert.equal(card.steps.length, manifest.runs.length);
            assert.equal(card.headings.length, manifest.runs.length);
            manifest.runs.forEach((run, k) => {
                assert.ok(card.steps[k].startsWith(`${run.program} `), `step ${k}: ${card.steps[k]}`);
                assert.ok(card.headings[k].startsWith(`${run.program} `), `heading ${k}: ${card.headings[k]}`);
                // Its status and the warnings msxrip counted in its report,
                // in words.
                const count = run.warnings.length;
                const note = run.status !== 0 ? `failed, status ${run.status}`
                    : count > 0 ? `done, ${count} warning${count === 1 ? '' : 's'}` : 'done';
                assert.ok(card.headings[k].endsWith(` ${note}`), `heading ${k}: ${card.headings[k]}, not ${note}`);
            });
            // Every warning the manifest counts is marked on the page, and
            // no other line of a report.
            const warned = manifest.runs.flatMap((run) => run.warnings);
            assert.equal(status === 0, warned.length === 0);
            assert.deepEqual([...card.warnings].sort(), [...warned].sort());

            // What happened, in words, the status as a detail.
            const files = [...treeOf(join(native.dir, native.folder), native.folder).keys()].filter((p) => !p.endsWith('/')).length;
            assert.equal(card.headline, wordsOf(native, card, files));
            assert.equal(card.detail, `msxrip's exit status: ${native.status}`);
            assert.ok(!card.namesShown, card.names.join('\n'));

            // The table: every file of the folder with its size and maker.
            const tree = treeOf(join(native.dir, native.folder), native.folder);
            const rows = [...tree].filter(([path]) => !path.endsWith('/'));
            assert.equal(card.rows.length, rows.length);
            const makers = new Map(manifest.outputs.map((o) => [o.path, o.program]));
            for (const [path, size, program] of card.rows) {
                const bytes = tree.get(`${native.folder}/${path}`);
                assert.ok(bytes, `the table lists ${path}, which the native run did not make`);
                assert.equal(size, formatSize(bytes.length), path);
                assert.equal(program, makers.get(path) || 'msxrip', path);
            }
        });
    });

    test('the hex and text view of each file', async () => {
        const { page } = session;
        const card = (await page.$$('article.run'))[0];
        const rows = await card.$$('tbody tr');
        const native = nativeRun('sample.d88');
        let high = 0;
        for (const row of rows) {
            const path = await row.$eval('td.path button', (b) => b.textContent);
            await (await row.$('td.path button')).click();
            const shownHex = await card.$eval('.hex', (pre) => pre.textContent);
            const bytes = readFileSync(join(native.dir, native.folder, path));
            const first = [...bytes.subarray(0, 16)];
            // Bytes of 0x80 and above show as two hex digits, as the others.
            if (first.some((b) => b >= 0x80)) high++;
            const hex = first.map((b, i) => b.toString(16).padStart(2, '0') + (i === 7 ? '  ' : ' ')).join('');
            const text = first.map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
            if (bytes.length === 0) {
                assert.equal(shownHex, '(empty file)', path);
            } else {
                assert.equal(shownHex.split('\n')[0], `00000000  ${hex.padEnd(49)} |${text}|`, path);
                assert.equal(shownHex.split('\n').filter(Boolean).length, Math.min(Math.ceil(bytes.length / 16), 1024), path);
            }
            assert.equal(await card.$eval('tr.selected td.path button', (b) => b.textContent), path);
        }
        assert.ok(high > 0, 'no file of the sample starts with a byte of 0x80 or above');
    });

    test('try the sample: the sample disk made in the page, its zip equal to the native run of sample.d88', async () => {
        const index = await session.page.$$eval('article.run', (cards) => cards.length);
        await session.page.click('#try-sample');
        await settled(session.page, index + 1);
        const card = await cardOf(session.page, index);
        assert.equal(card.state, 'done', card.verdict);
        // The disk itself, byte for byte the build's sample.
        const disk = await takeDownload(session, index, 'a.image:not([hidden])');
        assert.equal(disk.name, 'sample.d88');
        assert.ok(disk.bytes.equals(readFileSync(sample)), 'the page made another sample than share/msxrip/sample.d88');
        const native = nativeRun('sample.d88');
        const zip = await takeZip(session, index);
        assert.equal(zip.name, 'sample-msxrip.zip');
        assertSameTree(zip.bytes, native.dir, native.folder);
    });
});

describe('names the disk has and a host may not take', () => {
    const session = freshPage();

    test('names.d88: every file in the zip, inside its folder, each changed name said', async () => {
        const native = nativeRun('names.d88');
        assert.equal(native.status, 0, `${native.stdout}${native.stderr}`);
        const nativeFiles = filesByBytes(join(native.dir, native.folder));
        // Natively every entry comes out under its own bytes.
        assert.equal(nativeFiles.filter((f) => f.path.subarray(0, 10).toString() === 'extracted/').length, 9);

        await give(session.page, [join(images, 'names.d88')]);
        await settled(session.page, 1);
        const card = await cardOf(session.page, 0);
        const zip = await takeZip(session, 0);
        assert.equal(zip.name, `${native.folder}.zip`);
        const zipped = unzipSync(new Uint8Array(zip.bytes));

        // Inside its folder: "/" alone between names, no drive, no "..",
        // nothing Windows refuses or reads as another name.
        const devices = /^(CON|PRN|AUX|NUL|CONIN\$|CONOUT\$|COM[0-9\u00B9\u00B2\u00B3]|LPT[0-9\u00B9\u00B2\u00B3])(\.|$)/i;
        const seen = new Set();
        for (const entry of Object.keys(zipped)) {
            const parts = entry.replace(/\/$/, '').split('/');
            assert.equal(parts[0], native.folder, entry);
            for (const part of parts) {
                assert.ok(part !== '' && part !== '.' && part !== '..', entry);
                assert.ok(!/[\\:*?"<>|\u0000-\u001f]/.test(part), `${entry}: a character Windows refuses`);
                assert.ok(!/[. ]$/.test(part), `${entry}: a name Windows cuts short`);
                assert.ok(!devices.test(part.replace(/ +\./, '.')), `${entry}: a device of Windows`);
            }
            const key = entry.toUpperCase();
            assert.ok(!seen.has(key), `${entry}: another entry's name on Windows`);
            seen.add(key);
        }

        // Nothing lost: every native file's bytes in the zip, as many
        // times; a file whose name the zip keeps has the same bytes there.
        const files = Object.entries(zipped).filter(([entry]) => !entry.endsWith('/'));
        assert.equal(files.length, nativeFiles.length, `the zip holds ${files.map(([e]) => e).join(', ')}`);
        const left = files.map(([, bytes]) => Buffer.from(bytes).toString('hex'));
        for (const file of nativeFiles) {
            if (['manifest.json', 'SHA256SUMS'].includes(file.path.toString())) continue;
            const at = left.indexOf(file.bytes.toString('hex'));
            assert.ok(at >= 0, `${shown(file.path)}: its bytes are not in the zip`);
            left.splice(at, 1);
        }
        // Each name the zip does not keep is said, with the zip's name; an
        // ASCII name that Windows takes is kept. Bytes of 0x80 and above
        // are the MSX character set's, whatever else they read as: the
        // UTF-8 bytes of "\u00c9T\u00c9.DAT" name another file there, and
        // the page says which.
        const kept = new Set(files.map(([entry]) => entry));
        assert.ok(!kept.has(`${native.folder}/extracted/\u00c9T\u00c9.DAT`), 'a disk name read as UTF-8');
        for (const name of ['SONG.A']) {
            assert.ok(kept.has(`${native.folder}/extracted/${name}`), `${name} is not in the zip under its own name`);
        }
        for (const file of nativeFiles) {
            const path = file.path.toString('utf8');
            // SHA256SUMS names each file as the host does, for sha256sum -c
            // to open: the page's names, not the native ones.
            if (path === 'SHA256SUMS') continue;
            if (Buffer.from(path, 'utf8').equals(file.path) && kept.has(`${native.folder}/${path}`)) {
                assert.ok(Buffer.from(zipped[`${native.folder}/${path}`]).equals(file.bytes), path);
                continue;
            }
            if (['manifest.json', 'SHA256SUMS'].includes(path)) continue;
            const from = `${shown(file.path)} is `;
            const said = card.names.find((line) => line.startsWith(from));
            assert.ok(said, `the page does not say where ${shown(file.path)} went: ${card.names.join(' | ')}`);
            const to = said.slice(from.length, said.indexOf(' in the zip: ', from.length));
            assert.ok(kept.has(`${native.folder}/${to}`), `${said}: no such entry`);
        }
        assert.ok(!card.names.some((line) => /outside the results folder|not in the results folder/.test(line)), card.names.join('\n'));
        assert.ok(card.verdict !== '');
    });
});

describe('the sector map', () => {
    const session = freshPage();

    // Each disk's map as drawn: the colour (r, g, b, a) of the middle pixel
    // of each sector's cell, the cells laid out by the canvas's pitch and
    // rows (a column for each cylinder), and each listed file's line.
    const mapsOf = (page, index) => page.evaluate((i) => {
        const card = document.querySelectorAll('article.run')[i];
        return [...card.querySelectorAll('figure.disk')].map((figure) => {
            const canvas = figure.querySelector('canvas.map');
            const pitch = Number(canvas.dataset.pitch);
            const middle = Math.floor(Number(canvas.dataset.cell) / 2);
            const rows = Number(canvas.dataset.rows);
            const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
            const at = (x, y) => {
                const o = (y * canvas.width + x) * 4;
                return `rgba(${[...pixels.data.subarray(o, o + 4)].join(', ')})`;
            };
            const cells = [];
            for (let k = 0; k < (canvas.width / pitch) * rows; k++) {
                cells.push(at(Math.floor(k / rows) * pitch + middle, (k % rows) * pitch + middle));
            }
            return {
                caption: figure.querySelector('figcaption').textContent,
                cells,
                entries: [...figure.querySelectorAll('.entries li')].map((li) => ({
                    text: li.textContent,
                    swatch: getComputedStyle(li.querySelector('.swatch')).backgroundColor.replace(/^rgb\((.*)\)$/, 'rgba($1, 255)'),
                })),
            };
        });
    }, index);

    // Sectors on the disk that no file lists are drawn in the page's line
    // colour (light scheme), missing ones red, shared ones yellow.
    const FREE = 'rgba(208, 215, 222, 255)';
    const MISSING = 'rgba(208, 0, 0, 255)';
    const SHARED = 'rgba(232, 232, 0, 255)';
    // What each disk's sectors must show, from map.d88's layout (see
    // make_test_images.cpp): a file's own colour by its place in the
    // directory (the one beside its name), or missing or shared; every other
    // sector of the 1,440 is on the disk and no file's.
    const layout = [
        { 20: 0, 21: 0, 22: SHARED, 23: SHARED, 24: 1, 25: 1, 30: 2, 31: MISSING, 32: 2, 33: 2, 40: MISSING, 41: 3 },
        { 20: 0, 21: 0 },
    ];
    const expected = (map, disk, k) => {
        const want = layout[disk][k];
        return want === undefined ? FREE : typeof want === 'number' ? map.entries[want].swatch : want;
    };

    test('map.d88: each disk drawn as the directory lists it, missing and shared sectors marked', async () => {
        await give(session.page, [join(images, 'map.d88')]);
        await settled(session.page, 1);
        const maps = await mapsOf(session.page, 0);
        assert.equal(maps.length, 2);
        assert.deepEqual(maps.map((m) => m.caption), [
            'Disk 1: 4 listed files, 1,440 sectors, 2 sectors missing, 2 sectors listed twice or more.',
            'Disk 2: 1 listed file, 1,440 sectors.',
        ]);
        assert.deepEqual(maps[0].entries.map((e) => e.text), [
            'FIRST.BIN sectors 20 to 23, 2 sectors shared',
            'SECOND.BIN sectors 22 to 25, 2 sectors shared',
            'HOLED.BIN sectors 30 to 33, 1 sector missing',
            'GONE.BIN sectors 40 to 41, 1 sector missing, not written: its first sector is not on the disk',
        ]);
        assert.deepEqual(maps[1].entries.map((e) => e.text), ['OTHER.BIN sectors 20 to 21']);
        assert.equal(new Set(maps[0].entries.map((e) => e.swatch)).size, 4, 'four files, four colours');
        for (const swatch of maps[0].entries.map((e) => e.swatch)) {
            assert.ok(![FREE, MISSING, SHARED].includes(swatch), swatch);
        }
        maps.forEach((map, disk) => {
            assert.equal(map.cells.length, 1440);
            map.cells.forEach((colour, k) => assert.equal(colour, expected(map, disk, k), `disk ${disk + 1}, sector ${k}`));
        });
    });

    // A file chosen in the table lights exactly its sectors, on its disk
    // only: they keep their colour, every other sector dims; a file chosen
    // under the map too, one the table does not hold (d88extract did not
    // write it) included.
    const picks = [
        { how: 'table', name: 'extracted/FIRST.BIN', disk: 0, sectors: [20, 21, 22, 23] },
        { how: 'table', name: 'extracted/SECOND.BIN', disk: 0, sectors: [22, 23, 24, 25] },
        { how: 'table', name: 'extracted/HOLED.BIN', disk: 0, sectors: [30, 31, 32, 33] },
        { how: 'table', name: 'extracted/OTHER.BIN', disk: 1, sectors: [20, 21] },
        { how: 'map', name: 'GONE.BIN', disk: 0, sectors: [40, 41] },
    ];
    for (const { how, name, disk, sectors } of picks) {
        test(`choosing ${name} in the ${how} lights its sectors and only those`, async () => {
            const buttons = await session.page.$$(how === 'table' ? 'article.run td.path button' : 'article.run .entries button');
            let chosen = null;
            for (const button of buttons) {
                if ((await button.evaluate((b) => b.textContent)) === name) chosen = button;
            }
            assert.ok(chosen, `no button for ${name}`);
            await chosen.click();
            const maps = await mapsOf(session.page, 0);
            maps.forEach((map, d) => {
                const lit = [];
                map.cells.forEach((colour, k) => {
                    if (colour.endsWith(', 255)')) lit.push(k);
                    // Lit or dimmed, a sector keeps its colour (a dimmed one
                    // within what the canvas's stored transparency rounds
                    // off).
                    const [r, g, b] = colour.match(/\d+/g).map(Number);
                    const [wr, wg, wb] = expected(map, d, k).match(/\d+/g).map(Number);
                    assert.ok(Math.max(Math.abs(r - wr), Math.abs(g - wg), Math.abs(b - wb)) <= 6,
                        `disk ${d + 1}, sector ${k}: ${colour}, not ${expected(map, d, k)}`);
                });
                assert.deepEqual(lit, d === disk ? sectors : [], `disk ${d + 1}`);
            });
        });
    }

    test('the sample: every listed file in a colour of its own, nothing missing or shared', async () => {
        await give(session.page, [join(images, 'sample.d88')]);
        await settled(session.page, 2);
        const maps = await mapsOf(session.page, 1);
        assert.ok(maps.length > 0);
        for (const map of maps) {
            assert.ok(!map.cells.includes(MISSING) && !map.cells.includes(SHARED), map.caption);
            for (const entry of map.entries) assert.ok(map.cells.includes(entry.swatch), `${map.caption} ${entry.text}`);
            assert.ok(!/missing|twice/.test(map.caption), map.caption);
        }
    });
});

describe('bad input', () => {
    const session = freshPage();

    // Each told in words from msxrip's own (its messages, its warnings),
    // the status as a detail, every warning marked; the page goes on to the
    // next image, which is the sample each time.
    const rows = ['archive.zip', 'notes.txt', 'half.dsk', 'empty.d88', 'cut.d88'];
    rows.forEach((image, index) => {
        test(`${image}: msxrip's words and status, then the next image`, async () => {
            const native = nativeRun(image);
            assert.notEqual(native.status, 0);
            const lines = `${native.stdout}${native.stderr}`.split('\n');
            const own = lines.filter((line) => line.startsWith('msxrip: '));
            const warnings = lines.filter((line) => line.startsWith('warning: '));
            assert.ok(own.length > 0, `native msxrip said nothing of its own: ${native.stdout}${native.stderr}`);

            await give(session.page, [join(images, image), join(images, 'sample.d88')]);
            await settled(session.page, 2 * index + 2);
            const card = await cardOf(session.page, 2 * index);
            assert.equal(card.detail, `msxrip's exit status: ${native.status}`);
            if (!native.folder) {
                // Refused before anything ran: all of msxrip's words.
                assert.equal(card.state, 'refused');
                assert.equal(card.label, 'not a disk image');
                assert.equal(card.headline, wordsOf(native, card, 0));
                for (const line of own) {
                    assert.ok(card.verdict.includes(line.slice('msxrip: '.length)), `the verdict lacks "${line}": ${card.verdict}`);
                }
            } else {
                const files = filesByBytes(join(native.dir, native.folder)).length;
                const words = wordsOf(native, card, files);
                if (words) assert.equal(card.headline, words);
                else assert.ok(!/^Done: /.test(card.headline), card.headline);
                // msxrip's own warnings, in the words.
                for (const line of own.filter((l) => l.startsWith('msxrip: warning: '))) {
                    assert.ok(card.verdict.includes(line.slice('msxrip: '.length)), `the verdict lacks "${line}": ${card.verdict}`);
                }
            }
            // "marked below" only where lines are marked.
            assert.equal(card.headline.includes('marked below'), card.marked > 0, card.headline);
            assert.ok(!card.label.startsWith('status'), card.label);
            for (const line of lines.filter(Boolean)) assert.ok(card.console.includes(line), `the output lacks ${line}`);
            assert.deepEqual([...card.warnings].sort(), [...warnings].sort());
            const zips = await session.page.$$eval('article.run', (cards, i) =>
                cards[i].querySelectorAll('a[download$="-msxrip.zip"]:not([hidden])').length, 2 * index);
            if (native.folder) {
                assertSameTree((await takeZip(session, 2 * index)).bytes, native.dir, native.folder);
            } else {
                assert.equal(zips, 0);
            }
            const next = await cardOf(session.page, 2 * index + 1);
            assert.equal(next.state, 'done');
        });
    });

    test('a file over 64 MB is refused unread, and the next image runs', async () => {
        const before = await session.page.$$eval('article.run', (cards) => cards.length);
        await give(session.page, [join(images, 'huge.d88'), join(images, 'sample.d88')]);
        await settled(session.page, before + 2);
        const huge = await cardOf(session.page, before);
        assert.equal(huge.state, 'refused');
        assert.match(huge.verdict, /^huge\.d88 is 67,108,865 bytes: this page takes files of up to 64 MB \(67,108,864 bytes\)\.$/);
        assert.deepEqual(huge.steps, []);
        assert.equal((await cardOf(session.page, before + 1)).state, 'done');
    });
});

describe('several images at once', () => {
    test('they run side by side, each card filled in as its run ends, each zip equal to its native folder', async () => {
        const session = await openPage(chromium.browser, site, downloads);
        try {
            const names = ['sample.d88', 'builder.d88', 'raw.dsk', '-foo.d88', 'notes.txt', 'archive.zip'];
            await give(session.page, names.map((name) => join(images, name)));
            await settled(session.page, names.length);
            const cards = [];
            for (const [index, name] of names.entries()) {
                const native = nativeRun(name);
                const card = await cardOf(session.page, index);
                cards.push(card);
                if (!native.folder) {
                    assert.equal(card.state, 'refused', name);
                    continue;
                }
                const zip = await takeZip(session, index);
                assert.equal(zip.name, `${basename(name).replace(/\.[^.]*$/, '')}-msxrip.zip`);
                assertSameTree(zip.bytes, native.dir, native.folder);
            }
            // With more than one processor, a later image starts before an
            // earlier one has ended.
            const processors = await session.page.evaluate(() => navigator.hardwareConcurrency);
            if (processors > 1) {
                const overlapped = cards.some((card, i) => i > 0 && card.startedAt < cards[0].endedAt);
                assert.ok(overlapped, JSON.stringify(cards.map((c) => [c.startedAt, c.endedAt])));
            }
            assert.deepEqual(session.errors, []);
        } finally {
            await session.page.close();
        }
    });
});

describe('workers warmed while the page waits', () => {
    test('the warm-up runs leave no card or text; images given after them come out as the native runs', async () => {
        const session = await openPage(chromium.browser, site, downloads);
        try {
            const { page } = session;
            // The page starts a few workers and warms each with runs of the
            // sample nobody sees; it says how many and counts the warm-ups
            // ended.
            await page.waitForFunction(() => Number(document.body.dataset.warmWorkers || 0) >= Number(document.body.dataset.warmAhead),
                { timeout: 120000, polling: 50 });
            const shown = await page.evaluate(() => ({
                cards: document.querySelectorAll('#runs > *').length,
                status: document.getElementById('status').textContent,
            }));
            assert.deepEqual(shown, { cards: 0, status: '' });
            const names = ['builder.d88', 'sample.d88'];
            await give(page, names.map((name) => join(images, name)));
            await settled(page, names.length);
            for (const [index, name] of names.entries()) {
                const native = nativeRun(name);
                const zip = await takeZip(session, index);
                assert.equal(zip.name, `${basename(name).replace(/\.[^.]*$/, '')}-msxrip.zip`);
                assertSameTree(zip.bytes, native.dir, native.folder);
            }
            assert.deepEqual(session.errors, []);
        } finally {
            await session.page.close();
        }
    });
});

// games/ as a user keeps one: images in subfolders, upper-case
// extensions, two images of one name, other files, and a results folder of
// an earlier run (an image inside it as well), which must all be passed
// over; a D88 header with no disk behind it, which the page takes by its
// bytes and leaves to msxrip to judge.
const games = join(scratch, 'games');
function makeGames() {
    const blank = Buffer.alloc(688);
    blank.writeInt32LE(688, 0x1C);
    const layout = [
        ['blank.d88', blank],
        ['cut.d88', join(images, 'cut.d88')],
        ['sample.d88', join(images, 'sample.d88')],
        ['notes.txt', join(images, 'notes.txt')],
        ['archive.zip', join(images, 'archive.zip')],
        ['half.dsk', join(images, 'half.dsk')],
        ['empty.d88', join(images, 'empty.d88')],
        ['SUB/BUILDER.D88', join(images, 'builder.d88')],
        ['SUB/RAW.DSK', join(images, 'raw.dsk')],
        ['disks/sample.d88', join(images, 'sample.d88')],
        ['old-msxrip/manifest.json', Buffer.from('{}\n')],
        ['old-msxrip/inner/sample.d88', join(images, 'sample.d88')],
    ];
    if (existsSync(games)) return;
    for (const [path, from] of layout) {
        mkdirSync(join(games, path, '..'), { recursive: true });
        if (Buffer.isBuffer(from)) writeFileSync(join(games, path), from);
        else copyFileSync(from, join(games, path));
    }
}

// The images the page must find in games/, in msxrip's order of a folder's
// walk (names in byte order, each folder's files before its subfolders'),
// and each one's zip name: its path inside the folder.
const gamesFound = [
    { path: 'blank.d88', zip: 'blank-msxrip.zip' },
    { path: 'cut.d88', zip: 'cut-msxrip.zip' },
    { path: 'sample.d88', zip: 'sample-msxrip.zip' },
    { path: 'SUB/BUILDER.D88', zip: 'SUB_BUILDER-msxrip.zip' },
    { path: 'SUB/RAW.DSK', zip: 'SUB_RAW-msxrip.zip' },
    { path: 'disks/sample.d88', zip: 'disks_sample-msxrip.zip' },
];

// The native msxrip on a copy of games/PATH alone, as `msxrip -- NAME`.
function nativeOfGames(path) {
    const dir = mkdtempSync(join(scratch, 'native-'));
    const name = basename(path);
    copyFileSync(join(games, path), join(dir, name));
    const run = spawnSync(msxrip, ['--', name], { cwd: dir, encoding: 'utf8' });
    const made = readdirSync(dir).find((entry) => statSync(join(dir, entry)).isDirectory()) || null;
    return { status: run.status, stdout: run.stdout, stderr: run.stderr, dir, folder: made };
}

// The page's last folder summary card.
function lastSummary(page) {
    return page.evaluate(() => {
        const card = [...document.querySelectorAll('article.collection')].pop();
        return card && {
            below: Boolean(card.previousElementSibling?.matches('article.run')),
            title: card.querySelector('.name').textContent,
            label: card.querySelector('.state').textContent,
            counts: { ...card.dataset },
            lines: [...card.querySelectorAll('.tally li')].map((li) => li.textContent),
            headline: card.querySelector('.headline').textContent,
        };
    });
}

function summaryEnded(page, count) {
    return page.waitForFunction((n) => {
        const cards = document.querySelectorAll('article.collection');
        return cards.length === n && cards[n - 1].dataset.state !== 'running';
    }, { timeout: 120000, polling: 50 }, count);
}

// games/'s cards from card `first` on, each zip the native run on its
// image, then the summary below them with every count from those runs.
async function checkGames(session, first) {
    const { page } = session;
    await settled(page, first + gamesFound.length);
    const titles = await page.$$eval('article.run .name', (names) => names.map((n) => n.textContent));
    assert.deepEqual(titles.slice(first), gamesFound.map(({ path }) => `games/${path}`));

    const tally = { done: 0, warned: 0, refused: [] };
    for (const [at, { path, zip: zipName }] of gamesFound.entries()) {
        const index = first + at;
        const native = nativeOfGames(path);
        const card = await cardOf(page, index);
        assert.equal(card.detail, `msxrip's exit status: ${native.status}`, path);
        if (native.status === 2) tally.refused.push(`games/${path}`);
        else tally.done++;
        if (native.status === 1) tally.warned++;
        if (!native.folder) {
            assert.equal(card.state, 'refused', path);
            continue;
        }
        const zip = await takeZip(session, index);
        assert.equal(zip.name, zipName);
        assertSameTree(zip.bytes, native.dir, native.folder);
    }
    assert.ok(tally.warned > 0, 'no image of the folder warned');
    const summary = await lastSummary(page);
    assert.ok(summary.below, 'the summary is not below the folder\'s cards');
    assert.equal(summary.title, 'games/');
    assert.equal(summary.label, 'done');
    // Four files and one results folder passed over.
    assert.deepEqual(summary.lines, [
        `images done: ${tally.done}`,
        `warned: ${tally.warned}`,
        `refused: ${tally.refused.length}${tally.refused.length ? ` (${tally.refused.join(', ')})` : ''}`,
        'passed over: 4 other files, 1 results folder',
    ]);
    assert.deepEqual([summary.counts.images, summary.counts.others, summary.counts.results, summary.counts.failed],
        ['6', '4', '1', '0']);
    assert.equal(summary.counts.state, tally.refused.length ? 'refused' : 'warnings');
    assert.ok(summary.headline.startsWith(`6 disk images in games/: ${tally.done} done, ${tally.warned} of them with warnings`),
        summary.headline);
}

// Drops the files or folders at `paths` on the page, as the system's file
// manager does.
async function dropOn(session, paths) {
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
        await session.cdp.send('Input.dispatchDragEvent', { type, x: 40, y: 40, data });
    }
}

describe('a folder chosen', () => {
    const session = freshPage();
    before(makeGames);

    test('games/ through "Choose a folder": a card for each image, its zip the native run on it, then the summary', async () => {
        await (await session.page.$('input#folder[webkitdirectory]')).uploadFile(games);
        await checkGames(session, 0);
    });

    test('a results folder chosen: no card, its summary says it was passed over', async () => {
        const { page } = session;
        const cards = await page.$$eval('article.run', (all) => all.length);
        await (await page.$('input#folder')).uploadFile(join(games, 'old-msxrip'));
        await summaryEnded(page, 2);
        assert.equal(await page.$$eval('article.run', (all) => all.length), cards);
        const summary = await lastSummary(page);
        assert.deepEqual([summary.headline, ...summary.lines], ['No disk image in old-msxrip/.', 'images done: 0',
            'warned: 0', 'refused: 0', 'passed over: 1 results folder']);
    });

    test('a folder dropped on the page opened from disk: walked as chosen, or, where the browser does not let it be read, said so', async () => {
        const { page } = session;
        const cards = await page.$$eval('article.run', (all) => all.length);
        await dropOn(session, [games]);
        await summaryEnded(page, 3);
        const summary = await lastSummary(page);
        if (summary.headline.startsWith('games/ could not be read (')) {
            assert.ok(summary.headline.endsWith('This browser may not let a page opened from disk read a dropped folder: ' +
                'choose it with "Choose a folder" instead.'), summary.headline);
            assert.equal(await page.$$eval('article.run', (all) => all.length), cards);
        } else {
            await checkGames(session, cards);
        }
    });
});

describe('a folder dropped on the page served over HTTP', () => {
    const session = {};
    let server;
    before(async () => {
        makeGames();
        server = createServer((request, response) => {
            const path = join(site, request.url === '/' ? 'index.html' : basename(request.url));
            // The browser's own ask for an icon, which the page has none of.
            if (request.url === '/favicon.ico') {
                response.statusCode = 204;
                response.end();
                return;
            }
            if (!existsSync(path)) {
                response.statusCode = 404;
                response.end();
                return;
            }
            response.setHeader('Content-Type', path.endsWith('.html') ? 'text/html' : path.endsWith('.css') ? 'text/css'
                : 'text/javascript');
            response.end(readFileSync(path));
        });
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
        const page = await chromium.browser.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        page.on('console', (message) => {
            if (message.type() === 'error') errors.push(message.text());
        });
        const cdp = await page.createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
        await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
        Object.assign(session, { page, cdp, errors });
    });
    after(async () => {
        assert.deepEqual(session.errors, [], 'the page logged errors');
        await session.page.close();
        server.closeAllConnections();
        await new Promise((resolve) => server.close(resolve));
    });

    test('games/ and an image beside it dropped together: the image runs as chosen, the folder as chosen', async () => {
        await dropOn(session, [join(images, 'sample.d88'), games]);
        await summaryEnded(session.page, 1);
        const native = nativeRun('sample.d88');
        const card = await cardOf(session.page, 0);
        assert.equal(card.state, 'done', card.verdict);
        const zip = await takeZip(session, 0);
        assert.equal(zip.name, 'sample-msxrip.zip');
        assertSameTree(zip.bytes, native.dir, native.folder);
        assert.equal(await session.page.$eval('article.run .name', (n) => n.textContent), 'sample.d88');
        await checkGames(session, 1);
    });
});
