// The names a results folder's files get in its zip. Whoever unpacks the
// zip (on Windows most of all) must get every file, each inside the
// folder, none under a name the host reads as another: so each part of a
// path keeps its name where Windows takes it as it is, and otherwise gets
// the nearest name it does take, which the page lists beside the reason.
//
//   - "\", "/", ":", "*", "?", '"', "<", ">" and "|" become their fullwidth
//     forms ("＼", "／", "："...): an unpacker that reads "\" as a
//     separator, or a drive in "C:", never sees one;
//   - control characters (U+0000 to U+001F) become their pictures ("␀" to
//     "␟");
//   - trailing full stops and blanks, which Windows drops, become "．" and
//     "　" (U+FF0E, U+3000);
//   - the device names (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9
//     and LPT0 to LPT9, the superscript digits ¹ ² ³ included, in any case
//     and with any extension) get "_" after the device: "CON.TXT" is
//     "CON_.TXT";
//   - a name equal to an earlier one of its folder once case is folded, as
//     Windows folds it, gets " (2)", " (3)"... before its extension. Names
//     that needed no change keep theirs; only the changed ones and the
//     later of two equal ones are renamed.
//
// Used by the worker (it is part of the worker's source) and by the tests
// under Node.js.
'use strict';

(function (root) {
    const FORBIDDEN = '\\/:*?"<>|';
    const DEVICES = new Set(['CON', 'PRN', 'AUX', 'NUL', 'CONIN$', 'CONOUT$']);
    const PORT_DIGITS = '0123456789\u00B9\u00B2\u00B3';

    // A name with no control or forbidden character that does not end in a
    // full stop or blank keeps its characters: only a device may change it.
    const PLAIN = /^[^\u0000-\u001f\\/:*?"<>|]*$/;
    const TRAILING = /[. ]$/;

    // One name made safe for Windows: {name, why}, why empty when the name
    // stays as it is.
    function safeName(name) {
        const why = [];
        if (PLAIN.test(name) && !TRAILING.test(name)) return deviceSafe(name, why);
        let out = '';
        let changed = false;
        for (const ch of name) {
            const code = ch.codePointAt(0);
            if (code < 0x20) {
                out += String.fromCodePoint(0x2400 + code);
                changed = true;
            } else if (FORBIDDEN.includes(ch)) {
                out += String.fromCodePoint(code + 0xFEE0);
                if (!why.includes(`Windows forbids "${ch}" in a name`)) why.push(`Windows forbids "${ch}" in a name`);
            } else {
                out += ch;
            }
        }
        if (changed) why.push('Windows forbids control characters in a name');
        let end = out.length;
        while (end > 0 && (out[end - 1] === '.' || out[end - 1] === ' ')) end--;
        if (end < out.length) {
            const tail = out.slice(end).replace(/\./g, '\uFF0E').replace(/ /g, '\u3000');
            out = out.slice(0, end) + tail;
            why.push('Windows drops full stops and blanks at the end of a name');
        }
        return deviceSafe(out, why);
    }

    // `out` with "_" after a device's name, and why.
    function deviceSafe(name, why) {
        let out = name;
        // Windows goes by the part before the first full stop, less its
        // trailing blanks, in any case.
        const dot = out.indexOf('.');
        let stem = dot < 0 ? out.length : dot;
        while (stem > 0 && out[stem - 1] === ' ') stem--;
        const device = out.slice(0, stem).toUpperCase();
        const isPort = device.length === 4 && (device.startsWith('COM') || device.startsWith('LPT')) &&
            PORT_DIGITS.includes(device[3]);
        if (DEVICES.has(device) || isPort) {
            out = `${out.slice(0, stem)}_${out.slice(stem)}`;
            why.push(`Windows keeps the name ${out.slice(0, stem)} for a device`);
        }
        return { name: out, why };
    }

    // ASCII folds one to one.
    const ASCII = /^[\u0000-\u007f]*$/;

    // Case folded one character at a time, as Windows compares names: a
    // character whose upper case is more than one character stays itself.
    function folded(name) {
        if (ASCII.test(name)) return name.toUpperCase();
        let out = '';
        for (const ch of name) {
            const upper = ch.toUpperCase();
            out += [...upper].length === 1 ? upper : ch;
        }
        return out;
    }

    function numbered(name, n) {
        const dot = name.lastIndexOf('.');
        return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }

    // The names of one folder's entries, in the order given: their zip
    // names and why each changed.
    function folderNames(names) {
        const safe = names.map(safeName);
        const taken = new Set();
        const result = new Array(names.length);
        // Names that need no change are placed first, so that a changed
        // name never takes one away from a file that keeps its own.
        const order = [...names.keys()].sort((a, b) => (safe[a].why.length === 0 ? 0 : 1) - (safe[b].why.length === 0 ? 0 : 1));
        for (const i of order) {
            let { name } = safe[i];
            const why = [...safe[i].why];
            if (taken.has(folded(name))) {
                const first = name;
                let n = 2;
                while (taken.has(folded(numbered(first, n)))) n++;
                name = numbered(first, n);
                why.push(`Windows takes "${first}" for the same name as another file of its folder`);
            }
            taken.add(folded(name));
            result[i] = { name, why };
        }
        return result;
    }

    // paths: the results folder's entries, relative to it with "/" between
    // names, every folder listed (as "sub/") before its contents. Returns a
    // Map from each path to {path, why}: its path in the zip (each name made
    // safe, folders ending in "/") and why any name on it changed.
    function zipPaths(paths) {
        const tree = { children: new Map() };
        for (const path of paths) {
            const isFolder = path.endsWith('/');
            const parts = (isFolder ? path.slice(0, -1) : path).split('/');
            let node = tree;
            for (const part of parts) {
                if (!node.children.has(part)) node.children.set(part, { children: new Map() });
                node = node.children.get(part);
            }
        }
        const mapped = new Map();
        const visit = (node, from, to) => {
            const names = [...node.children.keys()];
            const zipped = folderNames(names);
            names.forEach((name, i) => {
                const child = node.children.get(name);
                child.zip = `${to}${zipped[i].name}`;
                child.why = zipped[i].why;
                mapped.set(`${from}${name}`, child);
                visit(child, `${from}${name}/`, `${child.zip}/`);
            });
        };
        visit(tree, '', '');
        const out = new Map();
        for (const path of paths) {
            const isFolder = path.endsWith('/');
            const node = mapped.get(isFolder ? path.slice(0, -1) : path);
            out.set(path, { path: node.zip + (isFolder ? '/' : ''), why: node.why });
        }
        return out;
    }

    const api = { safeName, zipPaths, folded };
    if (typeof module !== 'undefined' && module.exports) module.exports = api;
    else root.msxripZipNames = api;
})(typeof self !== 'undefined' ? self : globalThis);
