// gjs gnome_extension_check.js FOLDER
//
// The GNOME Shell extension in FOLDER as the shell will read it:
// extension.js compiles (a syntax error fails with its line), and
// metadata.json is JSON that names the folder's own uuid and the shell
// versions it is for.
const {GLib} = imports.gi;
const System = imports.system;

const folder = ARGV[0];
let failed = false;

function fail(text) {
    printerr(`${folder}/${text}`);
    failed = true;
}

function read(name) {
    const [, bytes] = GLib.file_get_contents(GLib.build_filenamev([folder, name]));
    return new TextDecoder().decode(bytes);
}

// How many lines a compiled function's body starts below its first line.
function bodyOffset() {
    try {
        new Function('(;');
    } catch (e) {
        return e.lineNumber - 1;
    }
    return 0;
}

try {
    new Function(read('extension.js'));
} catch (e) {
    if (e instanceof SyntaxError)
        fail(`extension.js:${e.lineNumber - bodyOffset()}: ${e.name}: ${e.message}`);
    else
        fail(`extension.js: ${e.message}`);
}

try {
    const metadata = JSON.parse(read('metadata.json'));
    if (metadata.uuid !== GLib.path_get_basename(folder))
        fail(`metadata.json: uuid ${metadata.uuid} is not the folder's name`);
    if (!Array.isArray(metadata['shell-version']) || metadata['shell-version'].length === 0)
        fail('metadata.json: no shell-version list');
    if (!metadata.name)
        fail('metadata.json: no name');
} catch (e) {
    fail(`metadata.json: ${e.message}`);
}

System.exit(failed ? 1 : 0);
