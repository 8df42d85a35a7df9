#!/usr/bin/env bash
# Field test (not part of the default test run; needs the npm registry): installs a few real
# applications' packages with npm and with pnpm, builds each with the tool into app.zip against the
# stand-in SDK and runtime, unpacks the archive into an empty folder and starts its main process
# with node. Prints one table row per case. pnpm itself is installed from npm into a cache folder.
#
#   bash scripts/field-test.sh [work folder]   (VORKANTEL_FIELD_CACHE: where pnpm is kept)
set -uo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$repo/build/release
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/vorkantel-field.XXXXXX")}
cache=${VORKANTEL_FIELD_CACHE:-$HOME/.cache/vorkantel-field}
mkdir -p "$work" "$cache"

cmake --build --preset release --target vorkantel vk_sdk vk_mirror_server >/dev/null || exit 1

if [ ! -x "$cache/node_modules/.bin/pnpm" ]; then
  npm install --silent --no-audit --no-fund --prefix "$cache" pnpm@9 >/dev/null || exit 1
fi
pnpm=$cache/node_modules/.bin/pnpm

. scripts/lib/mirror.sh
mirror_pid=""
trap stop_mirror EXIT
start_mirror "$build/vk_mirror_server" "$build/mirror" "$work" || exit 1

# write_app DIR MAIN NODE_MODULES_JSON: the project files; the "compiled" main process is MAIN.
write_app() {
  mkdir -p "$1"
  printf '{"app": {"name": "Field", "encryptionEnabled": false, "nodeModules": %s}}\n' "$3" >"$1/vorkantel.conf.json"
  printf '%s\n' "$2" >"$1/main.js"
}

# The compile step: a vite launcher that writes the prepared main process.
install_vite_shim() {
  mkdir -p "$1/node_modules/.bin"
  rm -f "$1/node_modules/.bin/vite"
  printf '#!/bin/sh\nmkdir -p out/main && cp main.js out/main/index.js\n' >"$1/node_modules/.bin/vite"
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

sdk_tarballs=("$build"/sdk/tarballs/*.tgz)

npm_project() {  # DIR PACKAGES...
  local dir=$1; shift
  (cd "$dir" && npm init -y >/dev/null && npm install --silent --no-audit --no-fund "${sdk_tarballs[@]}" "$@" \
     >"$dir.install.log" 2>&1) || { echo "npm install failed in $dir" >&2; return 1; }
  install_vite_shim "$dir"
}
pnpm_project() {  # DIR PACKAGES...
  local dir=$1; shift
  (cd "$dir" && npm init -y >/dev/null && "$pnpm" add "${sdk_tarballs[@]}" "$@" >"$dir.install.log" 2>&1) ||
    { echo "pnpm add failed in $dir" >&2; return 1; }
  install_vite_shim "$dir"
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

for manager in npm pnpm; do
  d=$work/$manager-express; rm -rf "$d"; write_app "$d" "$express_main" '["ejs"]'
  ${manager}_project "$d" express@4 ejs@3 && run_case express-ejs $manager "$d" "$d"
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
