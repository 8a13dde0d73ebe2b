// node bench/web.mjs [RUNS]: the sample's whole run in the browser page
// against the native msxrip, on the same machine.
//
// Native: `msxrip sample.d88` in a fresh folder, timed from start to exit.
// Page: headless Chromium opens the built page from disk once (its load is
// not counted); then each run gives it the sample through the file input
// and is timed by the page itself, from the file taken to everything shown
// (a fresh worker and module instance, msxrip's run, the zip, the reports
// and the table). Median of RUNS runs each (default 15). The goal: the page
// within 3x native.
//
// Needs the native build and the page: cmake --workflow --preset default,
// cmake --build --preset web (see bench/web.sh, which does both).
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { give, launch, openPage, settled } from '../web/test/browser.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] || 15);
const native = join(root, 'build/default/bin/msxrip');
const sample = join(root, 'build/default/share/msxrip/sample.d88');
const site = join(root, 'build/web/site');

const median = (values) => {
    const v = [...values].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

const work = mkdtempSync(join(tmpdir(), 'msxrip-web-bench-'));
try {
    const nativeMs = [];
    for (let i = 0; i < runs; i++) {
        const dir = mkdtempSync(join(work, 'native-'));
        copyFileSync(sample, join(dir, 'sample.d88'));
        const start = process.hrtime.bigint();
        const run = spawnSync(native, ['sample.d88'], { cwd: dir, stdio: 'ignore' });
        nativeMs.push(Number(process.hrtime.bigint() - start) / 1e6);
        if (run.status !== 0) throw new Error(`native msxrip ended with ${run.status}`);
    }

    const chromium = await launch();
    const pageMs = [];
    try {
        const { page, errors } = await openPage(chromium.browser, site, null);
        for (let i = 0; i < runs; i++) {
            await give(page, [sample]);
            await settled(page, i + 1);
            const card = await page.evaluate((k) => {
                const node = document.querySelectorAll('article.run')[k];
                return { state: node.dataset.state, ms: Number(node.dataset.elapsedMs) };
            }, i);
            if (card.state !== 'done') throw new Error(`the page's run ${i} ended ${card.state}`);
            pageMs.push(card.ms);
        }
        if (errors.length) throw new Error(`the page logged errors: ${errors.join('; ')}`);
    } finally {
        await chromium.close();
    }

    const n = median(nativeMs);
    const p = median(pageMs);
    const ratio = p / n;
    console.log(`| case | native msxrip | page | ratio | goal |`);
    console.log(`| --- | ---: | ---: | ---: | --- |`);
    console.log(`| sample, median of ${runs} | ${n.toFixed(1)} ms | ${p.toFixed(1)} ms | ${ratio.toFixed(2)}x | ` +
        `${ratio <= 3 ? 'met' : 'MISSED'} (3x) |`);
    console.log(`first page run: ${pageMs[0].toFixed(1)} ms`);
    process.exitCode = ratio <= 3 ? 0 : 1;
} finally {
    rmSync(work, { recursive: true, force: true });
}
