// node bench/web.mjs [RUNS]: the sample's whole run in the browser page
// against the native msxrip, on the same machine, and where the page's time
// goes.
//
// Native: `msxrip sample.d88` in a fresh folder, timed from start to exit.
// Page: headless Chromium opens the built page from disk once (its load,
// which compiles the module and starts and warms a few workers, is
// not counted: the runs start once the page says every
// worker is warm); then each run gives it the
// sample through the file input and is timed by the page itself, from the
// run's start to everything shown (a fresh module instance made while the
// file is read, the file hashed by the browser's SHA-256, msxrip's run, the
// folder gathered and zipped, the reports and the table). Median of RUNS runs each (default 15), alternated. The
// goal: the page within 1.5x native. Then up to 8 copies of the sample at
// once (no more than the processors), which must take less than as many
// runs one after another. Last, the first run of a page given the sample
// the moment it has loaded, while its workers are still warming.
//
// Needs the native build (cmake --workflow --preset test, in build/default)
// and the page (cmake --preset web && cmake --build --preset web, in
// build/web); `cmake --workflow --preset test-web` builds and tests the page.
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { give, launch, openPage, settled } from '../web/tools/chromium.mjs';

const GOAL = 1.5;
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] || 15);
const native = join(root, 'build/default/bin/msxrip');
const sample = join(root, 'build/default/share/msxrip/sample.d88');
const site = join(root, 'build/web/site');

const median = (values) => {
    const v = [...values].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

// Waits until the page has warmed the workers it starts ahead.
async function warm(page) {
    await page.waitForFunction(() => Number(document.body.dataset.warmWorkers || 0) >= Number(document.body.dataset.warmAhead),
        { timeout: 120000, polling: 50 });
}

const work = mkdtempSync(join(tmpdir(), 'msxrip-web-bench-'));
const chromium = await launch();
try {
    const { page, errors } = await openPage(chromium.browser, site, null);
    await warm(page);
    const nativeMs = [];
    const pageMs = [];
    const parts = {};
    for (let i = 0; i < runs; i++) {
        const dir = mkdtempSync(join(work, 'native-'));
        copyFileSync(sample, join(dir, 'sample.d88'));
        const start = process.hrtime.bigint();
        const run = spawnSync(native, ['sample.d88'], { cwd: dir, stdio: 'ignore' });
        nativeMs.push(Number(process.hrtime.bigint() - start) / 1e6);
        if (run.status !== 0) throw new Error(`native msxrip ended with ${run.status}`);

        await give(page, [sample]);
        await settled(page, i + 1);
        const card = await page.evaluate((k) => {
            const node = document.querySelectorAll('article.run')[k];
            return { state: node.dataset.state, ms: Number(node.dataset.elapsedMs), timings: JSON.parse(node.dataset.timings || '{}') };
        }, i);
        if (card.state !== 'done') throw new Error(`the page's run ${i} ended ${card.state}`);
        pageMs.push(card.ms);
        let counted = 0;
        for (const [part, ms] of Object.entries(card.timings)) {
            (parts[part] = parts[part] || []).push(ms);
            // The file is read and hashed while the instance is made:
            // "start" holds all three; the map is drawn while msxrip's run
            // goes on.
            if (part !== 'read' && part !== 'hash' && part !== 'map') counted += ms;
        }
        (parts.shown = parts.shown || []).push(card.ms - counted);
    }
    // Several images dropped at once run side by side: BATCH copies of the
    // sample in one go, from the first run's start to the last one's end,
    // against BATCH times one run alone.
    const batchDir = mkdtempSync(join(work, 'batch-'));
    const batch = Math.min(8, Math.max(2, await page.evaluate(() => navigator.hardwareConcurrency)));
    const copies = [];
    for (let k = 0; k < batch; k++) {
        copies.push(join(batchDir, `sample${k}.d88`));
        copyFileSync(sample, copies[k]);
    }
    await give(page, copies);
    await settled(page, runs + batch);
    const span = await page.evaluate((from, n) => {
        const cards = [...document.querySelectorAll('article.run')].slice(from, from + n);
        if (cards.some((c) => c.dataset.state !== 'done')) return null;
        return Math.max(...cards.map((c) => Number(c.dataset.endedAt))) - Math.min(...cards.map((c) => Number(c.dataset.startedAt)));
    }, runs, batch);
    if (span === null) throw new Error('a run of the batch did not end done');
    if (errors.length) throw new Error(`the page logged errors: ${errors.join('; ')}`);
    const fresh = await openPage(chromium.browser, site, null);
    await give(fresh.page, [sample]);
    await settled(fresh.page, 1);
    const atLoad = await fresh.page.evaluate(() => Number(document.querySelector('article.run').dataset.elapsedMs));
    if (fresh.errors.length) throw new Error(`the page logged errors: ${fresh.errors.join('; ')}`);

    const n = median(nativeMs);
    const p = median(pageMs);
    const ratio = p / n;
    const sideBySide = span < batch * p;
    if (process.env.MSXRIP_BENCH_ROWS) {
        // Rows of bench/run.sh's table, in its columns.
        console.log(`| the page (Chromium) | the sample, median of ${runs} | ${(p / 1000).toFixed(4)} s | ` +
            `${(n / 1000).toFixed(4)} s (native msxrip) | ${ratio.toFixed(3)} | ≤ ${GOAL}× |  | ` +
            `${ratio <= GOAL ? 'met' : 'MISSED'} |`);
        console.log(`| the page (Chromium) | ${batch} samples at once | ${(span / 1000).toFixed(3)} s | ` +
            `${(batch * p / 1000).toFixed(3)} s (${batch} runs alone) | ${(span / (batch * p)).toFixed(2)} | < 1 (side by side) |  | ` +
            `${sideBySide ? 'met' : 'MISSED'} |`);
    } else {
        console.log(`| case | native msxrip | page | ratio | goal |`);
        console.log(`| --- | ---: | ---: | ---: | --- |`);
        console.log(`| sample, median of ${runs} | ${n.toFixed(1)} ms | ${p.toFixed(1)} ms | ${ratio.toFixed(2)}x | ` +
            `${ratio <= GOAL ? 'met' : 'MISSED'} (${GOAL}x) |`);
        // start: the instance made and the file read and hashed (read: the
        // reading alone; hash: the hashing alone, by the browser's SHA-256,
        // which msxrip takes for the manifest; a worker makes its next
        // instance while it waits, so this is mostly the read and the hash);
        // msxrip: its run; zip: the folder gathered and zipped;
        // message: the done message's way to the page, which holds the page's
        // own work before it (the card built from msxrip's result while the
        // worker zips); card: the files and the zip put into the card; map: the
        // sector maps drawn (during msxrip's run); shown: the rest.
        console.log(`page, median of each part: ${Object.entries(parts).map(([part, ms]) => `${part} ${median(ms).toFixed(1)} ms`).join(', ')}`);
        console.log(`| ${batch} samples at once | | ${span.toFixed(1)} ms | ${(span / (batch * p)).toFixed(2)}x of ${batch} runs alone | ` +
            `${sideBySide ? 'side by side' : 'MISSED (one after another)'} |`);
        console.log(`first page run: ${pageMs[0].toFixed(1)} ms once warm; ${atLoad.toFixed(1)} ms given as the page has loaded`);
    }
    process.exitCode = ratio <= GOAL && sideBySide ? 0 : 1;
} finally {
    await chromium.close();
    rmSync(work, { recursive: true, force: true });
}
