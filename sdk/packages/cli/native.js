#!/usr/bin/env node
'use strict';
// Configures and builds the project's native module (CMakeLists.txt in the project directory)
// with CMake in Release mode into build/cmake-build-release, where the build tool takes the
// client library from. CMake's output is passed through; a failure ends with status 1.

const fs = require('node:fs');
const path = require('node:path');
const { fail, run } = require('./lib/project');

const SCRIPT = 'native.js';
const project = process.cwd();
const buildDir = path.join(project, 'build', 'cmake-build-release');
const library = { win32: 'vorkantel_client.dll', darwin: 'libvorkantel_client.dylib' }[process.platform]
  ?? 'libvorkantel_client.so';
// @vorkantel/native lies beside this package in node_modules/@vorkantel.
const nativeCmakeDir = path.resolve(__dirname, '..', 'native', 'cmake');

if (!fs.existsSync(path.join(project, 'CMakeLists.txt'))) {
  fail(SCRIPT, `no CMakeLists.txt in ${project}`);
}

run(SCRIPT, 'cmake', [
  '-S', project,
  '-B', buildDir,
  '-DCMAKE_BUILD_TYPE=Release',
  `-DVORKANTEL_NATIVE_CMAKE_DIR=${nativeCmakeDir}`,
]);
run(SCRIPT, 'cmake', ['--build', buildDir, '--config', 'Release', '--parallel']);

if (!fs.existsSync(path.join(buildDir, library))) {
  fail(SCRIPT, `the build left no ${library} in ${buildDir}; declare the library with vorkantel_client_library()`);
}
console.log(`${SCRIPT}: built ${path.join(buildDir, library)}`);
