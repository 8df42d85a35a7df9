// What the packages of one application weigh three ways (files and bytes below node_modules):
//   ours      the node_modules entries of the tool's app.zip, unpacked into UNPACKED
//   packager  the field's established packager's default file rules applied to the same tree:
//             the production dependencies of PROJECT's package.json with everything they need,
//             filtered by the rules written down below
//   opened    the files below node_modules that Node opened while the packed application
//             started (TRACE: `strace -f -e trace=openat` of `node out/main/index.js` in UNPACKED)
//
//   node bench/packed_contents.mjs NAME PROJECT UNPACKED TRACE   (prints one JSON line)
import fs from "node:fs";
import path from "node:path";

const [name, project, unpacked, trace] = process.argv.slice(2);

// The established packager's default `files` rules, as its documentation gives them
// (electron.build, "Application Contents" and FilesBuildOptions.files), on paths relative to the
// application folder. Only production dependencies are packed. The documentation gives the
// declarations rule as "*.d.ts files inside node_modules": read so, at any depth. The framework's
// tool packages (@vorkantel/*) stand where that packager's own runtime stands: never packed.
const rootNames = new Set(["CHANGELOG.md", "README.md", "README", "readme.md", "readme"]);
const rootFolders = new Set(["test", "__tests__", "tests", "powered-test", "example", "examples"]);
const anyExtensions = new Set(["iml", "o", "hprof", "orig", "pyc", "pyo", "rbc", "swp", "csproj", "sln", "xproj"]);
const anyNames = new Set([".DS_Store", ".git", ".hg", ".svn", "CVS", "RCS", "SCCS", ".gitignore", ".gitattributes",
  "__pycache__", "thumbs.db", ".flowconfig", ".idea", ".vs", ".nyc_output", "appveyor.yml", ".travis.yml",
  "circle.yml", "npm-debug.log", "yarn.lock", ".yarn-integrity", ".yarn-metadata.json"]);

// Whether the rules leave out rel ("node_modules/a/b/c", "/"-separated).
function packagerLeavesOut(rel) {
  const parts = rel.split("/");
  for (let i = 0; i < parts.length; i++) {
    const seg = parts[i];
    if (anyNames.has(seg) || seg.startsWith("._")) return true;
    if (seg === ".bin" && parts[i - 1] === "node_modules") return true;
    // "**/node_modules/*/{...}": one segment after node_modules, then the name.
    if (i >= 2 && parts[i - 2] === "node_modules") {
      if (rootFolders.has(seg) && i < parts.length - 1) return true;
      if ((rootNames.has(seg) || rootFolders.has(seg)) && i === parts.length - 1) return true;
    }
  }
  const file = parts[parts.length - 1];
  const dot = file.lastIndexOf(".");
  if (dot > 0 && anyExtensions.has(file.slice(dot + 1))) return true;
  return file.endsWith(".d.ts");
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch {
    return {};
  }
}

// Node's lookup of a package name from a folder: node_modules folders on the way up.
function resolvePackage(from, pkg) {
  for (let dir = from; ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, "node_modules", pkg);
    if (fs.existsSync(path.join(candidate, "package.json"))) return candidate;
    if (path.dirname(dir) === dir) return null;
  }
}

// The production closure: dependencies and optionalDependencies, from each package's real folder.
function productionClosure() {
  const manifest = readJson(path.join(project, "package.json"));
  const roots = Object.keys({ ...manifest.dependencies, ...manifest.optionalDependencies })
    .filter((n) => !n.startsWith("@vorkantel/"));
  const seen = new Map();  // real folder -> folder as installed
  const queue = roots.map((n) => [project, n]);
  while (queue.length) {
    const [from, pkg] = queue.shift();
    const found = resolvePackage(from, pkg);
    if (!found) continue;
    const real = fs.realpathSync(found);
    if (seen.has(real)) continue;
    seen.set(real, found);
    const doc = readJson(path.join(real, "package.json"));
    for (const dep of Object.keys({ ...doc.dependencies, ...doc.optionalDependencies })) queue.push([real, dep]);
  }
  return seen;
}

// Files below dir (links followed, a package's own node_modules left to its own entry).
function walk(dir, rel, out, top = true) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (top && entry.name === "node_modules") continue;
    const full = path.join(dir, entry.name);
    let stat;
    try {
      stat = fs.statSync(full);
    } catch {
      continue;
    }
    const r = `${rel}/${entry.name}`;
    if (stat.isDirectory()) walk(full, r, out, false);
    else if (stat.isFile()) out.push([r, stat.size]);
  }
}

function sum(files) {
  return { files: files.length, bytes: files.reduce((n, [, size]) => n + size, 0) };
}

const ours = [];
walk(path.join(unpacked, "node_modules"), "node_modules", ours, false);

const packager = [];
for (const [real, installed] of productionClosure()) {
  const rel = path.relative(project, installed).split(path.sep).join("/");
  const files = [];
  walk(real, rel, files);
  for (const f of files) if (!packagerLeavesOut(f[0])) packager.push(f);
}

const opened = new Map();
const modules = path.join(fs.realpathSync(unpacked), "node_modules") + path.sep;
for (const line of fs.readFileSync(trace, "utf8").split("\n")) {
  const m = /openat\([^,]+, "((?:[^"\\]|\\.)*)".*\) = (\d+)/.exec(line);
  if (!m) continue;
  const file = path.resolve(unpacked, m[1]);
  if (!file.startsWith(modules) || opened.has(file)) continue;
  const stat = fs.statSync(file, { throwIfNoEntry: false });
  if (stat && stat.isFile()) opened.set(file, stat.size);
}

console.log(JSON.stringify({ name, ours: sum(ours), packager: sum(packager), opened: sum([...opened]) }));
