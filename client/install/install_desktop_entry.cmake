# Runs inside cmake --install: writes the desktop entry with the program's full installed
# path (known only now, after --prefix) and installs it into share/applications/.
# Input: KIVO_DESKTOP_TEMPLATE, KIVO_DESKTOP_WORK_DIR, KIVO_BINDIR, KIVO_APPLICATIONS_DIR.
foreach(var KIVO_BINDIR KIVO_APPLICATIONS_DIR)
  if(NOT IS_ABSOLUTE "${${var}}")
    set(${var} "${CMAKE_INSTALL_PREFIX}/${${var}}")
  endif()
endforeach()
set(program "${KIVO_BINDIR}/Kivo")
if(program MATCHES "[\r\n]")
  message(FATAL_ERROR "a desktop entry cannot name a program whose path holds a line break")
endif()

# Exec: the path in double quotes with the quote-level escapes ("`$\ get a backslash,
# % is doubled), then every backslash escaped once more as the entry's string escape.
set(exec "${program}")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(KIVO_DESKTOP_EXEC "\"${exec}\"")
# TryExec is a plain string: only the string escape.
string(REPLACE "\\" "\\\\" KIVO_DESKTOP_TRYEXEC "${program}")

# One work folder per destination, so installs into different prefixes never share a file.
string(MD5 key "$ENV{DESTDIR}|${program}")
get_filename_component(name "${KIVO_DESKTOP_TEMPLATE}" NAME_WLE)
set(entry "${KIVO_DESKTOP_WORK_DIR}/${key}/${name}")
configure_file("${KIVO_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${KIVO_APPLICATIONS_DIR}" TYPE FILE FILES "${entry}")
