# Lays out the stand-in macOS runtime folder, Chromium.app with its framework and five helpers,
# writes its size list and packs it with 7-Zip. The stand-in program is the main executable.
# cmake -DRUNTIME_DIR= -DCHROMIUM= -DVERSION= -DSEVEN_ZIP= -DARCHIVE= -DSIZE_LIST= -P make_runtime_mac.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/runtime_tree.cmake)
vk_begin_runtime()

set(chromium_version 124.0.6367.0)
set(app ${RUNTIME_DIR}/Chromium.app/Contents)
set(framework ${app}/Frameworks/Chromium\ Framework.framework)
set(version_dir ${framework}/Versions/${chromium_version})
set(helpers "Helper" "Helper (Plugin)" "Helper (GPU)" "Helper (Renderer)" "Helper (Alerts)")

file(MAKE_DIRECTORY ${app}/MacOS)
file(COPY_FILE ${CHROMIUM} ${app}/MacOS/Chromium)
file(CHMOD ${app}/MacOS/Chromium PERMISSIONS ${VK_EXEC_PERMS})

function(info_plist file executable identifier)
  file(WRITE "${file}" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
  <key>CFBundleExecutable</key>
  <string>${executable}</string>
  <key>CFBundleIdentifier</key>
  <string>${identifier}</string>
  <key>CFBundleShortVersionString</key>
  <string>${chromium_version}</string>
</dict>
</plist>
")
endfunction()
info_plist(${app}/Info.plist Chromium org.chromium.Chromium)
file(WRITE ${app}/PkgInfo "APPL????")
vk_placeholder(${RUNTIME_DIR} Chromium.app/Contents/Resources/app.icns 30)
vk_placeholder(${RUNTIME_DIR} Chromium.app/Contents/Resources/document.icns 20)

# A .lproj folder per locale, named as macOS names them: "en" for en-US, "_" for "-".
function(lproj_base locale out)
  string(REPLACE "-" "_" base ${locale})
  if(base STREQUAL "en_US")
    set(base en)
  endif()
  set(${out} ${base} PARENT_SCOPE)
endfunction()

# The main bundle's localized InfoPlist.strings, in the form Chromium ships them.
foreach(l IN LISTS VK_RUNTIME_LOCALES)
  lproj_base(${l} base)
  set(copyright "Copyright 2024 The Chromium Authors. All rights reserved.")
  if(l STREQUAL "de")
    set(copyright "Copyright 2024 Die Chromium-Autoren. Alle Rechte vorbehalten.")
  elseif(l STREQUAL "fr")
    set(copyright "Copyright 2024 Les auteurs de Chromium. Tous droits réservés.")
  endif()
  file(WRITE ${app}/Resources/${base}.lproj/InfoPlist.strings
"CFBundleDisplayName = \"Chromium\";
CFBundleGetInfoString = \"Chromium ${chromium_version}, ${copyright}\";
NSHumanReadableCopyright = \"${copyright}\";
")
endforeach()

# The framework: one version folder, the "Current" link to it, and links at the top. The top links
# point into the version folder itself, not through "Current": 7-Zip refuses a link through a link.
vk_placeholder(${RUNTIME_DIR} "Chromium.app/Contents/Frameworks/Chromium Framework.framework/Versions/${chromium_version}/Chromium Framework" 200)
info_plist(${version_dir}/Resources/Info.plist "Chromium Framework" org.chromium.Chromium.framework)
vk_placeholders(${version_dir}/Resources chrome_100_percent.pak=40 chrome_200_percent.pak=55 icudtl.dat=120
                resources.pak=150 v8_context_snapshot.x86_64.bin=100 v8_context_snapshot.arm64.bin=100)
vk_placeholders(${version_dir}/Libraries libEGL.dylib=12 libGLESv2.dylib=90 libvk_swiftshader.dylib=70)
file(WRITE ${version_dir}/Libraries/vk_swiftshader_icd.json
  "{\"file_format_version\": \"1.0.0\", \"ICD\": {\"library_path\": \"./libvk_swiftshader.dylib\", \"api_version\": \"1.0.5\"}}\n")
foreach(l IN LISTS VK_RUNTIME_LOCALES)
  lproj_base(${l} base)
  vk_locale_body(${l} body)
  file(WRITE ${version_dir}/Resources/${base}.lproj/locale.pak "${body}")
endforeach()
foreach(l IN LISTS VK_RUNTIME_GENDERED_LOCALES)
  lproj_base(${l} base)
  foreach(g IN LISTS VK_RUNTIME_GENDERS)
    file(WRITE ${version_dir}/Resources/${base}_${g}.lproj/locale.pak "${l} (${g}): gendered strings of the stand-in runtime\n")
  endforeach()
endforeach()

foreach(h IN LISTS helpers)
  set(contents "${version_dir}/Helpers/Chromium ${h}.app/Contents")
  string(REPLACE " " "" suffix "${h}")
  info_plist("${contents}/Info.plist" "Chromium ${h}" "org.chromium.Chromium.${suffix}")
  file(WRITE "${contents}/MacOS/Chromium ${h}" "#!/bin/sh\n# stand-in Chromium ${h}: the stand-in runtime starts no helper processes\nexit 0\n")
  file(CHMOD "${contents}/MacOS/Chromium ${h}" PERMISSIONS ${VK_EXEC_PERMS})
endforeach()
file(WRITE ${version_dir}/Helpers/chrome_crashpad_handler "#!/bin/sh\n# stand-in crash handler: reports nothing\nexit 0\n")
file(CHMOD ${version_dir}/Helpers/chrome_crashpad_handler PERMISSIONS ${VK_EXEC_PERMS})

file(CREATE_LINK ${chromium_version} ${framework}/Versions/Current SYMBOLIC)
foreach(top "Chromium Framework" Helpers Libraries Resources)
  file(CREATE_LINK "Versions/${chromium_version}/${top}" "${framework}/${top}" SYMBOLIC)
endforeach()

vk_finish_runtime(${RUNTIME_DIR} ${ARCHIVE} ${SIZE_LIST})
