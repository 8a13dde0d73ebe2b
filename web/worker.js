// The page's worker: runs msxrip on one image at a time, each in a module
// instance of its own on an in-memory file system, and hands back
// everything it made.
//
// The build joins four parts into this worker's source: the WebAssembly
// module as base64 (msxripWasm), fflate (which sets self.fflate), the
// module's loader (createMsxrip) and this file. The module is compiled
// once; every image gets a fresh instance of it, with its own memory and
// files, so that each runs on fresh program state. The page keeps the
// worker for the next image and ends it when a run fails or is stopped.
//
// Messages, each a plain object:
//   page -> worker  {type: 'warm'}
//                     compile the module now, before the first image
//                   {type: 'run', name, file}
//                     name: the image's file name; file: the File to read;
//                     the next only after this one's 'done' or 'failed'
//   worker -> page  {type: 'step', text}
//                     before each program msxrip runs: msxrip's heading
//                     for it
//                   {type: 'report', heading, status, text}
//                     after it: its report (stdout and stderr as written)
//                     and its exit status
//                   {type: 'done', status, console, folder, files, zip}
//                     msxrip's exit status and its whole output; the results
//                     folder's name; every file in it as {path, size,
//                     program, bytes}, sorted by path; the folder as one zip
//                     (ArrayBuffer), named folder + '.zip'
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

let compiled = null;
function compiledModule() {
    if (!compiled) {
        const text = atob(msxripWasm);
        const bytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        compiled = WebAssembly.compile(bytes);
    }
    return compiled;
}

self.onmessage = (event) => {
    const message = event.data;
    if (message && message.type === 'warm') {
        compiledModule();
        return;
    }
    if (!message || message.type !== 'run') return;
    run(message.name, message.file).catch((error) => {
        self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
    });
};

async function run(name, file) {
    let bytes;
    try {
        bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
        throw new Error(`${name} could not be read: ${error.message || error}`);
    }
    const consoleLines = [];
    let stopped = null;
    // msxrip prints each program's heading ("== tunerip MUSIC.DAT") just
    // before it runs the program: the step and the report go under it.
    let heading = null;
    const note = (line) => {
        consoleLines.push(line);
        if (line.startsWith('== ')) heading = line.slice(3);
    };
    let current = null;
    const wasm = await compiledModule();
    // An instance that cannot be made leaves the loader waiting for ever:
    // that failure ends the wait.
    let refuse = null;
    const refused = new Promise((resolve, reject) => { refuse = reject; });
    const module = await Promise.race([refused, createMsxrip({
        instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance),
                (error) => refuse(new Error(`msxrip could not start: ${error}`)));
            return {};
        },
        print: note,
        printErr: note,
        onAbort: (what) => { stopped = String(what); },
        onStep: (command) => {
            current = heading || command;
            heading = null;
            self.postMessage({ type: 'step', text: current });
        },
        onReport: (command, status, output) =>
            self.postMessage({ type: 'report', heading: current || command, status, text: decoder.decode(output) }),
    })]);
    const FS = module.FS;
    FS.mkdir(WORKDIR);
    FS.writeFile(`${WORKDIR}/${name}`, bytes);
    FS.chdir(WORKDIR);

    let status;
    try {
        // "--" first, so that an image whose name starts with "-" is read
        // as an image, not as options.
        status = module.callMain(['--', name]);
    } catch (error) {
        // exit() from C++ arrives as an ExitStatus; anything else stopped it.
        if (error && error.name === 'ExitStatus') status = error.status;
        else throw new Error(`msxrip stopped before it ended: ${stopped || (error && error.message ? error.message : error)}`);
    }
    if (stopped) throw new Error(`msxrip stopped before it ended: ${stopped}`);

    const folders = FS.readdir(WORKDIR).filter((entry) => entry !== '.' && entry !== '..' &&
        FS.isDir(FS.stat(`${WORKDIR}/${entry}`).mode));
    const folder = folders.length === 1 ? folders[0] : null;
    const files = [];
    const directories = [];
    if (folder) walk(FS, `${WORKDIR}/${folder}`, '', files, directories);
    const makers = folder ? programsOf(FS, `${WORKDIR}/${folder}/manifest.json`) : new Map();
    for (const file of files) file.program = makers.get(file.path) || 'msxrip';

    let zip = null;
    if (folder) {
        const entries = {};
        entries[`${folder}/`] = new Uint8Array(0);
        // Folders and files in one sorted walk, each folder before its
        // contents, as an unzip tool lays them out again.
        const all = directories.map((path) => ({ path: `${path}/`, bytes: new Uint8Array(0) })).concat(files);
        all.sort((a, b) => compare(a.path, b.path));
        for (const entry of all) entries[`${folder}/${entry.path}`] = entry.bytes;
        // Stored, not deflated: compressing took longer than msxrip's
        // whole run, for files that are saved on this very machine.
        zip = fflate.zipSync(entries, { level: 0, mtime: ZIP_TIME }).buffer;
    }
    const transfer = files.map((file) => file.bytes.buffer);
    if (zip) transfer.push(zip);
    self.postMessage({ type: 'done', status, console: consoleLines.join('\n'), folder, files, zip }, transfer);
}

// Every file under `root`, depth first, as {path, size, bytes} with paths
// relative to root and "/" between names; every folder's relative path.
function walk(FS, root, prefix, files, directories) {
    const names = FS.readdir(prefix ? `${root}/${prefix}` : root).filter((n) => n !== '.' && n !== '..');
    names.sort(compare);
    for (const entry of names) {
        const relative = prefix ? `${prefix}/${entry}` : entry;
        const full = `${root}/${relative}`;
        const stat = FS.stat(full);
        if (FS.isDir(stat.mode)) {
            directories.push(relative);
            walk(FS, root, relative, files, directories);
        } else if (FS.isFile(stat.mode)) {
            const data = FS.readFile(full);
            files.push({ path: relative, size: data.length, bytes: data });
        }
    }
}

// The program that made each output, from the manifest's outputs list.
function programsOf(FS, manifestPath) {
    const makers = new Map();
    let manifest;
    try {
        manifest = JSON.parse(decoder.decode(FS.readFile(manifestPath)));
    } catch (error) {
        return makers;
    }
    for (const output of (manifest && manifest.outputs) || []) {
        if (output && typeof output.path === 'string' && typeof output.program === 'string') {
            makers.set(output.path, output.program);
        }
    }
    return makers;
}

// Paths in the order of their UTF-16 code units, which for the ASCII names
// of these disks is byte order.
function compare(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
}
