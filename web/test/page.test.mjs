// The page in headless Chromium, opened from disk, against the native
// msxrip: each image goes in through the file input, each zip comes out
// through the page's own download link, and every entry must equal the
// native run's results folder byte for byte.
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

// Clicks card `index`'s zip link and returns the downloaded file's name and
// bytes.
async function takeZip(session, index) {
    const { page, cdp } = session;
    const link = (await page.$$('article.run'))[index];
    const anchor = await link.$('a[download$="-msxrip.zip"]');
    assert.ok(anchor, `card ${index} offers no -msxrip.zip`);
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

// What the page shows for card `index`.
function cardOf(page, index) {
    return page.evaluate((i) => {
        const card = document.querySelectorAll('article.run')[i];
        const text = (selector) => [...card.querySelectorAll(selector)].map((node) => node.textContent);
        return {
            state: card.dataset.state,
            label: card.querySelector('.state').textContent,
            verdict: card.querySelector('.verdict').hidden ? '' : card.querySelector('.verdict').textContent,
            steps: text('.steps li'),
            headings: text('.report h4'),
            warnings: text('.report .line-warning'),
            console: card.querySelector('.console pre').textContent,
            rows: [...card.querySelectorAll('tbody tr')].map((row) => [...row.cells].slice(0, 3).map((c) => c.textContent)),
        };
    }, index);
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
        { image: 'sample.d88', status: 0, state: 'done', zipName: 'sample-msxrip.zip' },
        { image: 'builder.d88', status: 1, state: 'warnings', zipName: 'builder-msxrip.zip' },
        { image: 'raw.dsk', status: 0, state: 'done', zipName: 'raw-msxrip.zip' },
        { image: '-foo.d88', status: 0, state: 'done', zipName: '-foo-msxrip.zip' },
    ];
    good.forEach(({ image, status, state, zipName }, index) => {
        test(`${image}: the zip equals the native results folder`, async () => {
            const native = nativeRun(image);
            assert.equal(native.status, status, `native msxrip: ${native.stdout}${native.stderr}`);
            await give(session.page, [join(images, image)]);
            await settled(session.page, index + 1);
            const card = await cardOf(session.page, index);
            assert.equal(card.state, state, card.verdict);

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
                // Its status and the warnings msxrip counted in its report.
                const count = run.warnings.length;
                const note = run.status !== 0 ? `status ${run.status}`
                    : count > 0 ? `status 0, ${count} warning${count === 1 ? '' : 's'}` : 'status 0';
                assert.ok(card.headings[k].endsWith(` ${note}`), `heading ${k}: ${card.headings[k]}, not ${note}`);
            });
            // Every warning the manifest counts is marked on the page.
            const warned = manifest.runs.flatMap((run) => run.warnings);
            assert.equal(status === 0, warned.length === 0);
            for (const line of warned) assert.ok(card.warnings.includes(line), `not marked: ${line}`);

            // The table: every file of the folder with its size and maker.
            const tree = treeOf(join(native.dir, native.folder), native.folder);
            const files = [...tree].filter(([path]) => !path.endsWith('/'));
            assert.equal(card.rows.length, files.length);
            const makers = new Map(manifest.outputs.map((o) => [o.path, o.program]));
            for (const [path, size, program] of card.rows) {
                const bytes = tree.get(`${native.folder}/${path}`);
                assert.ok(bytes, `the table lists ${path}, which the native run did not make`);
                assert.equal(size, formatSize(bytes.length), path);
                assert.equal(program, makers.get(path) || 'msxrip', path);
            }
        });
    });

    test('the hex and text view of a selected file', async () => {
        const { page } = session;
        const card = (await page.$$('article.run'))[0];
        const rows = await card.$$('tbody tr');
        const path = await rows[1].$eval('td.path button', (b) => b.textContent);
        await (await rows[1].$('td.path button')).click();
        const shown = await card.$eval('.hex', (pre) => pre.textContent);
        const native = nativeRun('sample.d88');
        const bytes = readFileSync(join(native.dir, native.folder, path));
        const first = [...bytes.subarray(0, 16)];
        const hex = first.map((b, i) => b.toString(16).padStart(2, '0') + (i === 7 ? '  ' : ' ')).join('');
        const text = first.map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
        assert.equal(shown.split('\n')[0], `00000000  ${hex} |${text}|`);
        assert.equal(shown.split('\n').filter(Boolean).length, Math.min(Math.ceil(bytes.length / 16), 1024));
        assert.equal(await card.$eval('tr.selected td.path button', (b) => b.textContent), path);
    });
});

describe('bad input', () => {
    const session = freshPage();

    // Each told as msxrip tells it, in its words (its messages and its
    // summary) and status, every warning marked; the page goes on to the
    // next image, which is the sample each time.
    const rows = ['archive.zip', 'notes.txt', 'half.dsk', 'empty.d88', 'cut.d88'];
    rows.forEach((image, index) => {
        test(`${image}: msxrip's words and status, then the next image`, async () => {
            const native = nativeRun(image);
            assert.notEqual(native.status, 0);
            const lines = `${native.stdout}${native.stderr}`.split('\n');
            const summaryAt = lines.findIndex((line) => line.startsWith('== summary'));
            const words = lines.filter((line, at) => line.startsWith('msxrip: ') || (summaryAt >= 0 && at > summaryAt && line));
            const warnings = lines.filter((line) => line.startsWith('warning: '));
            assert.ok(words.length > 0, `native msxrip said nothing of its own: ${native.stdout}${native.stderr}`);

            await give(session.page, [join(images, image), join(images, 'sample.d88')]);
            await settled(session.page, 2 * index + 2);
            const card = await cardOf(session.page, 2 * index);
            assert.equal(card.label, `status ${native.status}`);
            for (const line of words) {
                assert.ok(card.verdict.includes(line), `the verdict lacks "${line}": ${card.verdict}`);
                assert.ok(card.console.includes(line));
            }
            assert.deepEqual(card.warnings.sort(), warnings.sort());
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

describe('two images in one go', () => {
    test('each gets its own zip, equal to its native folder', async () => {
        const session = await openPage(chromium.browser, site, downloads);
        try {
            const names = ['sample.d88', 'builder.d88'];
            await give(session.page, names.map((name) => join(images, name)));
            await settled(session.page, 2);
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
