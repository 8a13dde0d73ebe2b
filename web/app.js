// The page: takes images from the file input, a drop or the sample button,
// runs each in a worker (several at once, up to one per processor, each
// image's card filling in as its run ends) and shows what msxrip made of
// it. See worker.js for the messages between the two.
'use strict';

(() => {
    // Larger files are refused before they are read: no disk image of these
    // games comes near it, and the page must stay within a browser's memory.
    const LIMIT = 64 * 1024 * 1024;
    // The hex view shows this much at a time.
    const VIEW_STEP = 16 * 1024;
    // The sector map: a file's colour (taken in turn by the files of a
    // disk), a missing sector's and a shared one's; each cell's pitch in CSS
    // pixels, and its rows: a column for each cylinder, side 0's nine
    // sectors above side 1's.
    const PALETTE_RGB = [0x4e79a7, 0xf28e2b, 0x59a14f, 0xb07aa1, 0x76b7b2, 0xedc948,
        0x9c755f, 0xff9da7, 0x86bcb6, 0x8cd17d, 0x499894, 0xd37295];
    const MISSING = 0xd00000;
    const SHARED = 0xe8e800;
    const MAP_CELL = 3;
    const MAP_PITCH = 4;
    const MAP_ZOOM = 2;
    const MAP_ROWS = 18;
    // Sectors to a track and tracks to a cylinder on these disks.
    const SECTORS = 9;
    // A file of this size or more, given alone, is read by two threads at
    // once, the worker and the page (see worker.js, 'tail'), which takes
    // about a quarter less time than one.
    const SPLIT_READ = 256 * 1024;
    // Images at once: one per processor.
    const WORKERS = Math.max(1, navigator.hardwareConcurrency || 1);
    // Workers started and warmed before any image is given: enough for a
    // few images dropped together to start on warm code, few enough that a
    // page just opened does not take every processor of a big machine, and
    // a module instance in each, for runs nobody may ask for. More start
    // once they are warm (START_AHEAD), and as images come.
    const WARM_AHEAD = Math.min(WORKERS, 4);
    // Workers started, not warmed, once the warm-ups are over: each loads
    // its code and makes an instance, and waits. A new worker takes longer
    // to start than a run of the sample on warm code; a few images dropped
    // together beyond the warm ones find one ready.
    const START_AHEAD = Math.min(WORKERS, 8);
    // What a folder's file must be to be taken as a disk image (see
    // readsAsDisk): a raw 2DD dump's size, a D88 disk header's, where its
    // disk size field sits, and how far past the file's end that size may
    // lead: a whole double-sided 2DD disk as a D88 image holds it (the
    // header and 1,440 sectors of 16 + 512 bytes), so that an image cut
    // short anywhere in its first disk is still msxrip's to judge.
    const RAW_DUMP_SIZE = 737280;
    const D88_HEADER_SIZE = 688;
    const D88_DISK_SIZE_AT = 0x1C;
    const D88_SIZE_ALLOWANCE = D88_HEADER_SIZE + 1440 * (16 + 512);
    // A folder holding this is a results folder of msxrip's own.
    const MANIFEST = 'manifest.json';

    const input = document.getElementById('images');
    const folderInput = document.getElementById('folder');
    const drop = document.getElementById('drop');
    const sampleButton = document.getElementById('try-sample');
    const runs = document.getElementById('runs');
    const status = document.getElementById('status');
    const template = document.getElementById('run-template');
    const collectionTemplate = document.getElementById('collection-template');
    const numbers = new Intl.NumberFormat('en');

    const queue = [];
    let running = 0;
    let workerUrl = null;
    const idleWorkers = [];
    // Workers alive, idle or running; those that have run msxrip once, and
    // those warming up.
    let workerCount = 0;
    const warmWorkers = new WeakSet();
    const warmingWorkers = new WeakSet();
    // Workers given a warm-up so far (ended or not), up to WARM_AHEAD.
    let warmChosen = 0;
    document.body.dataset.warmAhead = String(WARM_AHEAD);

    // The module is compiled once, as the page opens, and every worker
    // makes its instances from it. The first worker starts with the page,
    // ready for the first image; while the user picks one, more start, one
    // after the other up to WARM_AHEAD, each warmed by a run of the sample
    // that nobody sees (the first worker's last): an image's run then starts
    // on code compiled for speed, and a few images dropped together each
    // find a warm worker.
    const compiled = compileModule();
    park(newWorker());
    startWarmWorker();

    input.addEventListener('change', () => {
        take(input.files);
        // The same file chosen again is a new run.
        input.value = '';
    });
    // A chosen folder comes as every file below it, each with its path
    // from the folder's own name on ("games/sub/a.d88").
    folderInput.addEventListener('change', () => {
        const files = Array.from(folderInput.files || []);
        folderInput.value = '';
        const tops = new Map();
        for (const file of files) {
            const parts = (file.webkitRelativePath || file.name).split('/');
            const top = parts.length > 1 ? parts[0] : '';
            if (!tops.has(top)) tops.set(top, []);
            tops.get(top).push({ path: parts.length > 1 ? parts.slice(1).join('/') : parts[0], file });
        }
        for (const [top, listed] of tops) takeFolder(top || 'the folder', async () => listedBelow(listed));
    });
    sampleButton.addEventListener('click', () => {
        queue.push({ name: 'sample.d88', sample: true, card: makeCard('sample.d88') });
        pump();
    });
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        drop.classList.add('over');
    });
    document.addEventListener('dragleave', (event) => {
        if (!event.relatedTarget) drop.classList.remove('over');
    });
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        drop.classList.remove('over');
        if (event.dataTransfer) takeDropped(event.dataTransfer);
    });

    // Dropped files run as chosen ones; a dropped folder is walked. The
    // entries are taken while the drop lasts: the browser lets go of them
    // after it.
    function takeDropped(transfer) {
        const items = Array.from(transfer.items || []).filter((item) => item.kind === 'file');
        const entries = items.map((item) => (typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null));
        if (!entries.some((entry) => entry && entry.isDirectory)) {
            take(transfer.files);
            return;
        }
        const loose = [];
        const folders = [];
        items.forEach((item, at) => {
            if (entries[at] && entries[at].isDirectory) {
                folders.push(entries[at]);
            } else {
                const file = item.getAsFile();
                if (file) loose.push(file);
            }
        });
        take(loose);
        for (const folder of folders) takeFolder(folder.name, () => walkEntries(folder));
    }

    // --- A folder of images --------------------------------------------------

    // Everything below `name` that `gather` finds ({files: [{path, file}],
    // resultsFolders, unreadable}, paths inside the folder with "/" between
    // names): each file judged by its bytes, the disk images run as chosen
    // ones, a card for each, and a summary of them all once every one has
    // ended.
    async function takeFolder(name, gather) {
        const summary = makeCollection(name);
        announce(`${name}/: looking for disk images`);
        let found;
        try {
            found = await gather();
        } catch (error) {
            found = { files: [], resultsFolders: 0, unreadable: 1 };
        }
        const images = [];
        let others = 0;
        for (const { path, file } of found.files) {
            if (await readsAsDisk(file)) images.push({ path, file });
            else others++;
        }
        summary.found(images.length, others, found.resultsFolders, found.unreadable, found.notRead);
        // Each image's zip is named after its path inside the folder, so
        // that two images of one name in two folders give two downloads.
        const zipNames = new Set();
        for (const { path, file } of images) {
            const card = makeCard(`${name}/${path}`);
            const folders = path.split('/').slice(0, -1);
            card.zipPrefix = folders.length ? `${folders.join('_')}_` : '';
            card.zipNames = zipNames;
            queue.push({ file, name: file.name, card, collection: summary });
        }
        summary.place();
        pump();
    }

    // Whether a file reads as a disk image, by its bytes and not its name:
    // a raw 2DD dump's size, or a D88 image's first disk size (a signed
    // little-endian 32-bit field) of at least a disk header and at most the
    // file's size and D88_SIZE_ALLOWANCE. msxrip itself judges each image
    // taken; this only keeps a folder's other files out.
    async function readsAsDisk(file) {
        if (file.size === RAW_DUMP_SIZE) return true;
        if (file.size < D88_DISK_SIZE_AT + 4) return false;
        let b;
        try {
            b = new Uint8Array(await file.slice(D88_DISK_SIZE_AT, D88_DISK_SIZE_AT + 4).arrayBuffer());
        } catch (error) {
            // Unreadable: msxrip's run says so on its card.
            return true;
        }
        const size = b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24);
        return size >= D88_HEADER_SIZE && size <= file.size + D88_SIZE_ALLOWANCE;
    }

    // Paths inside a folder in the order msxrip walks one: names in order,
    // each folder's files before its subfolders'.
    function walkOrder(a, b) {
        const x = a.split('/');
        const y = b.split('/');
        for (let i = 0; ; i++) {
            const xFile = i === x.length - 1;
            const yFile = i === y.length - 1;
            if (xFile !== yFile) return xFile ? -1 : 1;
            if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
            if (xFile) return 0;
        }
    }

    // A chosen folder's files ({path, file}): those below a folder that
    // holds a manifest.json are passed over, that folder counted once.
    function listedBelow(listed) {
        const results = new Set();
        for (const { path } of listed) {
            const parts = path.split('/');
            if (parts[parts.length - 1] === MANIFEST) results.add(parts.slice(0, -1).join('/'));
        }
        // Whether a folder lies inside a results folder (the chosen folder
        // itself, '', may be one).
        const inResults = (folder) => {
            const parts = folder === '' ? [] : folder.split('/');
            for (let n = 0; n < parts.length; n++) if (results.has(parts.slice(0, n).join('/'))) return true;
            return false;
        };
        const outermost = [...results].filter((folder) => !inResults(folder));
        const below = (path) => outermost.some((folder) => folder === '' || path.startsWith(`${folder}/`));
        const files = listed.filter(({ path }) => !below(path)).sort((a, b) => walkOrder(a.path, b.path));
        return { files, resultsFolders: outermost.length, unreadable: 0 };
    }

    // A dropped folder's files, read batch by batch until an empty one,
    // subfolders included; a folder holding a manifest.json is passed over.
    async function walkEntries(root) {
        const found = { files: [], resultsFolders: 0, unreadable: 0 };
        const visit = async (folder, prefix) => {
            const children = [];
            try {
                const reader = folder.createReader();
                for (;;) {
                    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
                    if (batch.length === 0) break;
                    children.push(...batch);
                }
            } catch (error) {
                found.unreadable++;
                // Chromium lets a page opened from disk (file://) hold a
                // dropped folder but not read it.
                if (prefix === '') found.notRead = String((error && error.message) || error);
                return;
            }
            if (children.some((entry) => entry.isFile && entry.name === MANIFEST)) {
                found.resultsFolders++;
                return;
            }
            children.sort((a, b) => walkOrder(a.isFile ? a.name : `${a.name}/`, b.isFile ? b.name : `${b.name}/`));
            for (const entry of children) {
                if (entry.isFile) {
                    try {
                        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
                        found.files.push({ path: `${prefix}${entry.name}`, file });
                    } catch (error) {
                        found.unreadable++;
                    }
                } else if (entry.isDirectory) {
                    await visit(entry, `${prefix}${entry.name}/`);
                }
            }
        };
        await visit(root, '');
        return found;
    }

    // A folder's summary card: its images done (warned of or not), warned
    // of and refused, by msxrip's exit status as msxrip counts a folder's
    // images, and what was passed over. It sits below its images' cards.
    function makeCollection(name) {
        const node = collectionTemplate.content.firstElementChild.cloneNode(true);
        const $ = (selector) => node.querySelector(selector);
        $('.name').textContent = `${name}/`;
        runs.append(node);
        const tally = {
            images: 0, done: 0, warned: 0, refused: [], failed: [], others: 0, results: 0, unreadable: 0, notRead: null,
        };
        let placed = false;
        const show = () => {
            const ended = tally.done + tally.refused.length + tally.failed.length;
            const over = placed && ended === tally.images;
            const passed = [tally.others ? plural(tally.others, 'other file') : '',
                tally.results ? plural(tally.results, 'results folder') : '',
                tally.unreadable ? `${plural(tally.unreadable, 'entry', 'entries')} that could not be read` : '']
                .filter(Boolean);
            const count = (what, text) => {
                node.querySelector(`[data-count="${what}"]`).textContent = text;
            };
            const names = (list) => (list.length ? ` (${list.join(', ')})` : '');
            count('done', `images done: ${numbers.format(tally.done)}`);
            count('warned', `warned: ${numbers.format(tally.warned)}`);
            count('refused', `refused: ${numbers.format(tally.refused.length)}${names(tally.refused)}` +
                `${tally.failed.length ? `; stopped or failed in the page: ${numbers.format(tally.failed.length)}${names(tally.failed)}` : ''}`);
            count('passed', `passed over: ${passed.length ? passed.join(', ') : 'nothing'}`);
            for (const [what, value] of [['images', tally.images], ['done', tally.done], ['warned', tally.warned],
                ['refused', tally.refused.length], ['failed', tally.failed.length], ['others', tally.others],
                ['results', tally.results], ['unreadable', tally.unreadable]]) node.dataset[what] = String(value);
            const bad = tally.refused.length + tally.failed.length;
            node.dataset.state = !over ? 'running' : bad ? 'refused' : tally.warned ? 'warnings' : 'done';
            $('.state').textContent = !placed ? 'looking' : !over ? `${ended} of ${tally.images}` : 'done';
            $('.verdict').className = `verdict${over ? (bad ? ' bad' : tally.warned ? ' warn' : ' good') : ''}`;
            const outcome = [`${numbers.format(tally.done)} done`,
                tally.warned ? `${numbers.format(tally.warned)} of them with warnings` : '',
                tally.refused.length ? `${numbers.format(tally.refused.length)} refused` : '',
                tally.failed.length ? `${numbers.format(tally.failed.length)} stopped or failed` : ''].filter(Boolean);
            const headline = () => {
                if (!placed) return `Looking for disk images in ${name}/.`;
                if (tally.notRead) {
                    return `${name}/ could not be read (${tally.notRead.replace(/\.$/, '')}). This browser may not let a page ` +
                        'opened from disk read a dropped folder: choose it with "Choose a folder" instead.';
                }
                if (tally.images === 0) return `No disk image in ${name}/.`;
                if (!over) return `${numbers.format(ended)} of ${plural(tally.images, 'disk image')} in ${name}/ ended so far.`;
                return `${plural(tally.images, 'disk image')} in ${name}/: ${outcome.join(', ')}.`;
            };
            $('.headline').textContent = headline();
            if (over) announce(`${name}/: ${$('.headline').textContent}`);
        };
        show();
        return {
            found(images, others, results, unreadable, notRead) {
                Object.assign(tally, { images, others, results, unreadable, notRead });
            },
            place() {
                placed = true;
                runs.append(node);
                show();
            },
            ended(card) {
                if (card.outcome === 'done' || card.outcome === 'warned') tally.done++;
                if (card.outcome === 'warned') tally.warned++;
                if (card.outcome === 'refused') tally.refused.push(card.title);
                else if (card.outcome !== 'done' && card.outcome !== 'warned') tally.failed.push(card.title);
                show();
            },
        };
    }

    function take(files) {
        for (const file of Array.from(files || [])) {
            queue.push({ file, name: file.name, card: makeCard(file.name) });
        }
        pump();
    }

    // Starts the waiting images, in the order given, while a worker is free.
    function pump() {
        while (running < WORKERS && queue.length > 0) {
            const job = queue.shift();
            running++;
            runJob(job).finally(() => {
                running--;
                if (job.collection) job.collection.ended(job.card);
                pump();
            });
        }
    }

    function announce(text) {
        status.textContent = text;
    }

    // The module's bytes, decoded once from the base64 text that carries
    // them (the browser's own decoder where it has one), and compiled off
    // the page's thread.
    function compileModule() {
        const text = self.msxripWasm;
        self.msxripWasm = null;
        const bytes = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64(text) : decodeBase64(text);
        return WebAssembly.compile(bytes);
    }

    function decodeBase64(text) {
        const value = new Uint8Array(128);
        const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
        for (let i = 0; i < 64; i++) value[alphabet.charCodeAt(i)] = i;
        let end = text.length;
        while (end > 0 && text[end - 1] === '=') end--;
        const out = new Uint8Array(Math.floor((end * 3) / 4));
        let at = 0;
        let i = 0;
        for (; i + 4 <= end; i += 4) {
            const n = (value[text.charCodeAt(i)] << 18) | (value[text.charCodeAt(i + 1)] << 12) |
                (value[text.charCodeAt(i + 2)] << 6) | value[text.charCodeAt(i + 3)];
            out[at++] = n >> 16;
            out[at++] = (n >> 8) & 0xFF;
            out[at++] = n & 0xFF;
        }
        if (end - i >= 2) {
            const n = (value[text.charCodeAt(i)] << 18) | (value[text.charCodeAt(i + 1)] << 12) |
                (end - i === 3 ? value[text.charCodeAt(i + 2)] << 6 : 0);
            out[at++] = n >> 16;
            if (end - i === 3) out[at++] = (n >> 8) & 0xFF;
        }
        return out;
    }

    // --- One image ---------------------------------------------------------

    async function runJob({ file, name, sample, card }) {
        const started = performance.now();
        if (file && file.size > LIMIT) {
            card.setState('refused', 'too big');
            card.outcome = 'refused';
            card.verdict('bad', [`${name} is ${numbers.format(file.size)} bytes: this page takes files of up to 64 MB (${numbers.format(LIMIT)} bytes).`]);
            announce(`${name}: refused, over 64 MB`);
            return;
        }
        card.setState('running', 'running');
        card.node.dataset.startedAt = started.toFixed(1);
        announce(`${name}: running`);
        let wasm;
        try {
            wasm = await compiled;
        } catch (error) {
            card.setState('failed', 'failed');
            card.outcome = 'failed';
            card.verdict('bad', [`msxrip could not be loaded in this browser: ${error.message || error}`]);
            announce(`${name}: failed`);
            return;
        }
        await new Promise((resolve) => {
            const worker = takeWorker();
            let over = false;
            // A worker whose run ended is kept for the next image; one that
            // failed or was stopped is ended.
            const finish = (keep) => {
                if (over) return;
                over = true;
                worker.onmessage = null;
                worker.onerror = null;
                if (keep) {
                    warmWorkers.add(worker);
                    park(worker);
                } else {
                    worker.terminate();
                    workerCount--;
                    // Should it have been warming, its warm-up ends with it:
                    // another takes its place.
                    if (warmingWorkers.has(worker)) warmChosen--;
                    startWarmWorker();
                }
                card.stop.hidden = true;
                resolve();
            };
            card.stop.hidden = false;
            card.stop.onclick = () => {
                card.setState('failed', 'stopped');
                card.outcome = 'failed';
                card.verdict('bad', ['Stopped before msxrip ended.']);
                announce(`${name}: stopped`);
                finish();
            };
            const handle = (message) => {
                if (message.type === 'progress') {
                    for (const told of message.messages) handle(told);
                } else if (message.type === 'step') {
                    card.step(message.heading);
                } else if (message.type === 'report') {
                    card.report(message);
                } else if (message.type === 'warning') {
                    card.warning(message.line);
                } else if (message.type === 'listing') {
                    const drawing = performance.now();
                    card.listing(message.disks);
                    card.mapMs = performance.now() - drawing;
                } else if (message.type === 'image') {
                    card.image = message;
                } else if (message.type === 'result') {
                    card.result(message);
                } else if (message.type === 'done') {
                    // For the benchmark: the message's way from the worker,
                    // and the card filled in.
                    const received = performance.now();
                    message.timings.message = performance.timeOrigin + received - message.timings.postedAt;
                    delete message.timings.postedAt;
                    card.done(name, message);
                    message.timings.card = performance.now() - received;
                    // From the run's start to everything shown, for the benchmark.
                    const ended = performance.now();
                    card.node.dataset.endedAt = ended.toFixed(1);
                    card.node.dataset.elapsedMs = (ended - started).toFixed(1);
                    card.node.dataset.timings = JSON.stringify({ ...message.timings, map: card.mapMs || 0 });
                    finish(true);
                } else if (message.type === 'warmed') {
                    // The warm-up ran before this image's run.
                    warmedUp(worker);
                } else if (message.type === 'failed') {
                    card.setState('failed', 'failed');
                    card.outcome = 'failed';
                    card.verdict('bad', [message.message]);
                    announce(`${name}: failed`);
                    finish();
                }
            };
            worker.onmessage = (event) => handle(event.data);
            worker.onerror = (event) => {
                event.preventDefault();
                card.setState('failed', 'failed');
                card.outcome = 'failed';
                card.verdict('bad', [`The worker stopped: ${event.message || 'unknown error'}`]);
                announce(`${name}: failed`);
                finish();
            };
            // The worker reads the file itself, off the page's thread; of a
            // larger file given alone, the page reads the second half
            // meanwhile (with several at once, the page's thread has the
            // others' halves and cards to see to, and each worker reads
            // its own file faster).
            const tailFrom = file && file.size >= SPLIT_READ && running === 1 ? Math.floor(file.size / 2) : undefined;
            send(worker, { type: 'run', name, file: file || null, sample: Boolean(sample), tailFrom }, wasm);
            if (tailFrom !== undefined) {
                file.slice(tailFrom).arrayBuffer().then((bytes) => {
                    if (!over) worker.postMessage({ type: 'tail', bytes }, [bytes]);
                }, (error) => {
                    if (!over) worker.postMessage({ type: 'tail', error: String((error && error.message) || error) });
                });
            }
        });
    }

    // The warm idle worker that ran last (its code the most used, so the
    // most compiled for speed), else the idle one not warming up that has
    // waited longest, else a new one, else one warming up (the image waits
    // for its warm-up).
    function takeWorker() {
        let at = -1;
        for (let k = idleWorkers.length - 1; k >= 0 && at < 0; k--) if (warmWorkers.has(idleWorkers[k])) at = k;
        if (at < 0) at = idleWorkers.findIndex((worker) => !warmingWorkers.has(worker));
        if (at < 0 && workerCount < WORKERS) return newWorker();
        if (at < 0) at = idleWorkers.length ? 0 : -1;
        return at < 0 ? newWorker() : idleWorkers.splice(at, 1)[0];
    }

    function newWorker() {
        workerCount++;
        return new Worker(workerSourceUrl());
    }

    // One more worker, warmed while it waits; once it is warm, the next,
    // until WARM_AHEAD have been (the first worker, already started, last).
    function startWarmWorker() {
        if (warmChosen >= WARM_AHEAD) return;
        let worker;
        if (workerCount < WARM_AHEAD) {
            worker = newWorker();
            park(worker);
        } else {
            worker = idleWorkers.find((idle) => !warmWorkers.has(idle) && !warmingWorkers.has(idle));
            if (!worker) return;
        }
        warmChosen++;
        warmingWorkers.add(worker);
        compiled.then((wasm) => send(worker, { type: 'warm' }, wasm), () => {});
    }

    // A worker's warm-up has ended: the next worker starts. The page's
    // body counts the warm-ups ended (data-warm-workers), for the
    // benchmark, which waits for them.
    let warmUps = 0;
    function warmedUp(worker) {
        warmingWorkers.delete(worker);
        warmWorkers.add(worker);
        warmUps++;
        document.body.dataset.warmWorkers = String(warmUps);
        startWarmWorker();
        if (warmUps === WARM_AHEAD) {
            while (workerCount < START_AHEAD) park(newWorker());
        }
    }

    // A worker waits for the next image; one that fails while it waits is
    // let go, and the next image gets a new one.
    // It makes its next instance while it waits.
    function park(worker) {
        compiled.then((wasm) => send(worker, { type: 'prepare' }, wasm), () => {});
        // Its warm-up's end, should it come while it waits.
        worker.onmessage = (event) => {
            if (event.data && event.data.type === 'warmed') warmedUp(worker);
        };
        worker.onerror = (event) => {
            event.preventDefault();
            const at = idleWorkers.indexOf(worker);
            if (at >= 0) idleWorkers.splice(at, 1);
            worker.terminate();
            workerCount--;
        };
        idleWorkers.push(worker);
    }

    // A worker keeps the compiled module from the first message that
    // carries it: only that one does.
    const armedWorkers = new WeakSet();
    function send(worker, message, wasm) {
        if (!armedWorkers.has(worker)) {
            message.wasm = wasm;
            armedWorkers.add(worker);
        }
        worker.postMessage(message);
    }

    // A page opened from disk may not start a worker from a file beside it,
    // so the worker's source comes in a script and starts from a blob.
    function workerSourceUrl() {
        if (!workerUrl) {
            workerUrl = URL.createObjectURL(new Blob([self.msxripWorkerSource], { type: 'text/javascript' }));
        }
        return workerUrl;
    }

    // --- A card per image --------------------------------------------------

    function makeCard(name) {
        const node = template.content.firstElementChild.cloneNode(true);
        const $ = (selector) => node.querySelector(selector);
        $('.name').textContent = name;
        runs.append(node);

        // What the run has told so far: msxrip's own warnings, the texts of
        // every line it counts as a warning (to mark them in its whole
        // output too), how many lines are marked, how many programs failed.
        const own = [];
        const warned = [];
        let marked = 0;
        let failedSteps = 0;
        // The disks' maps, each {node, disk, light(entries)}.
        const maps = [];
        // The last step's item, which its report's note goes into.
        let lastStep = null;
        // What msxrip came to (the worker's result), its output's lines, and
        // the table of its files, until the run's end.
        let ended = null;
        let endedLines = [];
        let table = null;

        // Changes to the page waiting to be made (see PROGRESS_DELAY_MS).
        let pending = null;
        let pendingTimer = 0;
        function show(change) {
            if (!pending) {
                pending = [];
                pendingTimer = setTimeout(flush, PROGRESS_DELAY_MS);
            }
            pending.push(change);
        }
        function flush() {
            if (!pending) return;
            clearTimeout(pendingTimer);
            const changes = pending;
            pending = null;
            for (const change of changes) change();
        }

        // Lights the sectors of the entries `chosen` picks ({disk, entry}
        // pairs): every other sector dims. Nothing chosen: none dims.
        function light(chosen) {
            for (const map of maps) map.light(chosen.filter((c) => c.disk === map.index).map((c) => c.entry), chosen.length > 0);
        }

        const card = {
            node,
            title: name,
            stop: $('.stop'),
            image: null,
            // What the run came to, for a folder's summary: 'done', 'warned',
            // 'refused' (by msxrip's exit status 0, 1 and 2, as msxrip counts
            // a folder's images) or 'failed'.
            outcome: null,
            // A folder's image: the zip's name starts with its folders'
            // path, and is kept apart from the folder's other zips' names.
            zipPrefix: '',
            zipNames: null,
            setState(state, label) {
                // What the run told before shows before what it came to.
                flush();
                node.dataset.state = state;
                $('.state').textContent = label;
            },
            // The verdict: what happened in words, msxrip's own lines below
            // them, and the exit status as a detail.
            verdict(kind, lines, wordsLines = [], detail = '') {
                flush();
                const box = $('.verdict');
                box.hidden = false;
                box.className = `verdict ${kind}`;
                box.setAttribute('role', kind === 'bad' ? 'alert' : 'status');
                box.replaceChildren();
                for (const line of lines) box.append(element('p', {}, line));
                if (wordsLines.length) box.append(element('p', { class: 'words' }, wordsLines.join('\n')));
                if (detail) box.append(element('p', { class: 'detail' }, detail));
            },
            step(heading) {
                const item = element('li', {}, heading);
                lastStep = item;
                show(() => $('.steps').append(item));
            },
            report({ heading, status: exitStatus, text, warningLines }) {
                const lines = linesOf(text);
                const marks = new Set(warningLines.filter((at) => at >= 0 && at < lines.length));
                for (const at of marks) warned.push(lines[at]);
                marked += marks.size;
                const count = marks.size;
                const flagged = exitStatus !== 0 || count > 0;
                if (exitStatus !== 0) failedSteps++;
                // A clean report stays folded under its heading; one that
                // failed or warned is shown.
                const section = element('details', { class: 'report' });
                section.open = flagged;
                const note = exitStatus === -1 ? 'could not be started'
                    : exitStatus !== 0 ? `failed, status ${exitStatus}`
                        : count > 0 ? `done, ${plural(count, 'warning')}` : 'done';
                const title = element('h4', {}, heading + ' ');
                title.append(element('span', { class: flagged ? 'status bad' : 'status' }, note));
                section.append(element('summary', {}, title), markedLines(lines, marks));
                show(() => {
                    $('.reports').hidden = false;
                    $('.report-list').append(section);
                });
                const step = lastStep;
                if (step) {
                    step.append(element('span', { class: 'step-note' }, ` ${note}`));
                    if (flagged) step.classList.add('bad');
                }
            },
            // Each disk as a map of its sectors, coloured by the file each
            // belongs to, from msxrip's listing.
            listing(disks) {
                maps.length = 0;
                const figures = document.createDocumentFragment();
                disks.forEach((disk, index) => {
                    const map = diskMap(disk, index, disks.length);
                    maps.push(map);
                    figures.append(map.node);
                });
                show(() => {
                    $('.disk-list').replaceChildren(figures);
                    $('.disks').hidden = disks.length === 0;
                });
            },
            warning(line) {
                own.push(line);
                warned.push(line);
            },
            // msxrip has ended, its zip still to come: what the card shows
            // of the run is built now, off the page, and goes in with the
            // rest when the run ends.
            result(result) {
                ended = result;
                const consoleLines = result.console === '' ? [] : result.console.split('\n');
                endedLines = consoleLines;
                // msxrip's whole output, every line it counted as a warning
                // marked: a text is marked as often as it was counted.
                // msxrip prints its own warnings after "msxrip: ".
                const left = new Map();
                const count = (line, by) => left.set(line, (left.get(line) || 0) + by);
                for (const line of warned) count(trimmed(line), 1);
                for (const line of own) count(`msxrip: ${line}`, 1);
                const consoleMarks = new Set();
                consoleLines.forEach((line, at) => {
                    const text = trimmed(line);
                    if (left.get(text)) {
                        consoleMarks.add(at);
                        // One of msxrip's own, found under its prefix, is
                        // not looked for again without it.
                        count(text, -1);
                        if (text.startsWith('msxrip: ') && own.includes(text.slice(8))) count(text.slice(8), -1);
                        else if (own.includes(text)) count(`msxrip: ${text}`, -1);
                    }
                });
                const whole = markedLines(consoleLines, consoleMarks);
                show(() => {
                    $('.reports').hidden = false;
                    $('.console pre').replaceWith(whole);
                });
                marked += consoleMarks.size;
                if (result.folder) table = fileRows(result.files);
            },
            // The run's end: each file's bytes, the zip, and for the sample
            // its image.
            done(imageName, { bytes, zip, image }) {
                const result = ended;
                const consoleLines = endedLines;
                result.files.forEach((file, at) => {
                    file.bytes = bytes[at];
                });
                flush();
                card.outcome = result.status === 0 ? 'done' : result.status === 1 ? 'warned'
                    : result.status === 2 ? 'refused' : 'failed';
                const facts = card.image;
                const files = result.files.length;
                const where = result.folder ? `${numbers.format(files)} files in ${result.folder}/` : '';
                const detail = `msxrip's exit status: ${result.status}`;
                if (!facts) {
                    // Refused before anything ran: msxrip's own words are
                    // all it printed.
                    const words = consoleLines.filter((line) => line !== '');
                    const first = (words[0] || '').replace(/^msxrip: /, '');
                    card.setState('refused', 'not a disk image');
                    card.verdict('bad', [`Not a disk image: ${first || imageName}`], words.slice(1), detail);
                } else if (facts.warnings > 0) {
                    card.setState('warnings', `done, ${plural(facts.warnings, 'warning')}`);
                    card.verdict('warn', [`Done with ${plural(facts.warnings, 'warning')}${marked > 0 ? ', marked below' : ''}: ${where}.`],
                        own, detail);
                } else if (result.status === 0) {
                    card.setState('done', 'done');
                    card.verdict('good', [`Done: ${where}.`], [], detail);
                } else if (failedSteps > 0) {
                    card.setState('warnings', 'done, a program failed');
                    card.verdict('warn', [`Done, but ${failedSteps === 1 ? 'a program' : `${failedSteps} programs`} failed, shown below: ${where}.`],
                        [], detail);
                } else if (facts.extracted === 0) {
                    card.setState('refused', 'nothing found');
                    card.verdict('bad', [`Nothing found: no file of a game disk came out of ${imageName}.`], [], detail);
                } else {
                    card.setState('warnings', 'done, not all well');
                    card.verdict('warn', [`Done, but msxrip did not end well: ${where}.`], [], detail);
                }
                card.names(result);
                if (result.folder && zip) {
                    const zipName = uniqueName(`${card.zipPrefix}${result.zipFolder}`, card.zipNames);
                    const link = $('.zip');
                    offer(link, zip, 'application/zip');
                    link.download = zipName;
                    link.textContent = `Download everything (${zipName}, ${sizeText(zip.byteLength)})`;
                    link.hidden = false;
                    showFiles(result.folder, result.files, table);
                }
                if (image) {
                    const link = $('.image');
                    offer(link, image, 'application/octet-stream');
                    link.download = imageName;
                    link.textContent = `Download the disk image (${imageName}, ${sizeText(image.byteLength)})`;
                    link.hidden = false;
                }
                announce(`${imageName}: ${$('.state').textContent}${files ? `, ${numbers.format(files)} files` : ''}`);
            },
            // Where the zip could not hold a file under its name, or does not
            // hold it at all, a line for each.
            names({ renames, missing, strays }) {
                const lines = renames.map((r) => `${r.path} is ${r.zipPath} in the zip: ${r.why.join('; ')}.`)
                    .concat(missing.map((path) => `${path} is listed in the manifest but is not in the results folder, nor in the zip.`))
                    .concat(strays.map((path) => `${path} was written outside the results folder: it is not in the zip.`));
                if (!lines.length) return;
                const box = $('.names');
                box.hidden = false;
                const count = renames.length;
                const lost = missing.length + strays.length;
                box.querySelector('p').textContent = [
                    count ? `${plural(count, 'name')} changed on the way into the zip, so that every file unpacks on any system.` : '',
                    lost ? `${plural(lost, 'file')} could not go into the zip.` : ''].filter(Boolean).join(' ');
                const list = box.querySelector('ul');
                for (const line of lines) list.append(element('li', {}, line));
                if (lost && node.dataset.state === 'done') card.setState('warnings', 'done, files left out');
            },
        };

        // The table's rows, off the page: each row a copy of one made once,
        // its texts filled in; {rows, fileOf}, the rows' files by row.
        function fileRows(files) {
            const rows = document.createDocumentFragment();
            const fileOf = new Map();
            const pattern = tableRow();
            for (const file of files) {
                const row = pattern.cloneNode(true);
                // The cells walked in turn: cheaper than asking the row for
                // its list of them.
                const pathCell = row.firstChild;
                const sizeCell = pathCell.nextSibling;
                const programCell = sizeCell.nextSibling;
                const saveCell = programCell.nextSibling;
                // A long path may break after each "/" in a narrow window.
                const parts = file.path.split('/');
                const pick = pathCell.firstChild;
                pick.setAttribute('aria-label', `View ${file.path}`);
                for (let i = 0; i < parts.length - 1; i++) pick.append(`${parts[i]}/`, document.createElement('wbr'));
                pick.append(parts[parts.length - 1]);
                sizeCell.textContent = numbers.format(file.size);
                programCell.textContent = file.program;
                saveCell.firstChild.setAttribute('aria-label', `Download ${file.path}`);
                fileOf.set(row, file);
                rows.append(row);
            }
            return { rows, fileOf };
        }

        // The table put in at once, and one listener for its buttons.
        function showFiles(folder, files, { rows, fileOf }) {
            $('.outputs').hidden = false;
            $('caption').textContent = `${numbers.format(files.length)} files in ${folder}/`;
            const body = $('tbody');
            body.append(rows);
            body.addEventListener('click', (event) => {
                const button = event.target.closest('button');
                const row = button && button.closest('tr');
                const file = row && fileOf.get(row);
                if (!file) return;
                if (button.classList.contains('save')) {
                    // Saved under the zip's name of it, which every system
                    // takes.
                    download(file.bytes, (file.zipPath || file.path).split('/').pop());
                } else {
                    view(row, file);
                }
            });
        }

        function view(row, file) {
            for (const other of node.querySelectorAll('tr.selected')) other.classList.remove('selected');
            // A file d88extract wrote lights the sectors of every entry of
            // its name (disks of one image may list the same name).
            const prefix = 'extracted/';
            const diskName = file.diskName ? file.diskName.slice(prefix.length) : file.path.slice(prefix.length);
            const chosen = [];
            if (file.path.startsWith(prefix) && !diskName.includes('/')) {
                for (const map of maps) {
                    map.disk.entries.forEach((entry, at) => {
                        if (entry.shown === diskName) chosen.push({ disk: map.index, entry: at });
                    });
                }
            }
            light(chosen);
            row.classList.add('selected');
            $('.viewer-title').textContent = `${file.path} (${numbers.format(file.size)} bytes)`;
            const pre = $('.hex');
            const more = $('.more');
            let shown = 0;
            const showNext = () => {
                const end = Math.min(file.size, shown + VIEW_STEP);
                pre.append(document.createTextNode(hexDump(file.bytes, shown, end)));
                shown = end;
                more.hidden = shown >= file.size;
                more.textContent = `Show more (${numbers.format(file.size - shown)} bytes left)`;
            };
            pre.hidden = false;
            pre.replaceChildren();
            if (file.size === 0) pre.textContent = '(empty file)';
            more.onclick = showNext;
            showNext();
            // Where the view sits below the table, bring it into sight.
            const box = $('.viewer').getBoundingClientRect();
            if (box.top > window.innerHeight || box.bottom < 0) $('.viewer').scrollIntoView({ block: 'start' });
        }

        // One disk's map: a cell for each logical sector, cylinder by
        // cylinder, side 0's nine sectors above side 1's, drawn on a canvas
        // (thousands of elements would cost more to lay out than the run
        // itself); below it, its files.
        function diskMap(disk, index, count) {
            const sectors = disk.present.length;
            // The entries listing each sector, in the directory's order.
            const owners = Array.from({ length: sectors }, () => []);
            let missing = 0;
            let shared = 0;
            const notes = disk.entries.map((entry, at) => {
                let lost = 0;
                for (let k = entry.firstSector; k <= entry.lastSector; k++) {
                    if (k >= sectors) {
                        lost += entry.lastSector - k + 1;
                        break;
                    }
                    owners[k].push(at);
                    if (!disk.present[k]) lost++;
                }
                return { lost, shares: 0 };
            });
            for (let k = 0; k < sectors; k++) {
                if (owners[k].length > 0 && !disk.present[k]) missing++;
                if (owners[k].length > 1) {
                    shared++;
                    for (const at of owners[k]) notes[at].shares++;
                }
            }
            const figure = element('figure', { class: 'disk' });
            const title = count > 1 ? `Disk ${index + 1}` : 'The disk';
            figure.append(element('figcaption', {},
                `${title}: ${plural(disk.entries.length, 'listed file')}, ${numbers.format(sectors)} sectors` +
                `${missing ? `, ${plural(missing, 'sector')} missing` : ''}${shared ? `, ${plural(shared, 'sector')} listed twice or more` : ''}.`));
            // Each sector a square of MAP_CELL pixels, MAP_PITCH apart,
            // written straight into the canvas's pixels and shown at twice
            // their size: one write for the whole map.
            const columns = Math.ceil(sectors / MAP_ROWS);
            const width = columns * MAP_PITCH;
            const height = MAP_ROWS * MAP_PITCH;
            const canvas = element('canvas', {
                class: 'map', role: 'img', 'aria-label': `${title}'s sectors, by the files listed below`,
                width: String(width), height: String(height),
                'data-pitch': String(MAP_PITCH), 'data-cell': String(MAP_CELL), 'data-rows': String(MAP_ROWS),
            });
            canvas.style.width = `${width * MAP_ZOOM}px`;
            canvas.style.height = `${height * MAP_ZOOM}px`;
            const wrap = element('div', { class: 'map-wrap' }, canvas);
            figure.append(wrap);
            // The sector under the pointer, in words.
            canvas.addEventListener('mousemove', (event) => {
                const box = canvas.getBoundingClientRect();
                const step = MAP_PITCH * MAP_ZOOM;
                const k = Math.floor((event.clientX - box.left) / step) * MAP_ROWS + Math.floor((event.clientY - box.top) / step);
                if (k < 0 || k >= sectors) return;
                const track = Math.floor(k / SECTORS);
                const whose = owners[k].map((at) => disk.entries[at].shown).join(', ');
                canvas.title = `sector ${k}: track ${track} (C ${track >> 1}, H ${track & 1}), R ${(k % SECTORS) + 1}` +
                    `${whose ? `: ${whose}` : ''}${disk.present[k] ? '' : ', not on the disk'}`;
            });
            let lit = new Set();
            let dim = false;
            const draw = () => {
                const free = freeColour();
                const pixels = new ImageData(width, height);
                const data = pixels.data;
                for (let k = 0; k < sectors; k++) {
                    const own = owners[k];
                    const there = disk.present[k];
                    const x = Math.floor(k / MAP_ROWS) * MAP_PITCH;
                    const y = (k % MAP_ROWS) * MAP_PITCH;
                    // Not on the disk and no file's: an outline only.
                    const hollow = own.length === 0 && !there;
                    const rgb = own.length === 0 ? free : !there ? MISSING : own.length > 1 ? SHARED : PALETTE_RGB[own[0] % PALETTE_RGB.length];
                    const alpha = dim && !lit.has(k) ? 51 : 255;
                    for (let dy = 0; dy < MAP_CELL; dy++) {
                        for (let dx = 0; dx < MAP_CELL; dx++) {
                            if (hollow && dx > 0 && dy > 0 && dx < MAP_CELL - 1 && dy < MAP_CELL - 1) continue;
                            const o = 4 * ((y + dy) * width + x + dx);
                            data[o] = rgb >> 16;
                            data[o + 1] = (rgb >> 8) & 0xFF;
                            data[o + 2] = rgb & 0xFF;
                            data[o + 3] = alpha;
                        }
                    }
                }
                canvas.getContext('2d').putImageData(pixels, 0, 0);
            };
            draw();
            const list = element('ul', { class: 'entries' });
            const buttons = [];
            disk.entries.forEach((entry, at) => {
                const span = entry.lastSector >= entry.firstSector
                    ? `sectors ${entry.firstSector} to ${entry.lastSector}` : 'no sectors';
                const said = [span];
                if (notes[at].lost) said.push(`${plural(notes[at].lost, 'sector')} missing`);
                if (notes[at].shares) said.push(`${plural(notes[at].shares, 'sector')} shared`);
                if (entry.verdict !== 'written') said.push(VERDICTS[entry.verdict] || entry.verdict);
                const swatch = element('i', { class: 'swatch' });
                swatch.style.background = `#${PALETTE_RGB[at % PALETTE_RGB.length].toString(16).padStart(6, '0')}`;
                const pick = element('button', { type: 'button', class: 'quiet', 'aria-pressed': 'false' }, swatch, entry.shown);
                pick.addEventListener('click', () => light(pick.getAttribute('aria-pressed') === 'true' ? [] : [{ disk: index, entry: at }]));
                buttons.push(pick);
                list.append(element('li', { class: notes[at].lost || notes[at].shares ? 'bad' : '' }, pick, ` ${said.join(', ')}`));
            });
            figure.append(list);
            return {
                node: figure,
                disk,
                index,
                // Lights the sectors of `entries` (indexes into the disk's
                // entries); with `dimming`, every other sector dims.
                light(entries, dimming) {
                    lit = new Set();
                    for (const at of entries) {
                        const entry = disk.entries[at];
                        for (let k = Math.max(0, entry.firstSector); k <= Math.min(entry.lastSector, sectors - 1); k++) lit.add(k);
                    }
                    dim = dimming;
                    canvas.dataset.lit = [...lit].sort((a, b) => a - b).join(' ');
                    buttons.forEach((b, at) => b.setAttribute('aria-pressed', String(entries.includes(at))));
                    draw();
                },
            };
        }

        return card;
    }

    // How long a run's progress may wait to be shown: steps, reports and maps
    // are built as msxrip tells of them, and put into the page together at
    // most this long after the first of them, or at once when the run ends.
    // Each time the page changes, the browser lays out and paints it again
    // before it reads the worker's next message; a run that ends sooner is
    // shown whole in one go, and a long run's progress shows ten times a
    // second.
    const PROGRESS_DELAY_MS = 100;

    // A row of a card's table of files, its texts left out, made once.
    let rowPattern = null;
    function tableRow() {
        if (!rowPattern) {
            rowPattern = element('tr', {},
                element('td', { class: 'path' }, element('button', { type: 'button' })),
                element('td', { class: 'num' }),
                element('td', {}),
                element('td', {}, element('button', { type: 'button', class: 'quiet save' }, 'Download')));
        }
        return rowPattern;
    }

    // Why d88extract does not write a listed file, as the map says it.
    const VERDICTS = {
        sizeZero: 'not written: size 0 or below',
        notFound: 'not written: its first sector is not on the disk',
        unsafeName: 'not written: its name is not one a file can have here',
    };

    // The page's own colours for the map's empty sectors and outlines, as
    // the light or dark scheme gives them.
    // The page's line colour (--line in style.css) in the light or dark
    // scheme: asked of the media query, which costs nothing, where reading
    // the style back would lay out the whole page.
    const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');
    function freeColour() {
        return darkScheme.matches ? 0x30363d : 0xd0d7de;
    }

    // A link that saves `bytes`: the blob is made when the pointer or the
    // focus first comes to the link, or at the latest when it is followed
    // (a click comes before the browser follows the link), not while the
    // card is shown.
    function offer(link, bytes, type) {
        link.href = '#';
        const make = () => {
            if (link.getAttribute('href') === '#') link.href = URL.createObjectURL(new Blob([bytes], { type }));
        };
        for (const event of ['pointerover', 'focus', 'click']) link.addEventListener(event, make);
    }

    // One file saved under its own name; its blob is made only now, and
    // let go once the browser has taken it.
    function download(bytes, name) {
        const url = URL.createObjectURL(new Blob([bytes]));
        const link = element('a', { href: url, download: name });
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    }

    // `stem`.zip, or where `taken` already holds it, `stem` (2).zip and so
    // on; the name is then taken.
    function uniqueName(stem, taken) {
        let name = `${stem}.zip`;
        for (let n = 2; taken && taken.has(name); n++) name = `${stem} (${n}).zip`;
        if (taken) taken.add(name);
        return name;
    }

    function sizeText(bytes) {
        if (bytes < 1024) return `${bytes} bytes`;
        if (bytes < 1024 * 1024) return `${numbers.format(Math.round(bytes / 1024))} KB`;
        return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
    }

    // A report's lines, split at "\n" as msxrip splits them; a last "\n"
    // ends the last line and starts no empty one.
    function linesOf(text) {
        if (text === '') return [];
        return text.endsWith('\n') ? text.slice(0, -1).split('\n') : text.split('\n');
    }

    // A line as msxrip shows it: a CR at its end dropped.
    function trimmed(line) {
        return line.endsWith('\r') ? line.slice(0, -1) : line;
    }

    function plural(count, word, words = `${word}s`) {
        return `${numbers.format(count)} ${count === 1 ? word : words}`;
    }

    // Lines with those at the indexes in `marks` marked as warnings.
    function markedLines(lines, marks) {
        const pre = element('pre');
        lines.forEach((line, index) => {
            pre.append(marks.has(index) ? element('span', { class: 'line-warning' }, line) : document.createTextNode(line));
            if (index < lines.length - 1) pre.append('\n');
        });
        return pre;
    }

    // Sixteen bytes a line: offset, bytes in hex, the printable ASCII ones.
    function hexDump(bytes, from, to) {
        const out = [];
        for (let at = from; at < to; at += 16) {
            const end = Math.min(to, at + 16);
            let hex = '';
            let text = '';
            for (let i = at; i < at + 16; i++) {
                if (i < end) {
                    const b = bytes[i];
                    hex += b.toString(16).padStart(2, '0') + (i === at + 7 ? '  ' : ' ');
                    text += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
                } else {
                    hex += i === at + 7 ? '    ' : '   ';
                }
            }
            out.push(`${at.toString(16).padStart(8, '0')}  ${hex} |${text}|\n`);
        }
        return out.join('');
    }

    function element(tag, attributes = {}, ...children) {
        const node = document.createElement(tag);
        for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
        node.append(...children);
        return node;
    }
})();
