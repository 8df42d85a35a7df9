#!/usr/bin/env bash
# What three real applications of the field test pack below node_modules, side by side:
#   ours      the tool's app.zip (its leave-out rules applied)
#   packager  the field's established packager's default file rules on the same installed tree
#             (the rules are written down in bench/packed_contents.mjs)
#   opened    what Node opens below node_modules while the packed application starts
#             (strace -f -e trace=openat)
# Takes the work folder of a finished field test run (bash scripts/field-test.sh DIR), or runs
# one into a new folder first (it needs the npm registry).
#
#   bash bench/packed_contents_bench.sh [field test work folder]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/vorkantel-field.XXXXXX")
  bash "$ROOT/scripts/field-test.sh" "$work" >"$work/field-test.txt"
fi
command -v strace >/dev/null || { echo "strace is needed (scripts/install-deps.sh installs it)" >&2; exit 1; }

# case name in the field test's table, its project folder, the log prefix of its packed run
apps=("express-ejs npm-express npm-express-ejs" "sequelize-pg npm-sequelize npm-sequelize-pg"
      "nestjs npm-nest npm-nestjs")
printf '| application | ours: files, size | packager defaults: files, size | Node opens: files, size | ours / packager (size) |\n'
printf '|---|---|---|---|---|\n'
for app in "${apps[@]}"; do
  read -r name project packed <<<"$app"
  unpacked=$work/$packed.unpacked
  [ -d "$unpacked/node_modules" ] && [ -d "$work/$project" ] ||
    { echo "$name: no packed run in $work (run the field test first)" >&2; exit 1; }
  trace=$work/$packed.openat
  (cd "$unpacked" && strace -f -qq -e trace=openat -o "$trace" node out/main/index.js >/dev/null 2>&1) ||
    { echo "$name: the packed application did not start" >&2; exit 1; }
  node "$ROOT/bench/packed_contents.mjs" "$name" "$work/$project" "$unpacked" "$trace" |
    node -e '
      let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
        const r = JSON.parse(s);
        const mb = (b) => (b / 1048576).toFixed(1) + " MB";
        const cell = (x) => `${x.files}, ${mb(x.bytes)}`;
        console.log(`| ${r.name} | ${cell(r.ours)} | ${cell(r.packager)} | ${cell(r.opened)} | ` +
                    `${(r.ours.bytes / r.packager.bytes).toFixed(2)} |`);
      });'
done
