# Helpers for the scripts that lay out the stand-in runtimes (make_runtime*.cmake): placeholder
# files, the locales a Chromium build ships, and the final size list and 7-Zip archive.
include(${CMAKE_CURRENT_LIST_DIR}/size_list.cmake)

set(VK_EXEC_PERMS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The locales of a Chromium build, and those that also come in grammatical-gender variants.
set(VK_RUNTIME_LOCALES am ar bg bn ca cs da de el en-GB en-US es es-419 et fa fi fil fr gu he hi hr hu id it
                       ja kn ko lt lv ml mr ms nb nl pl pt-BR pt-PT ro ru sk sl sr sv sw ta te th tr uk vi
                       zh-CN zh-TW)
set(VK_RUNTIME_GENDERED_LOCALES de fr es it pt-BR)
set(VK_RUNTIME_GENDERS FEMININE MASCULINE NEUTER)

# vk_begin_runtime(): makes the script's paths absolute and starts RUNTIME_DIR afresh.
macro(vk_begin_runtime)
  foreach(v RUNTIME_DIR CHROMIUM ARCHIVE SIZE_LIST)
    get_filename_component(${v} "${${v}}" ABSOLUTE)
  endforeach()
  file(REMOVE_RECURSE ${RUNTIME_DIR})
  file(MAKE_DIRECTORY ${RUNTIME_DIR})
endmacro()

# vk_placeholder(<dir> <relative path> <repeat>): a small file that names itself; the stand-in
# runtime reads none of these, branding only copies them.
function(vk_placeholder dir rel repeat)
  string(REPEAT "vorkantel stand-in runtime ${VERSION}: ${rel}\n" ${repeat} body)
  file(WRITE "${dir}/${rel}" "${body}")
endfunction()

# vk_placeholders(<dir> <name>=<repeat>...): vk_placeholder for each entry.
function(vk_placeholders dir)
  foreach(entry IN LISTS ARGN)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 repeat)
    vk_placeholder(${dir} "${name}" ${repeat})
  endforeach()
endfunction()

# vk_locale_body(<locale> <out var>): the content of one locale's strings pack; sizes vary from
# locale to locale as real packs do.
function(vk_locale_body locale out)
  list(FIND VK_RUNTIME_LOCALES ${locale} index)
  math(EXPR size "10")
  foreach(i RANGE ${index})
    math(EXPR size "(${size} * 7 + 3) % 40 + 8")
  endforeach()
  string(REPEAT "${locale}: localized strings of the stand-in runtime\n" ${size} body)
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# vk_locale_packs(<locales dir>): <locale>.pak files as Linux and Windows builds ship them, with
# grammatical-gender variants and a few .pak.info companions.
function(vk_locale_packs dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(l IN LISTS VK_RUNTIME_LOCALES)
    vk_locale_body(${l} body)
    file(WRITE ${dir}/${l}.pak "${body}")
  endforeach()
  foreach(l IN LISTS VK_RUNTIME_GENDERED_LOCALES)
    foreach(g IN LISTS VK_RUNTIME_GENDERS)
      file(WRITE ${dir}/${l}_${g}.pak "${l} (${g}): gendered strings of the stand-in runtime\n")
    endforeach()
  endforeach()
  foreach(l en-US fr de)
    file(WRITE ${dir}/${l}.pak.info "pack ${l}.pak, stand-in runtime ${VERSION}\n")
  endforeach()
endfunction()

# vk_finish_runtime(<runtime dir> <archive> <size list>): writes the size list and packs the folder
# (named "runtime") into a fresh 7-Zip archive.
function(vk_finish_runtime dir archive size_list)
  vk_write_size_list(${dir} ${size_list})
  # 7-Zip adds to an existing archive, so the archive is written afresh beside its final name.
  get_filename_component(parent ${dir} DIRECTORY)
  get_filename_component(top ${dir} NAME)
  file(REMOVE ${archive}.new.7z)
  execute_process(COMMAND ${SEVEN_ZIP} a -t7z -bd -y ${archive}.new.7z ${top}
    WORKING_DIRECTORY ${parent} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "7zr failed to pack the runtime:\n${out}")
  endif()
  file(RENAME ${archive}.new.7z ${archive})
endfunction()
