#!/usr/bin/env node
'use strict';
// Generates code from the project's Protocol Buffers definitions (every .proto file below proto/)
// with protoc: TypeScript through the ts-proto plugin into src/main/gen, and into src/renderer/gen
// when the project has a renderer; C++ into src/native/gen when it has a native module. The gen
// folders are generated output and are replaced whole. Without definitions nothing happens.

const fs = require('node:fs');
const path = require('node:path');
const { fail, hasEntries, run } = require('./lib/project');

const SCRIPT = 'proto.js';
const project = process.cwd();
const protoRoot = path.join(project, 'proto');

function listProtos(dir, rel = '') {
  let entries;
  try {
    entries = fs.readdirSync(path.join(dir, rel), { withFileTypes: true });
  } catch {
    return [];
  }
  const found = [];
  for (const e of entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
    const child = rel ? `${rel}/${e.name}` : e.name;
    if (e.isDirectory()) found.push(...listProtos(dir, child));
    else if (e.isFile() && e.name.endsWith('.proto')) found.push(child);
  }
  return found;
}

// ts-proto is a dependency of this package: look where node would find it.
function findTsProtoPlugin() {
  for (let dir = __dirname; ; dir = path.dirname(dir)) {
    const candidate = path.join(dir, 'node_modules', 'ts-proto', 'protoc-gen-ts_proto');
    if (fs.existsSync(candidate)) return candidate;
    if (path.dirname(dir) === dir) break;
  }
  fail(SCRIPT, 'the ts-proto plugin is not installed; run npm install');
}

function freshDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
}

const protos = listProtos(protoRoot);
if (protos.length === 0) {
  console.log(`${SCRIPT}: no .proto files in ${protoRoot}; nothing to generate`);
  process.exit(0);
}

const targets = [path.join('src', 'main', 'gen')];
if (hasEntries(path.join(project, 'src', 'renderer'))) targets.push(path.join('src', 'renderer', 'gen'));
const withNative = hasEntries(path.join(project, 'src', 'native'));

const plugin = findTsProtoPlugin();
for (const target of targets) {
  freshDir(path.join(project, target));
  run(SCRIPT, 'protoc', [
    `--proto_path=${protoRoot}`,
    `--plugin=protoc-gen-ts_proto=${plugin}`,
    `--ts_proto_out=${path.join(project, target)}`,
    '--ts_proto_opt=esModuleInterop=true,importSuffix=.js',
    ...protos,
  ], { cwd: protoRoot });
  console.log(`${SCRIPT}: TypeScript for ${protos.join(', ')} in ${target}`);
}
if (withNative) {
  const target = path.join('src', 'native', 'gen');
  freshDir(path.join(project, target));
  run(SCRIPT, 'protoc', [`--proto_path=${protoRoot}`, `--cpp_out=${path.join(project, target)}`, ...protos],
      { cwd: protoRoot });
  console.log(`${SCRIPT}: C++ for ${protos.join(', ')} in ${target}`);
}
