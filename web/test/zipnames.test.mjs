// The zip's names: each row a name as the results folder holds it and the
// name the zip must give it, with whether the page must say why.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { safeName, zipPaths } = require('../zipnames.js');

describe('one name', () => {
    const rows = [
        { behaviour: 'a plain name stays', name: 'MUSIC.DAT', zip: 'MUSIC.DAT', changed: false },
        { behaviour: 'UTF-8 text beyond ASCII stays', name: 'ÉTÉ.DAT', zip: 'ÉTÉ.DAT', changed: false },
        { behaviour: 'kana stay', name: 'ｱｲｳ.DAT', zip: 'ｱｲｳ.DAT', changed: false },
        { behaviour: 'a backslash is no separator', name: '..\\..\\..\\AB', zip: '..＼..＼..＼AB', changed: true },
        { behaviour: 'a drive is no drive', name: 'C:TOP', zip: 'C：TOP', changed: true },
        { behaviour: 'each forbidden character', name: 'a*b?c"d<e>f|g', zip: 'a＊b？c＂d＜e＞f｜g', changed: true },
        { behaviour: 'a slash', name: 'a/b', zip: 'a／b', changed: true },
        { behaviour: 'control characters become pictures', name: 'A\u0001\u001fB', zip: 'A\u2401\u241fB', changed: true },
        { behaviour: 'a trailing full stop is kept visible', name: 'SONG.', zip: 'SONG．', changed: true },
        { behaviour: 'trailing dots and blanks', name: 'A. .', zip: 'A．\u3000．', changed: true },
        { behaviour: 'a name of dots alone', name: '...', zip: '．．．', changed: true },
        { behaviour: 'inner dots and blanks stay', name: 'A B.C D', zip: 'A B.C D', changed: false },
        { behaviour: 'a device name', name: 'CON', zip: 'CON_', changed: true },
        { behaviour: 'a device name with an extension, any case', name: 'nul.txt', zip: 'nul_.txt', changed: true },
        { behaviour: 'a device name before blanks', name: 'AUX .DAT', zip: 'AUX_ .DAT', changed: true },
        { behaviour: 'a port with a digit', name: 'COM1.BIN', zip: 'COM1_.BIN', changed: true },
        { behaviour: 'a port with a superscript digit', name: 'LPT\u00B9', zip: 'LPT\u00B9_', changed: true },
        { behaviour: 'CONIN$', name: 'conin$', zip: 'conin$_', changed: true },
        { behaviour: 'a longer name that starts like a device stays', name: 'CONSOLE.TXT', zip: 'CONSOLE.TXT', changed: false },
        { behaviour: 'COM10 is no port', name: 'COM10', zip: 'COM10', changed: false },
    ];
    for (const { behaviour, name, zip, changed } of rows) {
        test(behaviour, () => {
            const safe = safeName(name);
            assert.equal(safe.name, zip);
            assert.equal(safe.why.length > 0, changed, safe.why.join('; '));
        });
    }
});

describe('a folder', () => {
    const rows = [
        {
            behaviour: 'names equal but for case: the later is numbered',
            paths: ['a.dat', 'A.DAT'],
            zip: ['a.dat', 'A (2).DAT'],
        },
        {
            behaviour: 'case beyond ASCII folds too',
            paths: ['ÉTÉ.DAT', 'éTÉ.DAT'],
            zip: ['ÉTÉ.DAT', 'éTÉ (2).DAT'],
        },
        {
            behaviour: 'a changed name never takes a name that stays',
            paths: ['CON.TXT', 'CON_.TXT'],
            zip: ['CON_ (2).TXT', 'CON_.TXT'],
        },
        {
            behaviour: 'a forbidden character and its fullwidth form',
            paths: ['A?B', 'A？B'],
            zip: ['A？B (2)', 'A？B'],
        },
        {
            behaviour: 'a name changed in a folder\'s name carries to its files',
            paths: ['cut/', 'cut/A:B/', 'cut/A:B/00.BGM'],
            zip: ['cut/', 'cut/A：B/', 'cut/A：B/00.BGM'],
        },
        {
            behaviour: 'a file and a folder equal but for case',
            paths: ['extracted/', 'extracted/x', 'EXTRACTED'],
            zip: ['extracted/', 'extracted/x', 'EXTRACTED (2)'],
        },
        {
            behaviour: 'names in different folders never clash',
            paths: ['a/', 'a/X', 'b/', 'b/x'],
            zip: ['a/', 'a/X', 'b/', 'b/x'],
        },
    ];
    for (const { behaviour, paths, zip } of rows) {
        test(behaviour, () => {
            const mapped = zipPaths(paths);
            assert.deepEqual(paths.map((p) => mapped.get(p).path), zip);
        });
    }

    test('every zip path stays inside its folder and no two are one on Windows', () => {
        const names = ['..', '.', '..\\..', 'C:\\x', '\\\\server\\share', '/etc', 'CON', 'con', 'a.', 'a', 'A ', 'a..',
            '\u0000', 'x\u001f', 'ÉTÉ', 'éTÉ', 'ss', 'ß'];
        // The names as files of one folder (no file system holds "." or
        // ".." as a name, but the rule must not lean on that).
        const paths = names.map((n) => `f/${n.replace(/\//g, '\u2215')}`);
        const mapped = zipPaths(['f/', ...paths]);
        const seen = new Set();
        for (const p of paths) {
            const zip = mapped.get(p).path;
            assert.ok(zip.startsWith('f/'), zip);
            const parts = zip.split('/');
            assert.equal(parts.length, 2, zip);
            assert.ok(!/[\\:*?"<>|\u0000-\u001f]/.test(parts[1]), zip);
            assert.ok(!/[. ]$/.test(parts[1]), zip);
            // Windows folds case one character at a time ("ß" stays "ß").
            const key = [...parts[1]].map((c) => (c.toUpperCase().length === 1 ? c.toUpperCase() : c)).join('');
            assert.ok(!seen.has(key), `${zip} is another name of an earlier one`);
            seen.add(key);
        }
    });
});
