// The page's worker: runs msxrip on one image at a time, each in a module
// instance of its own on an in-memory file system, and hands back
// everything it made. The page keeps several, one image running in each.
//
// The build joins into this worker's source: fflate (self.fflate), the zip
// names (self.msxripZipNames), the zip writer (self.msxripZipWrite), the
// module's loader (createMsxrip), the
// sample maker (createSampleMaker) and this file. The page compiles the
// module once and hands it to every worker; every image gets a fresh
// instance of it, with its own memory and files, so that each runs on fresh
// program state. The page keeps a worker for the next image and ends it
// when a run fails or is stopped.
//
// Messages, each a plain object:
//   page -> worker  every message may carry wasm, the compiled module
//                     (WebAssembly.Module); the first one a worker gets
//                     does, and the worker keeps it for every instance it
//                     makes: taking a module out of a message costs about a
//                     millisecond, which an image's run would wait for
//                   {type: 'prepare'}
//                     make the next image's instance now, while the worker
//                     waits
//                   {type: 'warm'}
//                     run msxrip once on the sample, as a run would, and
//                     keep nothing of it: the module's code and the
//                     worker's own are then compiled for speed before the
//                     first image comes; answered with 'warmed'
//                   {type: 'run', name, file, sample, tailFrom}
//                     name: the image's file name; file: the File to read,
//                     or sample true (and no file) for the sample disk,
//                     which the worker makes; the next only after this
//                     one's 'done' or 'failed'. tailFrom, where given: the
//                     worker reads the file up to there, and the page reads
//                     the rest at the same time and hands it over in a
//                     'tail' message: two threads read a file faster than
//                     one
//                   {type: 'tail', bytes, error}
//                     the file from tailFrom on (ArrayBuffer), or error:
//                     why it could not be read
//   worker -> page  {type: 'warmed'}
//                     the warm-up run has ended (whatever it came to)
//                   {type: 'progress', messages}
//                     what msxrip told while it ran, in the order told: the
//                     messages below up to 'image', which come only inside
//                     a 'progress'
//                   {type: 'step', heading}
//                     before each program msxrip runs: msxrip's heading
//                     for it
//                   {type: 'report', heading, program, status, text, warningLines}
//                     after it: its report (stdout and stderr as written,
//                     decoded), its exit status (-1: it could not be
//                     started) and the report's lines (from 0, split at
//                     "\n") that msxrip counts as warnings
//                   {type: 'warning', line}
//                     a warning of msxrip's own, as printed
//                   {type: 'listing', disks}
//                     after d88extract's run: each disk's directory and
//                     which of its sectors it has, as msxrip lists them
//                     (Module.onImageListed in msxrip_page.cpp), each
//                     entry's name also as shown (shown)
//                   {type: 'image', name, folder, status, warnings, extracted, chunks, sections}
//                     the image's run has ended: msxrip's facts of it
//                   {type: 'result', status, console, folder, zipFolder, files, renames, missing, strays}
//                     msxrip has ended: its exit status and its whole
//                     output; the results folder's name and its name in the
//                     zip; every file in it as {path, zipPath, size,
//                     program} (and diskName, where the disk names it
//                     otherwise), sorted by path; renames: [{path, zipPath,
//                     why}] for each name that changed on its way into the
//                     zip (why: sentences); missing: the outputs the
//                     manifest lists that are not in the folder; strays:
//                     files msxrip's run left outside the folder. Sent
//                     before the zip is made, so that the page builds the
//                     card meanwhile
//                   {type: 'done', bytes, zip, image, timings}
//                     the run's last message: bytes, each file's bytes
//                     (Uint8Array), in the order of the result's files; the
//                     folder as one zip (ArrayBuffer); image: the sample's
//                     bytes, when asked for the sample; timings:
//                     milliseconds spent on each part of the run, for the
//                     benchmark
//                   {type: 'failed', message}
//                     the image could not be read, or the module stopped
//                     before msxrip ended: what to tell the user
'use strict';

// Where the image is put and msxrip runs: it writes its results folder
// beside the image, as it does for an image given on the command line.
const WORKDIR = '/images';

// Every zip entry carries this time, so that the same image gives the same
// zip bytes. fflate stores local time, and a date built from local fields
// reads back the same in every time zone.
const ZIP_TIME = new Date(1980, 0, 1, 0, 0, 0);

const decoder = new TextDecoder('utf-8');
const encoder = new TextEncoder();

