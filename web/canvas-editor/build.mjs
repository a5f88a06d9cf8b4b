// Bundles the editor page into the given folder (default dist/): app.js with its chunks, app.css,
// the editor's fonts and host.html. Nothing in the result is fetched from the network.
import { build } from "esbuild";
import { cpSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] || join(here, "dist"));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await build({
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
});

cpSync(join(here, "node_modules/@excalidraw/excalidraw/dist/prod/fonts"), join(out, "fonts"), { recursive: true });
const html = readFileSync(join(here, "src/host.html"), "utf8").replace(
  '<script src="./app.js"></script>',
  '<script type="module" src="./app.js"></script>',
);
writeFileSync(join(out, "host.html"), html);
