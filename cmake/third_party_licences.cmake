# cmake -DFILES=<list file> -DASSETS=<npm asset folder> -DOUTPUT=<text> -DSUMMARY=<file.cpp>
#       -P third_party_licences.cmake
#
# Writes the licence text of the components the program is built from. FILES names one file a
# line: the libraries the program links, the headers of the header-only libraries it includes and
# the files it embeds (fonts, icons). Each Debian file is traced to its package with dpkg, the
# shared libraries first to the libraries they load in turn (ldd), and the package's
# /usr/share/doc/<package>/copyright is copied; a file of an npm package of ASSETS brings that
# package's own licence file. SUMMARY receives the number of components and the families of their
# licences, for the About window. A file that leads to no licence is an error: the text must
# describe the build as it is.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${FILES}" wanted)
list(REMOVE_DUPLICATES wanted)

# The file a chain of symbolic links leads to, staying in the folder named (dpkg knows /lib/x and
# /usr/lib/x apart on a merged-/usr system, so the folder part is kept as written).
function(follow_links path out)
  set(p "${path}")
  foreach(i RANGE 16)
    if(NOT IS_SYMLINK "${p}")
      break()
    endif()
    file(READ_SYMLINK "${p}" target)
    if(NOT IS_ABSOLUTE "${target}")
      get_filename_component(dir "${p}" DIRECTORY)
      set(target "${dir}/${target}")
    endif()
    set(p "${target}")
  endforeach()
  set(${out} "${p}" PARENT_SCOPE)
endfunction()

set(debian_files "")
set(npm_folders "")
foreach(f IN LISTS wanted)
  if(f STREQUAL "")
    continue()
  endif()
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "third_party_licences: ${f} does not exist (run scripts/setup)")
  endif()
  string(LENGTH "${ASSETS}/" prefix_length)
  string(FIND "${f}" "${ASSETS}/" at)
  if(at EQUAL 0)
    string(SUBSTRING "${f}" ${prefix_length} -1 rest)
    string(REGEX MATCH "^[^/]+" folder "${rest}")
    list(APPEND npm_folders "${folder}")
    continue()
  endif()
  follow_links("${f}" real)
  list(APPEND debian_files "${real}")
  if(real MATCHES "\\.so(\\.[0-9]+)*$")
    # A linker script (libm.so) is no library to load: its own package is enough.
    execute_process(COMMAND ldd "${real}" OUTPUT_VARIABLE loaded ERROR_QUIET)
    string(REGEX MATCHALL "=> (/[^ ]+)" hits "${loaded}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^=> " "" lib "${hit}")
      follow_links("${lib}" lib)
      list(APPEND debian_files "${lib}")
    endforeach()
  endif()
endforeach()
list(REMOVE_DUPLICATES debian_files)
list(REMOVE_DUPLICATES npm_folders)

# Owners of the files; a file dpkg does not know under one spelling of /usr may be known under the
# other.
function(owners files out)
  execute_process(COMMAND dpkg-query -S ${files} OUTPUT_VARIABLE found ERROR_VARIABLE ignored)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
owners("${debian_files}" found)
set(packages "")
set(unknown "")
foreach(f IN LISTS debian_files)
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" quoted "${f}")
  string(REGEX MATCH "(^|\n)([^\n:, ]+)(:[a-z0-9]+)?: ${quoted}(\n|$)" line "${found}")
  if(line)
    list(APPEND packages "${CMAKE_MATCH_2}")
    continue()
  endif()
  if(f MATCHES "^/usr/lib/")
    string(REGEX REPLACE "^/usr/lib/" "/lib/" other "${f}")
  else()
    string(REGEX REPLACE "^/lib/" "/usr/lib/" other "${f}")
  endif()
  owners("${other}" again)
  string(REGEX MATCH "^([^\n:, ]+)(:[a-z0-9]+)?: " line "${again}")
  if(line)
    list(APPEND packages "${CMAKE_MATCH_1}")
  else()
    list(APPEND unknown "${f}")
  endif()
endforeach()
if(unknown)
  message(FATAL_ERROR "third_party_licences: no Debian package holds ${unknown}")
endif()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

execute_process(
  COMMAND dpkg-query -W "-f=\${Package}\t\${Version}\t\${binary:Summary}\n" ${packages}
  OUTPUT_VARIABLE described RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "third_party_licences: dpkg-query could not describe ${packages}")
endif()

