#!/usr/bin/env bash
# Field test (not part of the default test run; needs the npm registry): installs real
# applications' packages with npm, pnpm, yarn 1, yarn 4 (nodeLinker: node-modules) and bun (hoisted
# and isolated), builds each with the tool into app.zip against the stand-in SDK and runtime,
# unpacks the archive into an empty folder and starts its main process with node. Prints one table
# row per case. pnpm, yarn and bun are installed from npm as packages into a cache folder.
#
#   bash scripts/field-test.sh [work folder]   (VORKANTEL_FIELD_CACHE: where the managers are kept)
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$repo/build/release
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/vorkantel-field.XXXXXX")}
cache=${VORKANTEL_FIELD_CACHE:-$HOME/.cache/vorkantel-field}
mkdir -p "$work" "$cache"

cmake --build --preset release --target vorkantel vk_sdk vk_mirror_server >/dev/null || exit 1

if [ ! -x "$cache/node_modules/.bin/pnpm" ] || [ ! -f "$cache/node_modules/yarn/bin/yarn.js" ] ||
   [ ! -f "$cache/node_modules/@yarnpkg/cli-dist/bin/yarn.js" ] || [ ! -x "$cache/node_modules/.bin/bun" ]; then
  npm install --silent --no-audit --no-fund --prefix "$cache" pnpm@9 yarn@1 @yarnpkg/cli-dist@4 bun@1 >/dev/null ||
    exit 1
fi
pnpm=$cache/node_modules/.bin/pnpm
# Both yarns name their launcher "yarn": each is run by its own script.
yarn1=("node" "$cache/node_modules/yarn/bin/yarn.js")
yarn4=("node" "$cache/node_modules/@yarnpkg/cli-dist/bin/yarn.js")
bun=$cache/node_modules/.bin/bun

. scripts/lib/mirror.sh
mirror_pid=""
trap stop_mirror EXIT
start_mirror "$build/vk_mirror_server" "$build/mirror" "$work" || exit 1

# write_app DIR MAIN NODE_MODULES_JSON [FILES_JSON]: the project files; the "compiled" main process
# is MAIN (out/main/index.js), beside any other files the case puts into DIR/main.
write_app() {
  mkdir -p "$1/main"
  printf '{"app": {"name": "Field", "encryptionEnabled": false, "nodeModules": %s, "files": %s}}\n' "$3" \
    "${4:-[]}" >"$1/vorkantel.conf.json"
  printf '%s\n' "$2" >"$1/main/index.js"
}

# The compile step: a vite launcher that writes the prepared main process.
install_vite_shim() {
  mkdir -p "$1/node_modules/.bin"
  rm -f "$1/node_modules/.bin/vite"
  printf '#!/bin/sh\nmkdir -p out/main && cp -R main/. out/main/\n' >"$1/node_modules/.bin/vite"
  chmod 755 "$1/node_modules/.bin/vite"
}

# run_case NAME MANAGER PROJECT TOOL_ROOT: builds PROJECT and starts its packed main process.
rows=()
run_case() {
  local name=$1 manager=$2 project=$3 sdkroot=$4 result detail
  local log=$work/$manager-$name
  local tool=$sdkroot/node_modules/@vorkantel/sdk-linux-x64/bin/vorkantel
  local start=$SECONDS
  if ! (cd "$project" && VORKANTEL_DOWNLOAD_BASE_URL=$mirror_url VORKANTEL_NO_SPINNER=1 "$tool" build \
        >"$log.build.log" 2>&1); then
    result=FAIL; detail="build failed: $(grep -v '^$' "$log.build.log" | tail -1)"
  else
    local unpacked=$log.unpacked
    rm -rf "$unpacked" && mkdir -p "$unpacked"
    unzip -q "$project/build/dist/linux-x64/bin/resources/app.zip" -d "$unpacked"
    local size packed warnings
    size=$(du -sh "$unpacked" | cut -f1)
    packed=$(grep -o -m1 'Packed [0-9]* packages\? ([^)]*)' "$log.build.log")
    warnings=$(grep -c 'Warning: ' "$log.build.log")
    if (cd "$unpacked" && node out/main/index.js >"$log.run.log" 2>&1) && grep -q 'field ok' "$log.run.log"; then
      result=ok; detail="$packed, $size unpacked, $warnings warnings"
    else
      result=FAIL; detail="start failed: $(grep -m1 -E 'Error|Cannot' "$log.run.log")"
    fi
  fi
  rows+=("| $name | $manager | $result | $((SECONDS - start)) s | $detail |")
}