// The compiled module, from the first message that carries it.
let wasm = null;
// The last image's buffer, where it was small enough to keep: the next
// image read in two halves is put together in it, on pages already in
// place: the first write to each page of a new buffer costs the system a
// fault, a few microseconds each, about a millisecond for a disk image.
// Nothing else holds it once a run ends.
const KEEP_IMAGE = 8 * 1024 * 1024;
let imageStore = null;
// How long what msxrip tells may wait in the worker to go to the page with
// what follows: a message costs about as much to send whatever it holds,
// and the page shows a run's progress a few times a second at most.
const PROGRESS_BATCH_MS = 50;
// Takes the page's 'tail' message for the run under way.
let tail = null;

self.onmessage = (event) => {
    const message = event.data;
    if (!message) return;
    if (message.wasm) wasm = message.wasm;
    if (message.type === 'prepare') {
        if (!spare) prepare(wasm);
        return;
    }
    if (message.type === 'warm') {
        // Every message of the run is dropped, its results let go.
        run({ name: 'sample.d88', sample: true }, () => {})
            .catch(() => {})
            .then(() => self.postMessage({ type: 'warmed' }));
        return;
    }
    if (message.type === 'tail') {
        if (tail) tail(message);
        tail = null;
        return;
    }
    if (message.type !== 'run') return;
    run(message).catch((error) => {
        self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
    });
};

// Resolves with the module made from `wasm`; an instance that cannot be made
// would leave the loader waiting for ever, so that failure rejects.
function instantiate(wasm, hooks) {
    return new Promise((resolve, reject) => {
        createMsxrip({
            ...hooks,
            instantiateWasm: (imports, receive) => {
                WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance),
                    (error) => reject(new Error(`msxrip could not start: ${error}`)));
                return {};
            },
        }).then(resolve, reject);
    });
}

// The instance for the next image, made while the worker waits for it, so
// that an image's run starts on a fresh instance at once. Its hooks call
// whatever the run that takes it puts into `sink`.
let spare = null;

function prepare(wasm) {
    const sink = {};
    const forward = (name) => (...args) => {
        if (sink[name]) sink[name](...args);
    };
    const ready = instantiate(wasm, {
        print: forward('print'),
        printErr: forward('print'),
        onAbort: forward('abort'),
        onStepBegin: forward('stepBegin'),
        onStepEnd: forward('stepEnd'),
        onWarning: forward('warning'),
        onImageListed: forward('imageListed'),
        onImageEnd: forward('imageEnd'),
    }).then((module) => ({ module, sink }));
    // A failure is told to the run that takes this instance.
    ready.catch(() => {});
    spare = { ready };
}

// The spare instance, or one made now; a new spare is made after the run.
function takeInstance(wasm) {
    if (!spare) prepare(wasm);
    const { ready } = spare;
    spare = null;
    return ready;
}

// The image's bytes, read while the instance is made where none is spare:
// from tailFrom on (where given) by the page, which hands them over.
async function readFile(file, name, tailFrom) {
    const handed = tailFrom === undefined ? null : new Promise((resolve) => {
        tail = resolve;
    });
    try {
        if (!handed) return new Uint8Array(await file.arrayBuffer());
        const [head, rest] = await Promise.all([file.slice(0, tailFrom).arrayBuffer(), handed.then((message) => {
            if (message.error !== undefined) throw new Error(message.error);
            return message.bytes;
        })]);
        const size = head.byteLength + rest.byteLength;
        if (!imageStore || imageStore.length < size) imageStore = size <= KEEP_IMAGE ? new Uint8Array(size) : null;
        const whole = imageStore ? imageStore.subarray(0, size) : new Uint8Array(size);
        whole.set(new Uint8Array(head), 0);
        whole.set(new Uint8Array(rest), head.byteLength);
        return whole;
    } catch (error) {
        throw new Error(`${name} could not be read: ${error.message || error}`);
    }
}

// The sample disk, made by the sample maker as the build makes
// share/msxrip/sample.d88.
async function sampleBytes() {
    const said = [];
    const maker = await createSampleMaker({ print: (line) => said.push(line), printErr: (line) => said.push(line) });
    let status;
    try {
        status = maker.callMain(['/sample.d88']);
    } catch (error) {
        status = error && error.name === 'ExitStatus' ? error.status : -1;
    }
    if (status !== 0) throw new Error(`The sample could not be made: ${said.join(' ') || `status ${status}`}`);
    return maker.FS.readFile('/sample.d88');
}