set(rule "==============================================================================")
set(index "")
set(notices "")
set(licences "")
foreach(p IN LISTS packages)
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" quoted "${p}")
  string(REGEX MATCH "(^|\n)${quoted}\t([^\t\n]*)\t([^\n]*)" row "${described}")
  set(version "${CMAKE_MATCH_2}")
  set(summary "${CMAKE_MATCH_3}")
  set(copyright "/usr/share/doc/${p}/copyright")
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "third_party_licences: ${copyright} is missing")
  endif()
  file(READ "${copyright}" notice)
  string(REPLACE "\r\n" "\n" notice "${notice}")
  string(REGEX REPLACE "\n+$" "" notice "${notice}")
  string(REGEX MATCHALL "(^|\n)License: *[^\n]+" found_licences "${notice}")
  list(APPEND licences ${found_licences})
  string(APPEND index "  - ${p} ${version}: ${summary}\n")
  string(APPEND notices "${rule}\n${p} ${version}\n${summary}\n"
                        "Licence notice of the Debian package (${copyright}):\n${rule}\n\n"
                        "${notice}\n\n")
endforeach()

foreach(folder IN LISTS npm_folders)
  set(dir "${ASSETS}/${folder}/package")
  set(licence_file "")
  foreach(name LICENSE LICENSE.txt LICENSE.md OFL.txt)
    if(EXISTS "${dir}/${name}")
      set(licence_file "${dir}/${name}")
      break()
    endif()
  endforeach()
  if(licence_file STREQUAL "")
    message(FATAL_ERROR "third_party_licences: the npm package ${folder} has no licence file")
  endif()
  file(READ "${dir}/package.json" manifest)
  string(JSON description ERROR_VARIABLE no_description GET "${manifest}" description)
  string(JSON declared ERROR_VARIABLE no_licence GET "${manifest}" license)
  if(no_description)
    set(description "")
  endif()
  if(NOT no_licence)
    list(APPEND licences "License: ${declared}")
  endif()
  file(READ "${licence_file}" notice)
  string(REPLACE "\r\n" "\n" notice "${notice}")
  string(REGEX REPLACE "\n+$" "" notice "${notice}")
  string(REGEX REPLACE "-([0-9][^-]*)$" " \\1" shown "${folder}")
  string(APPEND index "  - ${shown} (npm): ${description}\n")
  string(APPEND notices "${rule}\n${shown} (npm)\n${description}\n"
                        "Licence notice of the npm package:\n${rule}\n\n${notice}\n\n")
  if(notice MATCHES "SIL OPEN FONT LICENSE")
    list(APPEND licences "License: OFL")
  endif()
endforeach()

list(LENGTH packages debian_count)
list(LENGTH npm_folders npm_count)
math(EXPR count "${debian_count} + ${npm_count}")

string(CONCAT text
  "Talvorn — third-party component licences\n\n"
  "Talvorn is free software, licensed under the GNU General Public License, version 2 or\n"
  "(at your option) any later version (see the file LICENSE). It is built from the ${count}\n"
  "components below: the Debian packages of the libraries it links or loads, of the header-only\n"
  "libraries it includes and of the fonts it embeds, and the npm packages of its embedded fonts\n"
  "and icons. Each is under its own licence, whose full notice follows; some are under copyleft\n"
  "licences (GPL, LGPL), others under permissive ones (MIT, BSD, Apache-2.0, Zlib, ISC, SIL Open\n"
  "Font License...).\n\n"
  "Components:\n${index}\n${notices}")
string(REGEX REPLACE "\n+$" "\n" text "${text}")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# Families of the licences named in the machine-readable fields, in a fixed order.
set(families "")
foreach(pair "GPL;(^|[^AL])GPL" "LGPL;LGPL" "MIT;(MIT|Expat|X11)" "BSD;BSD" "Apache-2.0;Apache"
             "Zlib;[Zz]lib" "ISC;ISC" "MPL;MPL" "OFL;OFL" "Bitstream Vera;Bitstream"
             "public domain;([Pp]ublic[- ][Dd]omain|CC0)")
  list(GET pair 0 family)
  list(GET pair 1 pattern)
  foreach(l IN LISTS licences)
    if(l MATCHES "${pattern}")
      list(APPEND families "${family}")
      break()
    endif()
  endforeach()
endforeach()
list(JOIN families ", " families)
# The About window names Dear ImGui on a row of its own.
list(FIND packages libimgui-dev imgui_at)
if(imgui_at EQUAL -1)
  set(others ${count})
else()
  math(EXPR others "${count} - 1")
endif()
file(WRITE "${SUMMARY}.tmp"
  "// Generated by third_party_licences.cmake from the build's components; do not edit.\n"
  "#include <cstddef>\n#include <string_view>\n"
  "namespace talvorn::app::detail {\n"
  "extern const std::size_t k_licensed_component_count = ${others};\n"
  "extern const std::string_view k_licence_families = \"${families}\";\n"
  "}  // namespace talvorn::app::detail\n")
file(COPY_FILE "${SUMMARY}.tmp" "${SUMMARY}" ONLY_IF_DIFFERENT)
file(REMOVE "${SUMMARY}.tmp")
