// Headless Chromium for the page's tests (web/test) and its benchmark
// (bench/web.mjs): the browser the machine has (MSXRIP_CHROMIUM, or
// chromium on PATH), never one downloaded, with a fresh profile that is
// removed afterwards.
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

export function findChromium() {
    const given = process.env.MSXRIP_CHROMIUM;
    if (given) return given;
    for (const dir of (process.env.PATH || '').split(delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const candidate = join(dir, name);
            try {
                if (statSync(candidate).isFile()) return candidate;
            } catch {
                // not here
            }
        }
    }
    throw new Error('no chromium on PATH: install Debian\'s chromium or set MSXRIP_CHROMIUM');
}

export async function launch() {
    const profile = mkdtempSync(join(tmpdir(), 'msxrip-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
        `--user-data-dir=${profile}`];
    // Chromium's sandbox cannot start as root.
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
    return {
        browser,
        async close() {
            await browser.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

// The built page, opened from disk; downloads land in `downloads`.
export async function openPage(browser, site, downloads) {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
    });
    const cdp = await page.createCDPSession();
    if (downloads) {
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
    }
    await page.goto(pathToFileURL(join(site, 'index.html')).href, { waitUntil: 'load' });
    return { page, cdp, errors };
}

// Gives the files to the page's file input.
export async function give(page, paths) {
    const input = await page.$('input[type="file"]');
    await input.uploadFile(...paths);
}

// Waits until the page has `count` image cards and none is waiting or
// running any more; returns each card's state and label.
export async function settled(page, count, timeout = 120000) {
    await page.waitForFunction((n) => {
        const cards = document.querySelectorAll('article.run');
        return cards.length === n && [...cards].every((c) => !['waiting', 'running'].includes(c.dataset.state));
    }, { timeout, polling: 50 }, count);
}
