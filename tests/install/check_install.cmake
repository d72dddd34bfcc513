# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPREFIX=... -DBINDIR=... -DPRIVATE_DIR=... -DDATADIR=...
#       -P check_install.cmake
# Installs BUILD_DIR into a fresh PREFIX and checks the installed layout and that the installed
# program starts. Fails with a message naming the first thing that is wrong.
cmake_minimum_required(VERSION 3.25)

function(require failure_text)
    if(${ARGN})
        return()
    endif()
    message(FATAL_ERROR "${failure_text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
require("cmake --install failed:\n${output}" result EQUAL 0)
file(REAL_PATH "${PREFIX}" prefix)

# bin/vellumark is a relative link to the real executable in the private folder.
set(link "${prefix}/${BINDIR}/vellumark")
require("${link} is not a symbolic link" IS_SYMLINK "${link}")
file(READ_SYMLINK "${link}" link_target)
require("the link's target ${link_target} is absolute" NOT IS_ABSOLUTE "${link_target}")
file(REAL_PATH "${link}" executable)
set(private_dir "${prefix}/${PRIVATE_DIR}")
require("the link resolves to ${executable}, not ${private_dir}/vellumark"
    executable STREQUAL "${private_dir}/vellumark")

# The model library sits beside the executable and is the copy the loader picks. ldd is asked
# about the real executable: run through the link, the loader takes $ORIGIN from the resolved
# path too (the start below proves that), but ldd would take it from the link's folder.
require("no libvellumark_model.so in ${private_dir}" EXISTS "${private_dir}/libvellumark_model.so")
unset(ENV{LD_LIBRARY_PATH})
execute_process(COMMAND ldd "${executable}" RESULT_VARIABLE result OUTPUT_VARIABLE libraries
    ERROR_VARIABLE libraries)
require("ldd failed:\n${libraries}" result EQUAL 0)
string(REGEX MATCH "libvellumark_model\\.so => ([^ \n]+)" found "${libraries}")
require("libvellumark_model.so is not found at run time:\n${libraries}" found)
file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
require("the program loads ${loaded}, not the installed library"
    loaded STREQUAL "${private_dir}/libvellumark_model.so")

# Every script and the installer of python/ (not its tests) lie next to the real executable.
file(GLOB scripts "${SOURCE_DIR}/python/*.py" "${SOURCE_DIR}/python/*.sh")
foreach(script ${scripts})
    get_filename_component(name "${script}" NAME)
    require("${name} is not next to the executable" EXISTS "${private_dir}/${name}")
endforeach()
require("python tests were installed" NOT EXISTS "${private_dir}/tests")

# The menu entry starts the installed link and names the installed icon.
set(desktop "${prefix}/${DATADIR}/applications/vellumark.desktop")
require("no menu entry at ${desktop}" EXISTS "${desktop}")
file(READ "${desktop}" entry)
string(FIND "${entry}" "\nExec=${prefix}/${BINDIR}/vellumark\n" exec_at)
require("the menu entry does not start ${prefix}/${BINDIR}/vellumark:\n${entry}"
    NOT exec_at EQUAL -1)
string(FIND "${entry}" "\nIcon=vellumark\n" icon_at)
require("the menu entry names no vellumark icon:\n${entry}" NOT icon_at EQUAL -1)
set(icon "${prefix}/${DATADIR}/icons/hicolor/scalable/apps/vellumark.svg")
require("no icon at ${icon}" EXISTS "${icon}")
file(READ "${icon}" svg)
string(FIND "${svg}" "<svg" svg_at)
require("${icon} is not an SVG picture" NOT svg_at EQUAL -1)
find_program(validate desktop-file-validate)
if(validate)
    execute_process(COMMAND "${validate}" "${desktop}" RESULT_VARIABLE result
        OUTPUT_VARIABLE output ERROR_VARIABLE output)
    require("desktop-file-validate rejects the entry:\n${output}" result EQUAL 0)
endif()

# The installed program starts through its link and prints the command line's usage; a
# loader error or a crash ends it with another result. The limit only guards against a hang.
execute_process(COMMAND "${link}" --help TIMEOUT 60 RESULT_VARIABLE result
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
require("the installed program did not start (${result}):\n${output}" result EQUAL 0)
string(FIND "${output}" "Usage: vellumark" usage_at)
require("the installed program printed no usage:\n${output}" NOT usage_at EQUAL -1)
message(STATUS "installed layout in ${prefix} is complete; the program started (${result})")