// `post` takes each message for the page (self.postMessage, or nothing for
// the warm-up).
async function run({ name, file, sample, tailFrom }, post = (message, transfer) => self.postMessage(message, transfer)) {
    if (!name || name === '.' || name === '..' || name.includes('/') || name.includes('\0')) {
        throw new Error(`"${name}" is not a name a file can have.`);
    }
    // Where the time goes, for the benchmark: the instance made and the
    // image read and hashed, at once (start; read: the reading alone; hash:
    // the hashing alone), msxrip's run, the folder gathered and zipped.
    const timings = {};
    let clock = performance.now();
    const lap = (what) => {
        const now = performance.now();
        timings[what] = now - clock;
        clock = now;
    };
    const consoleLines = [];
    const note = (line) => consoleLines.push(line);
    let stopped = null;
    // The image's bytes are read while the instance is made.
    const reading = (sample ? sampleBytes() : readFile(file, name, tailFrom))
        .then((read) => {
            timings.read = performance.now() - clock;
            return read;
        });
    // The image's SHA-256 for the manifest, by the browser's own hashing
    // (where the page has it) as soon as the bytes are read: msxrip's own,
    // in WebAssembly, would take most of its run.
    const hashing = reading.then(async (read) => {
        const from = performance.now();
        const sha = await imageSha256(read);
        timings.hash = performance.now() - from;
        return sha;
    });
    const [bytes, { module, sink }, sha] = await Promise.all([reading, takeInstance(wasm), hashing]);
    // What msxrip tells while it runs goes to the page in batches (see
    // PROGRESS_BATCH_MS), the last when it ends.
    let told = [];
    let toldTransfer = [];
    let toldSince = 0;
    const sendTold = () => {
        if (!told.length) return;
        post({ type: 'progress', messages: told }, toldTransfer);
        told = [];
        toldTransfer = [];
    };
    const tell = (message, transfer = []) => {
        const now = performance.now();
        if (!told.length) toldSince = now;
        told.push(message);
        toldTransfer.push(...transfer);
        if (now - toldSince >= PROGRESS_BATCH_MS) sendTold();
    };
    Object.assign(sink, {
        print: note,
        abort: (what) => { stopped = String(what); },
        stepBegin: (heading) => tell({ type: 'step', heading }),
        stepEnd: (heading, program, status, output, warningLines) => tell({
            type: 'report', heading, program, status, text: decoder.decode(output), warningLines: Array.from(warningLines),
        }),
        warning: (line) => tell({ type: 'warning', line }),
        // Each name as the page shows it beside its bytes.
        imageListed: (disks) => {
            for (const disk of disks) for (const entry of disk.entries) entry.shown = shownName(entry.name);
            tell({ type: 'listing', disks }, disks.map((d) => d.present.buffer));
            // The maps take the page longest to draw: it draws them while
            // msxrip goes on.
            sendTold();
        },
        imageEnd: (image) => tell({ type: 'image', ...image }),
    });
    lap('start');
    const FS = module.FS;
    FS.mkdir(WORKDIR);
    // The file system keeps the bytes read as the file's own, not a copy.
    FS.writeFile(`${WORKDIR}/${name}`, bytes, { canOwn: true });
    if (sha) module.knownSha256 = { [`${WORKDIR}/${name}`]: sha };
    FS.chdir(WORKDIR);
    // msxrip runs as root does on the command line, where no permission bit
    // stops it: every lookup, open and new name skips the file system's
    // check of the bits (each check is a call of its own).
    FS.ignorePermissions = true;

    let status;
    let failed = false;
    let failure;
    try {
        // "--" first, so that an image whose name starts with "-" is read
        // as an image, not as options.
        status = module.callMain(['--', name]);
    } catch (error) {
        // exit() from C++ arrives as an ExitStatus; anything else stopped it.
        if (error && error.name === 'ExitStatus') {
            status = error.status;
        } else {
            failed = true;
            failure = error && error.message ? error.message : error;
        }
    }
    // All msxrip told comes before the run's end, or its failure.
    sendTold();
    if (failed || stopped) throw new Error(`msxrip stopped before it ended: ${stopped || failure}`);
    lap('msxrip');

    const besides = FS.readdir(WORKDIR).filter((entry) => entry !== '.' && entry !== '..' && entry !== name);
    const folders = besides.filter((entry) => FS.isDir(FS.stat(`${WORKDIR}/${entry}`).mode));
    const folder = folders.length === 1 ? folders[0] : null;
    const files = [];
    const directories = [];
    if (folder) walk(FS, `${WORKDIR}/${folder}`, '', files, directories);
    // Anything the run wrote beside the folder, or anywhere else on the
    // file system, is no part of the zip: the page says so.
    const strays = besides.filter((entry) => entry !== folder);
    for (const entry of FS.readdir('/')) {
        if (!['.', '..', 'tmp', 'home', 'dev', 'proc', WORKDIR.slice(1)].includes(entry)) strays.push(`/${entry}`);
    }

    let zip = null;
    let zipFolder = null;
    let entries = null;
    const renames = [];
    let missing = [];
    if (folder) {
        ({ missing } = await attribute(FS, `${WORKDIR}/${folder}/manifest.json`, files));
        const all = directories.map((path) => `${path}/`).concat(files.map((f) => f.path));
        const top = msxripZipNames.zipPaths([`${folder}/`]).get(`${folder}/`);
        zipFolder = top.path.slice(0, -1);
        const inside = msxripZipNames.zipPaths(all);
        if (top.why.length) renames.push({ path: `${folder}/`, zipPath: top.path, why: top.why });
        entries = [{ name: `${zipFolder}/`, bytes: new Uint8Array(0) }];
        // Folders and files in one sorted walk, each folder before its
        // contents, as an unzip tool lays them out again.
        const byPath = new Map(files.map((f) => [f.path, f]));
        all.sort(compare);
        for (const path of all) {
            const placed = inside.get(path);
            const file = byPath.get(path);
            entries.push({ name: `${zipFolder}/${placed.path}`, bytes: file ? file.bytes : new Uint8Array(0) });
            if (file) file.zipPath = placed.path;
            const why = [...placed.why];
            const from = file && file.diskName ? file.diskName : path;
            if (from !== path) why.unshift('its name on the disk is not UTF-8 text');
            if (why.length) renames.push({ path: from, zipPath: placed.path, why });
        }
    }
    // The page fills in the card while the zip is made.
    const bytesOf = files.map((f) => f.bytes);
    const listed = files.map(({ bytes: held, ...facts }) => facts);
    post({ type: 'result', status, console: consoleLines.join('\n'), folder, zipFolder, files: listed, renames, missing, strays });
    if (entries) {
        // Stored, not deflated (see zipwrite.js); past the plain zip's
        // 65,535 entries or 4 GiB, fflate writes Zip64.
        const total = entries.reduce((sum, e) => sum + e.bytes.length + 2 * e.name.length + 76, 22);
        if (entries.length <= 0xFFFF && total < 0xFFFFFFFF) {
            zip = msxripZipWrite.storedZip(entries).buffer;
        } else {
            const byName = {};
            for (const e of entries) byName[e.name] = e.bytes;
            zip = fflate.zipSync(byName, { level: 0, mtime: ZIP_TIME }).buffer;
        }
    }
    lap('zip');
    timings.postedAt = performance.timeOrigin + performance.now();
    const transfer = new Set(bytesOf.map((b) => b.buffer));
    if (zip) transfer.add(zip);
    const image = sample ? bytes : null;
    if (image) transfer.add(image.buffer);
    post({ type: 'done', bytes: bytesOf, zip, image, timings }, [...transfer]);
    // This instance is spent; the next image's is made while the page shows
    // this one's.
    prepare(wasm);
}

