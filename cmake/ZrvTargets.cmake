# Each folder under src/ is one static library whose sources are picked up by
# globbing, so adding a unit needs no edit here. A library without sources yet
# becomes an interface target that still carries its dependencies.

function(zrv_collect_sources out)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE" ${ARGN})
  set(files)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         "${dir}/*.cpp" "${dir}/*.c" "${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  # A folder named "module" holds the sources of a module loaded at run time (see
  # zrv_module), never those of the library around it.
  foreach(pattern IN LISTS ARG_EXCLUDE ITEMS "/module/")
    list(FILTER files EXCLUDE REGEX "${pattern}")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A module beside the program ("lib<name>.so" in bin/), built from the sources of one
# "module" folder and loaded on first use by the library named LOADED_BY (through
# platform/modules/ProgramModule.h), so that starting the program does not load the
# large libraries it links. Its functions are exported with C linkage; everything else
# stays hidden. Whatever links LOADED_BY gets the module built beside it.
function(zrv_module name)
  cmake_parse_arguments(ARG "" "DIR;LOADED_BY" "LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.c")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} MODULE ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(${ARG_LOADED_BY} ${name})
endfunction()

function(zrv_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINKS" ${ARGN})
  zrv_collect_sources(srcs DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE})
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(cpp|c)$")
  if(compiled)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# A folder under tools/ or bench/ becomes one program named after the folder,
# unless it brings its own CMakeLists.txt.
function(zrv_programs_in dir)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY "${child}")
      continue()
    endif()
    get_filename_component(prog "${child}" NAME)
    if(EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    else()
      file(GLOB_RECURSE psrcs CONFIGURE_DEPENDS "${child}/*.cpp" "${child}/*.h" "${child}/*.qrc")
      if(psrcs)
        add_executable(${prog} ${psrcs})
        target_link_libraries(${prog} PRIVATE ${ARG_LINKS})
      endif()
    endif()
  endforeach()
endfunction()

# A program finds each symbol it and its libraries import by asking the libraries in the
# order the program names them, and the libraries of the program name Qt's own last, after
# the dozen the catalogue, network and print code bring. Named first, Qt's libraries and
# the C++ library answer the most look-ups of every start at once.
function(zrv_libraries_first target)
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed"
    "$<TARGET_LINKER_FILE:Qt6::Core>" "$<TARGET_LINKER_FILE:Qt6::Gui>"
    "$<TARGET_LINKER_FILE:Qt6::Widgets>" "-lstdc++" "LINKER:--pop-state")
endfunction()
