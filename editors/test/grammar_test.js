// Tokenises module-language sources with the TextMate engine (vscode-textmate
// on vscode-oniguruma) and the grammar editors/pellamy.tmLanguage.json.
//
//   node grammar_test.js NODE_MODULES [--clean FILE...] [--marked FILE...]
//
// A token is invalid when one of its scopes is invalid.* or when it holds
// anything but white space and carries no scope beyond the grammar's own
// (text the grammar does not account for). A --clean file may have no
// invalid token. In a --marked file every line that ends in the comment
// "// invalid" must have an invalid token, and no other line may; a line
// that ends in "// code" may have no token in a declaration's scope (the
// header's and the resources' words, a menu's or an image's region); a line
// that ends in "// keyword WORD" must give WORD a keyword's scope. Prints
// each fault as FILE:LINE:COLUMN and exits with status 1 if there is one.
'use strict';

const fs = require('fs');
const path = require('path');

const [modules, ...rest] = process.argv.slice(2);
if (!modules || rest.length === 0) {
  console.error('usage: grammar_test.js NODE_MODULES [--clean FILE...] [--marked FILE...]');
  process.exit(2);
}
let vsctm, oniguruma;
try {
  vsctm = require(path.join(modules, 'vscode-textmate'));
  oniguruma = require(path.join(modules, 'vscode-oniguruma'));
} catch (e) {
  console.error(`grammar_test: the TextMate engine is not installed in ${modules} ` +
                `(the "editor grammar set-up" step of scripts/test.sh, or editors/install.sh DIR, ` +
                `installs it): ${e.message}`);
  process.exit(1);
}

const grammarPath = path.join(__dirname, '..', 'pellamy.tmLanguage.json');

// The scopes that only declarations at the top level give.
const declarationScope = /^(meta\.(menu|image)|keyword\.other\.|constant\.language\.(colors|icon))/;

function invalidTokens(grammar, text) {
  const found = [];     // {line, column, text, scopes}
  const declared = [];  // tokens in a declaration's scope, the same way
  const keywords = [];  // tokens in a keyword's scope, the same way
  let state = vsctm.INITIAL;
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  lines.forEach((line, index) => {
    const result = grammar.tokenizeLine(line, state);
    for (const token of result.tokens) {
      const piece = line.substring(token.startIndex, token.endIndex);
      const marked = token.scopes.some((s) => s.startsWith('invalid'));
      const unscoped = token.scopes.length === 1 && /\S/.test(piece);
      const at = {line: index + 1, column: token.startIndex + 1, text: piece,
                  scopes: token.scopes};
      if (marked || unscoped) found.push(at);
      if (token.scopes.some((s) => declarationScope.test(s))) declared.push(at);
      if (token.scopes.some((s) => s.startsWith('keyword.'))) keywords.push(at);
    }
    state = result.ruleStack;
  });
  return {found, declared, keywords, lines};
}

async function main() {
  const wasm = fs.readFileSync(path.join(modules, 'vscode-oniguruma', 'release', 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.length));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) => scopeName === 'source.pellamy'
        ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
        : null,
  });
  const grammar = await registry.loadGrammar('source.pellamy');
  if (!grammar) throw new Error(`cannot load ${grammarPath}`);

  let mode = null;
  let faults = 0;
  let files = 0;
  const fault = (file, line, column, what) => {
    console.log(`${file}:${line}:${column}: ${what}`);
    ++faults;
  };
  for (const arg of rest) {
    if (arg === '--clean' || arg === '--marked') {
      mode = arg;
      continue;
    }
    if (!mode) throw new Error(`${arg}: say --clean or --marked first`);
    ++files;
    const {found, declared, keywords, lines} = invalidTokens(grammar, fs.readFileSync(arg, 'utf8'));
    const describe = (t) => `invalid token '${t.text}' (${t.scopes.slice(1).join(' ') || 'no scope'})`;
    if (mode === '--clean') {
      for (const t of found) fault(arg, t.line, t.column, describe(t));
      continue;
    }
    const badLines = new Set(found.map((t) => t.line));
    let marks = 0;
    lines.forEach((text, index) => {
      const wanted = /\/\/ invalid\s*$/.test(text);
      if (wanted || /\/\/ code\s*$/.test(text)) ++marks;
      if (wanted && !badLines.has(index + 1)) fault(arg, index + 1, 1, 'no invalid token on this line');
      const keyword = /\/\/ keyword (\w+)\s*$/.exec(text);
      if (keyword) {
        ++marks;
        if (!keywords.some((t) => t.line === index + 1 && t.text.trim() === keyword[1]))
          fault(arg, index + 1, 1, `'${keyword[1]}' has no keyword's scope on this line`);
      }
    });
    const declaredLines = new Set();
    for (const t of declared) {
      if (!/\/\/ code\s*$/.test(lines[t.line - 1]) || declaredLines.has(t.line)) continue;
      declaredLines.add(t.line);
      fault(arg, t.line, t.column,
            `'${t.text}' is taken as a declaration (${t.scopes.slice(1).join(' ')})`);
    }
    for (const t of found) {
      if (!/\/\/ invalid\s*$/.test(lines[t.line - 1])) fault(arg, t.line, t.column, describe(t));
    }
    if (marks === 0) fault(arg, 1, 1, 'no line is marked "// invalid", "// code" or "// keyword WORD"');
  }
  if (files === 0) fault('grammar_test', 0, 0, 'no file given');
  console.log(faults === 0 ? `grammar_test: ${files} file(s) tokenised as expected`
                           : `grammar_test: ${faults} fault(s)`);
  process.exit(faults === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(`grammar_test: ${e.stack || e}`);
  process.exit(1);
});
