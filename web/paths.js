// Joined into the module's loader after emscripten's own code (--post-js),
// inside its factory, where its path helpers are in reach. Every file
// operation msxrip makes resolves its path in JavaScript, one segment after
// the other, and emscripten's helpers split, filter and join arrays for
// each: a tenth of msxrip's run in the page. A path with no "." or ".."
// segment and no doubled "/" comes out of them as it went in, or with its
// "/"s cleaned up: such a path is handed back at once, any other goes the
// helpers' own way, so that every path resolves as before.

// A "." or ".." segment: only these need the helpers' own walk.
const msxripDotSegment = /(^|\/)\.\.?(\/|$)/;

(function () {
    const normalize = PATH.normalize;
    PATH.normalize = (path) => (path !== '' && path.indexOf('//') < 0 && !msxripDotSegment.test(path) ? path : normalize(path));
    // A "/" more at the start changes nothing: every empty segment is
    // dropped.
    PATH.join2 = (l, r) => PATH.normalize(l === '/' ? `/${r}` : `${l}/${r}`);

    const resolve = PATH_FS.resolve;
    PATH_FS.resolve = function () {
        // The arguments joined from the last back to the first absolute one
        // (or the current folder), as the helper joins them.
        let joined = '';
        let absolute = false;
        for (let i = arguments.length - 1; i >= -1 && !absolute; i--) {
            const path = i >= 0 ? arguments[i] : FS.cwd();
            if (typeof path !== 'string' || !path) return resolve.apply(null, arguments);
            joined = `${path}/${joined}`;
            absolute = path.charAt(0) === '/';
        }
        if (msxripDotSegment.test(joined)) return resolve.apply(null, arguments);
        // Its non-empty segments, "/" between them.
        let start = 0;
        while (joined.charCodeAt(start) === 47) start++;
        let end = joined.length;
        while (end > start && joined.charCodeAt(end - 1) === 47) end--;
        let inner = joined.slice(start, end);
        if (inner.indexOf('//') >= 0) inner = inner.replace(/\/\/+/g, '/');
        return (absolute ? '/' : '') + inner || '.';
    };
})();

// Every path and name the module hands over is read as UTF-8 text; the
// browser's decoder costs more to call than a short ASCII name costs to
// read. ASCII is read here, anything else by emscripten's own reader.
(function () {
    const read = UTF8ArrayToString;
    UTF8ArrayToString = (heap, idx, maxBytesToRead) => {
        const end = maxBytesToRead === undefined ? Infinity : idx + maxBytesToRead;
        let text = '';
        for (let at = idx; at < end; at++) {
            const byte = heap[at];
            if (!byte) return text;
            if (byte >= 0x80 || at - idx >= 256) return read(heap, idx, maxBytesToRead);
            text += String.fromCharCode(byte);
        }
        return text;
    };
})();

// A path's walk from "/", one node after the other, as the file system's
// own lookup walks it, but each step's path made by joining its name on,
// and the names taken from the resolved path one at a time: a resolved
// path is absolute and has no empty, "." or ".." name, for which the
// file system's own walk would split, filter and join it again.
(function () {
    FS.lookupPath = (path, opts = {}) => {
        path = PATH_FS.resolve(FS.cwd(), path);
        if (!path) return { path: '', node: null };
        if (opts.follow_mount === undefined) opts.follow_mount = true;
        if (opts.recurse_count === undefined) opts.recurse_count = 0;
        if (opts.recurse_count > 8) throw new FS.ErrnoError(32);
        let current = FS.root;
        let currentPath = '/';
        for (let start = 1; start < path.length;) {
            let end = path.indexOf('/', start);
            if (end < 0) end = path.length;
            const last = end === path.length;
            if (last && opts.parent) break;
            const name = path.slice(start, end);
            start = end + 1;
            current = FS.lookupNode(current, name);
            currentPath = currentPath === '/' ? `/${name}` : `${currentPath}/${name}`;
            if (FS.isMountpoint(current) && (!last || opts.follow_mount)) current = current.mounted.root;
            if (!last || opts.follow) {
                let count = 0;
                while (FS.isLink(current.mode)) {
                    const link = FS.readlink(currentPath);
                    currentPath = PATH_FS.resolve(PATH.dirname(currentPath), link);
                    current = FS.lookupPath(currentPath, { recurse_count: opts.recurse_count }).node;
                    if (count++ > 40) throw new FS.ErrnoError(32);
                }
            }
        }
        return { path: currentPath, node: current };
    };
})();
