# Makes the linked trees that the Windows tests read (links_win_test.cpp), freshly, in DIR. Wine
# cannot make links itself but follows the ones made here before its programs start; on a real
# Windows machine this script needs a shell that may make links (developer mode), and pnpm's
# own junctions prove still more (see CONTRIBUTING.md).
#
#   pnpm/     a pnpm-shaped project: express linked into node_modules/.pnpm, its dependency dep a
#             sibling link there, a workspace package linked from packages/, a link to a file and
#             a link that leads nowhere, beside the framework's package
#   leaving/  a project whose package leaky holds a link to a folder outside the package
cmake_minimum_required(VERSION 3.25)
if(NOT DIR)
  message(FATAL_ERROR "usage: cmake -DDIR=<folder> -P link_fixture.cmake")
endif()
file(REMOVE_RECURSE "${DIR}")

function(put path text)
  file(WRITE "${DIR}/${path}" "${text}")
endfunction()
function(link target path)
  get_filename_component(parent "${DIR}/${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  file(CREATE_LINK "${target}" "${DIR}/${path}" SYMBOLIC)
endfunction()

set(store pnpm/node_modules/.pnpm)
put(pnpm/package.json [[{"name": "linked", "version": "1.0.0", "dependencies": {"express": "4.21.2", "ws-pkg": "workspace:*"}}]])
# The framework's own package, which every project has.
put(pnpm/node_modules/vorkantel/package.json [[{"name": "vorkantel", "version": "1.0.0"}]])
put(pnpm/out/main/index.js "import express from 'express';\nimport { hello } from 'ws-pkg';\nconsole.log(express(), hello());\n")
put(${store}/express@4.21.2/node_modules/express/package.json [[{"name": "express", "version": "4.21.2", "main": "index.js", "dependencies": {"dep": "^1.0.0"}}]])
put(${store}/express@4.21.2/node_modules/express/index.js "module.exports = () => require('./lib/router.js') + require('dep');\n")
put(${store}/express@4.21.2/node_modules/express/lib/router.js "module.exports = 'router ';\n")
put(${store}/express@4.21.2/node_modules/express/bin/cli.js "console.log('cli');\n")
put(${store}/dep@1.0.0/node_modules/dep/package.json [[{"name": "dep", "version": "1.0.0", "main": "index.js"}]])
put(${store}/dep@1.0.0/node_modules/dep/index.js "module.exports = 'dep';\n")
link(../../dep@1.0.0/node_modules/dep ${store}/express@4.21.2/node_modules/dep)
link(.pnpm/express@4.21.2/node_modules/express pnpm/node_modules/express)
put(pnpm/packages/ws-pkg/package.json [[{"name": "ws-pkg", "version": "0.1.0", "main": "index.js"}]])
put(pnpm/packages/ws-pkg/index.js "exports.hello = () => 'workspace';\n")
link(../packages/ws-pkg pnpm/node_modules/ws-pkg)
link(../express/bin/cli.js pnpm/node_modules/.bin/express-cli)
link(.pnpm/gone@1.0.0/node_modules/gone pnpm/node_modules/gone)
# Removed by a test: a link whose target must survive that.
put(pnpm/keep/kept.txt "kept\n")
link(../keep pnpm/node_modules/doomed)

put(leaving/package.json [[{"name": "leaving", "version": "1.0.0", "dependencies": {"leaky": "1.0.0"}}]])
put(leaving/out/main/index.js "require('leaky');\n")
put(leaving/node_modules/leaky/package.json [[{"name": "leaky", "version": "1.0.0"}]])
put(leaving/node_modules/leaky/index.js "module.exports = 1;\n")
put(leaving/outside/secret.txt "not part of any package\n")
link(../../outside leaving/node_modules/leaky/data)