# The framework's tarballs from a folder named by their contents: Yarn 1 remembers a local tarball
# by its path and installs what it saw there before, even after the tarball changed.
tarball_dir=$work/sdk-$(cat "$build"/sdk/tarballs/*.tgz | sha1sum | cut -c1-12)
mkdir -p "$tarball_dir" && cp "$build"/sdk/tarballs/*.tgz "$tarball_dir/"
sdk_tarballs=("$tarball_dir"/*.tgz)

# add_packages DIR INSTALL_COMMAND...: a package.json, then the manager's install into DIR.
add_packages() {
  local dir=$1; shift
  (cd "$dir" && npm init -y >/dev/null && "$@" >"$dir.install.log" 2>&1) ||
    { echo "installing failed in $dir (see $dir.install.log)" >&2; return 1; }
  install_vite_shim "$dir"
}
npm_project() {  # DIR PACKAGES...
  local dir=$1; shift
  add_packages "$dir" npm install --silent --no-audit --no-fund "${sdk_tarballs[@]}" "$@"
}
pnpm_project() {  # DIR PACKAGES...
  local dir=$1; shift
  add_packages "$dir" "$pnpm" add "${sdk_tarballs[@]}" "$@"
}
yarn1_project() {  # DIR PACKAGES...
  local dir=$1; shift
  add_packages "$dir" "${yarn1[@]}" add --silent --no-progress "${sdk_tarballs[@]}" "$@"
}
# Yarn 4 names a tarball by its package name; node_modules instead of Plug'n'Play.
yarn4_project() {  # DIR PACKAGES...
  local dir=$1; shift
  local specs=() t name
  for t in "${sdk_tarballs[@]}"; do
    name=$(tar -xOzf "$t" package/package.json | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).name))')
    specs+=("$name@file:$t")
  done
  printf 'nodeLinker: node-modules\nenableTelemetry: false\n' >"$dir/.yarnrc.yml" && touch "$dir/yarn.lock"
  add_packages "$dir" env YARN_ENABLE_IMMUTABLE_INSTALLS=false "${yarn4[@]}" add "${specs[@]}" "$@"
}
bun_project() {  # DIR PACKAGES...
  local dir=$1; shift
  add_packages "$dir" "$bun" add --linker=hoisted "${sdk_tarballs[@]}" "$@"
}
bun_isolated_project() {  # DIR PACKAGES...: links into node_modules/.bun, as pnpm does
  local dir=$1; shift
  add_packages "$dir" "$bun" add --linker=isolated "${sdk_tarballs[@]}" "$@"
}

express_main='const express = require("express");
const app = express();
app.set("view engine", "ejs");
const engine = ["e", "js"].join("");
const html = require(engine).render("<b><%= who %></b>", { who: "field" });
if (html !== "<b>field</b>" || typeof app.listen !== "function") throw new Error("express tree broken");
console.log("field ok");'
esm_main='import("nanoid").then(({ nanoid }) => { if (nanoid().length !== 21) throw new Error("nanoid"); console.log("field ok"); });'
nest_main='require("reflect-metadata");
const { NestFactory } = require("@nestjs/core");
const { Module } = require("@nestjs/common");
class AppModule {}
Module({})(AppModule);
NestFactory.createApplicationContext(AppModule, { logger: false }).then((ctx) => ctx.close()).then(() => console.log("field ok"));'
nested_main='const logSymbols = require("log-symbols");
import("chalk").then(({ default: chalk }) => {
  if (!logSymbols.success || typeof chalk.red !== "function") throw new Error("chalk");
  console.log("field ok");
});'
workspace_main='const debug = require("debug")("field");
const ms = require("ms");
if (ms("2 days") !== 172800000 || typeof debug !== "function") throw new Error("workspace");
console.log("field ok");'

# knex loads its driver by the client's name: pg ships because the application depends on it.
knex_main='const knex = require("knex")({ client: "pg", connection: { host: "127.0.0.1", port: 1 } });
if (typeof knex.raw !== "function" || knex.client.driverName !== "pg") throw new Error("knex");
const pg = knex.client.driver;
if (typeof pg.Pool !== "function") throw new Error("pg");
knex.destroy().then(() => console.log("field ok"));'
sequelize_main='const { Sequelize } = require("sequelize");
const db = new Sequelize("postgres://u:p@127.0.0.1:1/db", { logging: false });
if (db.getDialect() !== "postgres") throw new Error("sequelize");
db.close().then(() => console.log("field ok"));'
# esbuild at run time: its JavaScript spawns the program of its platform package.
esbuild_main='const esbuild = require("esbuild");
const out = esbuild.transformSync("let x: number = 1", { loader: "ts" });
if (!out.code.includes("let x = 1")) throw new Error("esbuild: " + out.code);
console.log("field ok");'
# i18next with its file backend reads the application'"'"'s own locales beside package.json.
i18n_main='const path = require("path");
const i18next = require("i18next");
const Backend = require("i18next-fs-backend");
i18next.use(Backend).init({ lng: "de", fallbackLng: "en", ns: ["common"], defaultNS: "common",
  backend: { loadPath: path.join(__dirname, "../../locales/{{lng}}/{{ns}}.json") } })
  .then(() => { if (i18next.t("greeting") !== "Hallo") throw new Error("untranslated: " + i18next.t("greeting")); console.log("field ok"); });'
# Package imports and a self-reference, kept as imports by the compile step.
imports_main='const config = require("#config");
const ms = require("#ms");
const self = require("field-app/helpers");
if (config.port !== 8080 || ms("1m") !== 60000 || self.twice(2) !== 4) throw new Error("imports");
console.log("field ok");'
issue_cases() {  # MANAGER: the cases every manager installs
  local manager=$1 d
  d=$work/$manager-express; rm -rf "$d"; write_app "$d" "$express_main" '[]'
  ${manager}_project "$d" express@4 ejs@3 && run_case express-ejs $manager "$d" "$d"
  d=$work/$manager-knex; rm -rf "$d"; write_app "$d" "$knex_main" '[]'
  ${manager}_project "$d" knex@3 pg@8 && run_case knex-pg $manager "$d" "$d"
  d=$work/$manager-sequelize; rm -rf "$d"; write_app "$d" "$sequelize_main" '[]'
  ${manager}_project "$d" sequelize@6 pg@8 pg-hstore@2 && run_case sequelize-pg $manager "$d" "$d"
  d=$work/$manager-esbuild; rm -rf "$d"; write_app "$d" "$esbuild_main" '[]'
  ${manager}_project "$d" esbuild@0.25 && run_case esbuild-runtime $manager "$d" "$d"
  d=$work/$manager-i18n; rm -rf "$d"; write_app "$d" "$i18n_main" '[]' '["locales/**/*.json"]'
  mkdir -p "$d/locales/en" "$d/locales/de"
  echo '{"greeting": "Hello"}' >"$d/locales/en/common.json"
  echo '{"greeting": "Hallo"}' >"$d/locales/de/common.json"
  ${manager}_project "$d" i18next@23 i18next-fs-backend@2 && run_case i18next-files $manager "$d" "$d"
  d=$work/$manager-imports; rm -rf "$d"; write_app "$d" "$imports_main" '[]'
  echo 'module.exports = { port: 8080 };' >"$d/main/config.js"
  echo 'exports.twice = (x) => x * 2;' >"$d/main/helpers.js"
  if ${manager}_project "$d" ms@2; then
    (cd "$d" && node -e 'const fs = require("fs"); const p = JSON.parse(fs.readFileSync("package.json")); p.name = "field-app";
      p.imports = { "#config": "./out/main/config.js", "#ms": "ms" }; p.exports = { "./helpers": "./out/main/helpers.js" };
      fs.writeFileSync("package.json", JSON.stringify(p, null, 2));')
    run_case package-imports $manager "$d" "$d"
  fi
}

for manager in npm pnpm yarn1 yarn4 bun bun_isolated; do
  issue_cases $manager
done

for manager in npm pnpm; do
  d=$work/$manager-esm; rm -rf "$d"; write_app "$d" "$esm_main" '[]'
  ${manager}_project "$d" nanoid@5 && run_case esm-exports $manager "$d" "$d"
  d=$work/$manager-nest; rm -rf "$d"; write_app "$d" "$nest_main" '[]'
  ${manager}_project "$d" @nestjs/core@10 @nestjs/common@10 rxjs@7 reflect-metadata@0.2 &&
    run_case nestjs $manager "$d" "$d"
  d=$work/$manager-nested; rm -rf "$d"; write_app "$d" "$nested_main" '[]'
  ${manager}_project "$d" chalk@5 log-symbols@4 && run_case nested-conflict $manager "$d" "$d"
done

# An npm workspace: the application is a member; npm hoists everything (the SDK too) to the root.
ws=$work/npm-workspace; rm -rf "$ws"; mkdir -p "$ws/packages/app"
write_app "$ws/packages/app" "$workspace_main" '[]'
printf '{"name": "app", "version": "1.0.0", "dependencies": {"debug": "^4", "ms": "^2"}}\n' >"$ws/packages/app/package.json"
printf '{"name": "ws", "private": true, "workspaces": ["packages/*"]}\n' >"$ws/package.json"
if (cd "$ws" && npm install --silent --no-audit --no-fund "${sdk_tarballs[@]}" >"$ws.install.log" 2>&1); then
  install_vite_shim "$ws"
  run_case workspace-member npm "$ws/packages/app" "$ws"
fi

echo "| case | manager | result | time | detail |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo "(logs in $work)"
