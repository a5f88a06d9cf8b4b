// Bundles the editor page into the given folder (default dist/): app.js with its chunks, app.css,
// the editor's fonts and host.html. Nothing in the result is fetched from the network. The few
// changes to the editor library's own code are in patches/library.json and are applied to its
// files as they are bundled; one that no longer fits the installed library stops the build.
import { build } from "esbuild";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] || join(here, "dist"));

const patches = JSON.parse(readFileSync(join(here, "patches/library.json"), "utf8"));
const patchedFiles = new Map();
for (const patch of patches) {
  const file = resolve(here, patch.file);
  if (!patchedFiles.has(file)) patchedFiles.set(file, []);
  patchedFiles.get(file).push(patch);
}
const libraryPatches = {
  name: "library-patches",
  setup(bundler) {
    bundler.onLoad({ filter: /\.js$/ }, (args) => {
      const wanted = patchedFiles.get(args.path);
      if (!wanted) return undefined;
      let text = readFileSync(args.path, "utf8");
      for (const patch of wanted) {
        const at = text.indexOf(patch.find);
        if (at < 0 || text.indexOf(patch.find, at + 1) >= 0) {
          throw new Error(`patch does not fit ${patch.file} once: ${patch.find}`);
        }
        text = text.slice(0, at) + patch.replace + text.slice(at + patch.find.length);
      }
      patchedFiles.delete(args.path);
      return { contents: text, loader: "js" };
    });
    bundler.onEnd(() => {
      for (const [file] of patchedFiles) throw new Error(`a patched file was not bundled: ${file}`);
    });
  },
};

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const result = await build({
  metafile: true,
  entryPoints: { app: join(here, "src/main.jsx") },
  outdir: out,
  bundle: true,
  minify: true,
  format: "esm",
  splitting: true,
  chunkNames: "chunks/[name]-[hash]",
  target: ["chrome102"],
  jsx: "automatic",
  loader: { ".js": "jsx" },
  conditions: ["production"],
  define: { "process.env.NODE_ENV": '"production"' },
  external: ["*.woff2"],
  logLevel: "warning",
  plugins: [libraryPatches],
});

cpSync(join(here, "node_modules/@excalidraw/excalidraw/dist/prod/fonts"), join(out, "fonts"), { recursive: true });
// Every module app.js imports before it runs, asked for at the top of the page: they load and
// compile while the page waits for its scene, instead of one level of imports after another.
const outputs = result.metafile.outputs;
const entry = Object.keys(outputs).find((file) => outputs[file].entryPoint && resolve(file) === join(out, "app.js"));
if (!entry) throw new Error("the bundle has no app.js");
const preloaded = [];
const pending = [entry];
while (pending.length) {
  const file = pending.shift();
  if (preloaded.includes(file)) continue;
  preloaded.push(file);
  for (const imported of outputs[file].imports) {
    if (imported.kind === "import-statement" && !imported.external) pending.push(imported.path);
  }
}
const preloads = preloaded
  .map((file) => `<link rel="modulepreload" href="./${relative(out, resolve(file)).split(sep).join("/")}">`)
  .join("\n");
const sceneScript = '<script id="vantory-initial-scene">';
let html = readFileSync(join(here, "src/host.html"), "utf8");
if (html.split(sceneScript).length !== 2) throw new Error("host.html must hold the scene script once");
html = html
  .replace(sceneScript, `${preloads}\n${sceneScript}`)
  // Run as soon as it is loaded, not once the page is parsed: the parser waits for the scene script,
  // which comes with the page's text, and the bundle is evaluated meanwhile.
  .replace('<script src="./app.js"></script>', '<script type="module" async src="./app.js"></script>');
writeFileSync(join(out, "host.html"), html);
