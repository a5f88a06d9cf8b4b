# Builds the drawing editor page while CMake configures: `npm ci` when the lock file is newer than
# the installed packages, then build.mjs (esbuild) when a source, a patch of the editor library
# (patches/) or the lock file changed. Editing
# any of them re-runs the configuration. Sets VANTORY_CANVAS_BUNDLE_QRC to a resource file that
# lists the page under :/canvas, or to nothing when Node and npm are missing; the program then says
# that the editor page is not there.
set(_canvas_web "${CMAKE_CURRENT_LIST_DIR}")
set(_canvas_out "${CMAKE_BINARY_DIR}/canvas-editor")
set(VANTORY_CANVAS_BUNDLE_QRC "")

file(GLOB_RECURSE _canvas_sources "${_canvas_web}/src/*" "${_canvas_web}/patches/*")
set(_canvas_inputs "${_canvas_web}/package.json" "${_canvas_web}/package-lock.json" "${_canvas_web}/build.mjs"
    ${_canvas_sources})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_canvas_inputs})

find_program(VANTORY_NODE node)
find_program(VANTORY_NPM npm)
if(NOT VANTORY_NODE OR NOT VANTORY_NPM)
  message(WARNING "node or npm not found: the drawing editor page is not built")
  return()
endif()

if(NOT EXISTS "${_canvas_web}/node_modules/.package-lock.json"
   OR "${_canvas_web}/package-lock.json" IS_NEWER_THAN "${_canvas_web}/node_modules/.package-lock.json")
  message(STATUS "Installing the drawing editor's packages (npm ci)")
  execute_process(COMMAND "${VANTORY_NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${_canvas_web}"
                  RESULT_VARIABLE _canvas_rc OUTPUT_QUIET)
  if(NOT _canvas_rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${_canvas_web}")
  endif()
endif()

set(_canvas_digest "")
foreach(_f IN LISTS _canvas_inputs)
  file(SHA256 "${_f}" _h)
  string(APPEND _canvas_digest "${_f}=${_h};")
endforeach()
string(SHA256 _canvas_digest "${_canvas_digest}")
set(_canvas_stamp "${_canvas_out}.stamp")
set(_canvas_old "")
if(EXISTS "${_canvas_stamp}")
  file(READ "${_canvas_stamp}" _canvas_old)
endif()
if(NOT _canvas_old STREQUAL _canvas_digest OR NOT EXISTS "${_canvas_out}/host.html")
  message(STATUS "Bundling the drawing editor page")
  execute_process(COMMAND "${VANTORY_NODE}" build.mjs "${_canvas_out}" WORKING_DIRECTORY "${_canvas_web}"
                  RESULT_VARIABLE _canvas_rc)
  if(NOT _canvas_rc EQUAL 0)
    message(FATAL_ERROR "bundling the drawing editor page failed")
  endif()
  file(WRITE "${_canvas_stamp}" "${_canvas_digest}")
endif()

file(GLOB_RECURSE _canvas_files RELATIVE "${_canvas_out}" "${_canvas_out}/*")
list(SORT _canvas_files)
set(_qrc "<RCC>\n<qresource prefix=\"/canvas\">\n")
foreach(_f IN LISTS _canvas_files)
  string(APPEND _qrc "<file alias=\"${_f}\">${_canvas_out}/${_f}</file>\n")
endforeach()
string(APPEND _qrc "</qresource>\n</RCC>\n")
set(VANTORY_CANVAS_BUNDLE_QRC "${CMAKE_BINARY_DIR}/canvas_bundle.qrc")
file(CONFIGURE OUTPUT "${VANTORY_CANVAS_BUNDLE_QRC}" CONTENT "${_qrc}")
