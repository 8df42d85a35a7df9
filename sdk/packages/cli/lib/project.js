'use strict';
// Small helpers shared by proto.js and native.js. Both run with the project directory as their
// working directory.

const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

// Prints "<script>: message" on standard error and ends with status 1.
function fail(script, message) {
  console.error(`${script}: ${message}`);
  process.exit(1);
}

// A folder that exists and has at least one entry.
function hasEntries(dir) {
  try {
    return fs.statSync(dir).isDirectory() && fs.readdirSync(dir).length > 0;
  } catch {
    return false;
  }
}

// Runs a program with its output passed straight through; ends the script with the program's
// failure.
function run(script, program, args, options = {}) {
  const result = spawnSync(program, args, { stdio: 'inherit', ...options });
  if (result.error) {
    const hint = result.error.code === 'ENOENT' ? ` (is ${program} installed and on PATH?)` : '';
    fail(script, `cannot run ${program}: ${result.error.message}${hint}`);
  }
  if (result.status !== 0) {
    const how = result.signal ? `was ended by ${result.signal}` : `exited with status ${result.status}`;
    fail(script, `${program} ${how}`);
  }
}

module.exports = { fail, hasEntries, run };