// Every file under `root`, depth first, as {path, size, bytes} with paths
// relative to root and "/" between names; every folder's relative path.
// The folders are walked by their nodes, each holding its entries by name,
// not by path: every path would be looked up again from "/" on. The bytes
// are the file system's own, not a copy: the instance ends with this run.
function walk(FS, root, prefix, files, directories, folder = FS.lookupPath(root, { follow: true }).node) {
    const names = Object.keys(folder.contents);
    names.sort(compare);
    for (const entry of names) {
        const relative = prefix ? `${prefix}/${entry}` : entry;
        let node = folder.contents[entry];
        // A link counts as what it points to.
        if (FS.isLink(node.mode)) node = FS.lookupPath(`${root}/${relative}`, { follow: true }).node;
        if (FS.isDir(node.mode)) {
            directories.push(relative);
            walk(FS, root, relative, files, directories, node);
        } else if (FS.isFile(node.mode)) {
            // The file system keeps a file written at once as a slice of the
            // module's signed heap view: its bytes are viewed unsigned here.
            const contents = node.contents;
            const data = contents && ArrayBuffer.isView(contents)
                ? new Uint8Array(contents.buffer, contents.byteOffset, node.usedBytes) : FS.readFile(`${root}/${relative}`);
            files.push({ path: relative, size: data.length, bytes: data });
        }
    }
}

// Bytes as lower-case hex, as a digest is written.
function hexOfBytes(bytes) {
    let hex = '';
    for (const b of bytes) hex += b.toString(16).padStart(2, '0');
    return hex;
}

