# Checks of an installed tree, one STEP per test:
#   Install              installs the client package's components into a fresh prefix
#   StartsFromThePrefix  the installed Kivo starts offscreen with no LD_LIBRARY_PATH and
#                        finds its skin and icon strip in the prefix (KIVO_SELF_CHECK)
#   DesktopEntry         desktop-file-validate; the entry starts the installed program
#   Metainfo             appstreamcli validate; the metainfo names the entry and this version
# The prefix's path holds a space and Chinese text on purpose.
cmake_minimum_required(VERSION 3.25)
set(prefix "${WORK_DIR}/前缀 with space")
string(REPLACE "," ";" COMPONENTS "${COMPONENTS}")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run_tool tool what)
  if(NOT tool)
    fail("${what} is not installed (scripts/bootstrap installs it)")
  endif()
  execute_process(COMMAND ${tool} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${what} failed (${rc}):\n${out}${err}")
  endif()
  message(STATUS "${what}:\n${out}${err}")
endfunction()

if(STEP STREQUAL "Install")
  file(REMOVE_RECURSE "${WORK_DIR}")
  foreach(component ${COMPONENTS})
    execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                            --component ${component}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      fail("installing ${component} failed:\n${out}${err}")
    endif()
  endforeach()
  # Only run-time parts: no headers, no link-time names, no local service.
  foreach(unwanted include bin/kivo-devservice)
    if(EXISTS "${prefix}/${unwanted}")
      fail("the client's components install ${unwanted}")
    endif()
  endforeach()

elseif(STEP STREQUAL "StartsFromThePrefix")
  set(program "${prefix}/${BINDIR}/Kivo")
  # The libraries are found relative to the program, never through the build tree.
  file(READ_ELF "${program}" RUNPATH runpath RPATH rpath)
  if(NOT "${runpath}${rpath}" STREQUAL "${EXPECTED_RUNPATH}")
    fail("installed Kivo has the library path '${runpath}${rpath}', not '${EXPECTED_RUNPATH}'")
  endif()
  set(home "${WORK_DIR}/home")
  file(REMOVE_RECURSE "${home}")
  file(MAKE_DIRECTORY "${home}/runtime")
  file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=QT_PLUGIN_PATH
            HOME=${home} XDG_DATA_HOME=${home}/data XDG_CONFIG_HOME=${home}/config
            XDG_CACHE_HOME=${home}/cache XDG_STATE_HOME=${home}/state
            XDG_RUNTIME_DIR=${home}/runtime QT_QPA_PLATFORM=offscreen KIVO_SELF_CHECK=1
            "${program}"
    WORKING_DIRECTORY "${home}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "installed Kivo's self-check (exit ${rc}):\n${out}${err}")
  set(skin "${prefix}/${PROGRAM_DATADIR}/KivoSkin")
  foreach(line "skin folder: ${skin}" "skin file: loaded" "window icon: found")
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
      fail("the self-check does not say '${line}'")
    endif()
  endforeach()
  # Everything of the skin folder is installed where the program looks.
  file(GLOB_RECURSE shipped RELATIVE "${SKIN_SOURCE}" "${SKIN_SOURCE}/*")
  foreach(f ${shipped})
    if(NOT EXISTS "${skin}/${f}")
      fail("the installed skin folder lacks ${f}")
    endif()
  endforeach()
  # The file-type icon strip, once the skin has one, must be found too; then nothing else
  # may be missing.
  if(EXISTS "${SKIN_SOURCE}/main/fileicons.png")
    string(FIND "${out}" "icon strip: found\n" at)
    if(at EQUAL -1 OR NOT rc EQUAL 0)
      fail("the installed Kivo does not find its icon strip (exit ${rc})")
    endif()
  elseif(NOT rc MATCHES "^[01]$")
    fail("the installed Kivo did not end its self-check: ${rc}")
  endif()

elseif(STEP STREQUAL "DesktopEntry")
  set(entry "${prefix}/${DATADIR}/applications/${APP_ID}.desktop")
  if(NOT EXISTS "${entry}")
    fail("no desktop entry at ${entry}")
  endif()
  run_tool("${DESKTOP_FILE_VALIDATE}" desktop-file-validate "${entry}")
  file(STRINGS "${entry}" lines ENCODING UTF-8)
  foreach(expected "Exec=\"${prefix}/${BINDIR}/Kivo\"" "TryExec=${prefix}/${BINDIR}/Kivo"
                   "Name=Kivo云空间" "Icon=kivo" "StartupWMClass=Kivo")
    list(FIND lines "${expected}" at)
    if(at EQUAL -1)
      fail("the desktop entry lacks the line ${expected}")
    endif()
  endforeach()
  # The icon it names, in every size of the theme and as SVG.
  file(GLOB sizes RELATIVE "${ICON_SOURCE}/hicolor" "${ICON_SOURCE}/hicolor/*")
  list(APPEND sizes scalable)
  foreach(size ${sizes})
    file(GLOB icon "${prefix}/${DATADIR}/icons/hicolor/${size}/apps/kivo.*")
    if(NOT icon)
      fail("no installed icon of size ${size}")
    endif()
  endforeach()

elseif(STEP STREQUAL "Metainfo")
  set(metainfo "${prefix}/${DATADIR}/metainfo/${APP_ID}.metainfo.xml")
  # --no-net: the validator would otherwise fetch the homepage and screenshot URLs.
  run_tool("${APPSTREAMCLI}" "appstreamcli validate" validate --no-net "${metainfo}")
  file(READ "${metainfo}" text)
  foreach(expected "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
                   "<release version=\"${VERSION}\"" "<binary>Kivo</binary>")
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
      fail("the metainfo lacks ${expected}")
    endif()
  endforeach()

else()
  fail("unknown STEP ${STEP}")
endif()
