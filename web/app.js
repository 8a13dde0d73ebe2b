// The page: takes images from the file input or a drop, runs each in a
// worker of its own (one at a time, in the order given) and shows what
// msxrip made of it. See worker.js for the messages between the two.
'use strict';

(() => {
    // Larger files are refused before they are read: no disk image of these
    // games comes near it, and the page must stay within a browser's memory.
    const LIMIT = 64 * 1024 * 1024;
    // The hex view shows this much at a time.
    const VIEW_STEP = 16 * 1024;

    const input = document.getElementById('images');
    const drop = document.getElementById('drop');
    const runs = document.getElementById('runs');
    const status = document.getElementById('status');
    const template = document.getElementById('run-template');
    const numbers = new Intl.NumberFormat('en');

    const queue = [];
    let busy = false;
    let workerUrl = null;
    let idleWorker = null;

    // The first worker starts with the page and compiles the module while
    // the user picks an image.
    idleWorker = new Worker(workerSourceUrl());
    idleWorker.postMessage({ type: 'warm' });

    input.addEventListener('change', () => {
        take(input.files);
        // The same file chosen again is a new run.
        input.value = '';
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
        if (event.dataTransfer) take(event.dataTransfer.files);
    });

    function take(files) {
        for (const file of Array.from(files || [])) {
            const card = makeCard(file.name);
            queue.push({ file, card });
        }
        pump();
    }

    function pump() {
        if (busy || queue.length === 0) return;
        busy = true;
        const job = queue.shift();
        runJob(job).finally(() => {
            busy = false;
            pump();
        });
    }

    function announce(text) {
        status.textContent = text;
    }

    // --- One image ---------------------------------------------------------

    async function runJob({ file, card }) {
        const started = performance.now();
        if (file.size > LIMIT) {
            card.setState('refused', 'too big');
            card.verdict('bad', [`${file.name} is ${numbers.format(file.size)} bytes: this page takes files of up to 64 MB (${numbers.format(LIMIT)} bytes).`]);
            announce(`${file.name}: refused, over 64 MB`);
            return;
        }
        card.setState('running', 'running');
        announce(`${file.name}: running`);
        await new Promise((resolve) => {
            const worker = idleWorker || new Worker(workerSourceUrl());
            idleWorker = null;
            let over = false;
            // A worker whose run ended is kept for the next image; one that
            // failed or was stopped is ended.
            const finish = (keep) => {
                if (over) return;
                over = true;
                worker.onmessage = null;
                worker.onerror = null;
                if (keep) idleWorker = worker;
                else worker.terminate();
                card.stop.hidden = true;
                resolve();
            };
            card.stop.hidden = false;
            card.stop.onclick = () => {
                card.setState('failed', 'stopped');
                card.verdict('bad', ['Stopped before msxrip ended.']);
                announce(`${file.name}: stopped`);
                finish();
            };
            worker.onmessage = (event) => {
                const message = event.data;
                if (message.type === 'step') {
                    card.step(message.text);
                } else if (message.type === 'report') {
                    card.report(message.heading, message.status, message.text);
                } else if (message.type === 'done') {
                    card.done(file.name, message);
                    // From the file taken to everything shown, for the benchmark.
                    card.node.dataset.elapsedMs = (performance.now() - started).toFixed(1);
                    finish(true);
                } else if (message.type === 'failed') {
                    card.setState('failed', 'failed');
                    card.verdict('bad', [message.message]);
                    announce(`${file.name}: failed`);
                    finish();
                }
            };
            worker.onerror = (event) => {
                event.preventDefault();
                card.setState('failed', 'failed');
                card.verdict('bad', [`The worker stopped: ${event.message || 'unknown error'}`]);
                announce(`${file.name}: failed`);
                finish();
            };
            // The worker reads the file itself, off the page's thread.
            worker.postMessage({ type: 'run', name: file.name, file });
        });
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

        const card = {
            node,
            stop: $('.stop'),
            setState(state, label) {
                node.dataset.state = state;
                $('.state').textContent = label;
            },
            verdict(kind, lines, wordsLines = []) {
                const box = $('.verdict');
                box.hidden = false;
                box.className = `verdict ${kind}`;
                box.setAttribute('role', kind === 'bad' ? 'alert' : 'status');
                box.replaceChildren();
                for (const line of lines) box.append(element('p', {}, line));
                if (wordsLines.length) box.append(element('p', { class: 'words' }, wordsLines.join('\n')));
            },
            step(text) {
                $('.steps').append(element('li', {}, text));
            },
            report(heading, exitStatus, text) {
                $('.reports').hidden = false;
                const kinds = linesOf(text).map(kindOf);
                const warnings = kinds.filter((kind) => kind === 'warning').length;
                const flagged = exitStatus !== 0 || warnings > 0 || kinds.includes('error');
                // A clean report stays folded under its heading; one that
                // failed or warned is shown.
                const section = element('details', { class: 'report' });
                section.open = flagged;
                const note = exitStatus !== 0 ? `status ${exitStatus}`
                    : warnings > 0 ? `status 0, ${warnings} warning${warnings === 1 ? '' : 's'}` : 'status 0';
                const title = element('h4', {}, heading + ' ');
                title.append(element('span', { class: flagged ? 'status bad' : 'status' }, note));
                section.append(element('summary', {}, title), markedLines(text));
                $('.report-list').append(section);
                const step = $('.steps').lastElementChild;
                if (step) {
                    step.append(element('span', { class: 'step-note' }, ` ${note}`));
                    if (flagged) step.classList.add('bad');
                }
            },
            done(imageName, result) {
                const lines = result.console.split('\n');
                $('.reports').hidden = false;
                $('.console pre').replaceChildren(markedLines(result.console));
                // msxrip's own words: its messages and its summary.
                const summaryAt = lines.findIndex((line) => line.startsWith('== summary'));
                const summary = summaryAt >= 0 ? lines.slice(summaryAt + 1) : [];
                const own = lines.filter((line) => line.startsWith('msxrip: ') && !summary.includes(line))
                    .concat(summary).filter((line) => line !== '');
                const warned = result.files.length > 0 && result.status !== 0;
                if (result.status === 0) {
                    card.setState('done', 'done');
                    card.verdict('good', [`${numbers.format(result.files.length)} files in ${result.folder}/.`], own);
                } else if (warned) {
                    card.setState('warnings', `status ${result.status}`);
                    card.verdict('warn', [`msxrip ended with status ${result.status}: look at the marked lines below. ${numbers.format(result.files.length)} files in ${result.folder}/.`], own);
                } else {
                    card.setState('refused', `status ${result.status}`);
                    card.verdict('bad', [`msxrip ended with status ${result.status}.`], own);
                }
                if (result.folder && result.zip) {
                    const zipName = `${result.folder}.zip`;
                    const link = $('.zip');
                    link.href = URL.createObjectURL(new Blob([result.zip], { type: 'application/zip' }));
                    link.download = zipName;
                    link.textContent = `Download everything (${zipName}, ${sizeText(result.zip.byteLength)})`;
                    link.hidden = false;
                    showFiles(result.folder, result.files);
                }
                const count = result.files.length;
                announce(`${imageName}: ${$('.state').textContent}${count ? `, ${numbers.format(count)} files` : ''}`);
            },
        };

        function showFiles(folder, files) {
            $('.outputs').hidden = false;
            $('caption').textContent = `${numbers.format(files.length)} files in ${folder}/`;
            const body = $('tbody');
            files.forEach((file) => {
                const row = element('tr');
                // A long path may break after each "/" in a narrow window.
                const parts = file.path.split('/');
                const pick = element('button', { type: 'button', 'aria-label': `View ${file.path}` },
                    ...parts.flatMap((part, i) => (i < parts.length - 1 ? [`${part}/`, element('wbr')] : [part])));
                pick.addEventListener('click', () => view(row, file));
                const save = element('button', { type: 'button', class: 'quiet save', 'aria-label': `Download ${file.path}` },
                    'Download');
                save.addEventListener('click', () => download(file.bytes, file.path.split('/').pop()));
                row.append(element('td', { class: 'path' }, pick),
                    element('td', { class: 'num' }, numbers.format(file.size)),
                    element('td', {}, file.program),
                    element('td', {}, save));
                body.append(row);
            });
        }

        function view(row, file) {
            for (const other of node.querySelectorAll('tr.selected')) other.classList.remove('selected');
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

        return card;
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

    function sizeText(bytes) {
        if (bytes < 1024) return `${bytes} bytes`;
        if (bytes < 1024 * 1024) return `${numbers.format(Math.round(bytes / 1024))} KB`;
        return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
    }

    // A report's lines, split at "\n" as msxrip splits them; a last "\n"
    // ends the last line and starts no empty one.
    function linesOf(text) {
        return text.endsWith('\n') ? text.slice(0, -1).split('\n') : text.split('\n');
    }

    // 'warning' for a line that msxrip counts as a warning (it starts with
    // "warning: "; msxrip drops a CR at the line's end, which leaves the
    // start as it is), 'error' for a program's error line, otherwise null.
    function kindOf(line) {
        if (line.startsWith('warning: ')) return 'warning';
        if (line.startsWith('error: ')) return 'error';
        return null;
    }

    // A report's text with each warning line and each error line marked.
    function markedLines(text) {
        const pre = element('pre');
        const lines = linesOf(text);
        lines.forEach((line, index) => {
            const kind = kindOf(line);
            pre.append(kind ? element('span', { class: `line-${kind}` }, line) : document.createTextNode(line));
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