// The names the file system holds are text; the manifest keeps each name's
// bytes as the disk has them. A name's bytes as a key, one character for
// each byte, to compare the two: two names are one key exactly when their
// bytes are the same. An ASCII text is its own bytes.
const ASCII_TEXT = /^[\u0000-\u007f]*$/;

function keyOfText(text) {
    return ASCII_TEXT.test(text) ? text : keyOfBytes(encoder.encode(text));
}

function keyOfBytes(bytes) {
    let key = '';
    for (let at = 0; at < bytes.length; at += 4096) key += String.fromCharCode.apply(null, bytes.subarray(at, at + 4096));
    return key;
}

function bytesOfHex(hex) {
    if (typeof hex !== 'string' || hex.length % 2 || /[^0-9a-fA-F]/.test(hex)) return null;
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(2 * i, 2), 16);
    return out;
}

// A name's bytes as the page shows them: as text where they are UTF-8,
// otherwise each byte that is not as "\xNN".
function shownName(bytes) {
    try {
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
        let out = '';
        let at = 0;
        while (at < bytes.length) {
            const n = utf8Length(bytes, at);
            if (n) {
                out += decoder.decode(bytes.subarray(at, at + n));
                at += n;
            } else {
                out += `\\x${bytes[at].toString(16).padStart(2, '0')}`;
                at += 1;
            }
        }
        return out;
    }
}

// The length of the strict UTF-8 sequence at `at`, or 0.
function utf8Length(bytes, at) {
    const b = bytes[at];
    if (b < 0x80) return 1;
    const n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (!n || at + n > bytes.length) return 0;
    for (let i = 1; i < n; i++) if ((bytes[at + i] & 0xC0) !== 0x80) return 0;
    const c = bytes[at + 1];
    if ((b === 0xE0 && c < 0xA0) || (b === 0xED && c > 0x9F) || (b === 0xF0 && c < 0x90) || (b === 0xF4 && c > 0x8F)) return 0;
    return n;
}

// Each file's program, from the manifest's outputs list, found by its
// name's bytes; a file the module had to name otherwise than the disk does
// is found by its size and SHA-256 among the outputs left over, and keeps
// the disk's name (diskName) for the page to show. Returns the outputs
// the folder does not hold.
async function attribute(FS, manifestPath, files) {
    let manifest;
    try {
        manifest = JSON.parse(decoder.decode(FS.readFile(manifestPath)));
    } catch (error) {
        manifest = null;
    }
    const outputs = [];
    for (const output of (manifest && manifest.outputs) || []) {
        if (!output || typeof output.program !== 'string') continue;
        const facts = { size: output.size, sha256: output.sha256, program: output.program };
        if (output.path_hex !== undefined) {
            const bytes = bytesOfHex(output.path_hex);
            if (bytes) outputs.push({ key: keyOfBytes(bytes), bytes, ...facts });
        } else if (typeof output.path === 'string') {
            // Its bytes are made only should the page show it.
            outputs.push({ key: keyOfText(output.path), text: output.path, bytes: null, ...facts });
        }
    }
    const nameBytes = (o) => o.bytes || (o.bytes = encoder.encode(o.text));
    const byKey = new Map(outputs.map((o) => [o.key, o]));
    const unmatched = [];
    for (const file of files) {
        const output = byKey.get(keyOfText(file.path));
        if (output) {
            file.program = output.program;
            byKey.delete(output.key);
        } else {
            unmatched.push(file);
        }
    }
    const left = [...byKey.values()];
    for (const file of unmatched) {
        file.program = 'msxrip';
        const candidates = left.filter((o) => o.size === file.size);
        if (!candidates.length) continue;
        // Without the browser's SHA-256, only a size no other output has
        // tells.
        const sha = self.crypto && crypto.subtle ? await sha256(file.bytes) : null;
        const at = sha ? left.findIndex((o) => o.size === file.size && o.sha256 === sha)
            : candidates.length === 1 ? left.indexOf(candidates[0]) : -1;
        if (at < 0) continue;
        file.program = left[at].program;
        file.diskName = shownName(nameBytes(left[at]));
        left.splice(at, 1);
    }
    return { missing: left.map((o) => shownName(nameBytes(o))) };
}

// The image's digest, or null where the browser's SHA-256 is missing or
// fails: msxrip then hashes the image itself.
async function imageSha256(bytes) {
    if (!(self.crypto && crypto.subtle)) return null;
    try {
        return await sha256(bytes);
    } catch {
        return null;
    }
}

async function sha256(bytes) {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return hexOfBytes(digest);
}

// Paths in the order of their UTF-16 code units, which for the ASCII names
// of these disks is byte order.
function compare(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
}
