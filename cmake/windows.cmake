# Windows builds (cross-compiled with cmake/mingw-w64-x86_64.cmake).

# Windows headers: no min/max macros, and the Unicode (wide) entry points.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# The desktop program is built only where a Qt for the target is found: a
# cross build has none unless CMAKE_PREFIX_PATH names one.
if(KPX_BUILD_GUI)
  find_package(Qt6 QUIET COMPONENTS Core Gui Widgets)
  if(NOT Qt6Widgets_FOUND)
    message(STATUS "No Qt 6 for Windows found (set CMAKE_PREFIX_PATH): the desktop program is left out")
    set(KPX_BUILD_GUI OFF CACHE BOOL "" FORCE)
  endif()
endif()

# Test programs run under Wine with a prefix of this build's own, and find
# the MinGW runtime and Qt DLLs through WINEPATH.
if(CMAKE_CROSSCOMPILING AND KPX_WINE64)
  set(kpx_wine_dll_dirs "")
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${dll_path}")
      find_file(dll_path ${dll} PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH
                NO_CMAKE_FIND_ROOT_PATH)
    endif()
    if(EXISTS "${dll_path}")
      get_filename_component(dll_dir "${dll_path}" DIRECTORY)
      get_filename_component(dll_dir "${dll_dir}" REALPATH)
      list(APPEND kpx_wine_dll_dirs "${dll_dir}")
    endif()
    unset(dll_path CACHE)
  endforeach()
  if(TARGET Qt6::Core)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(qt_core_dll)
      get_filename_component(qt_bin "${qt_core_dll}" DIRECTORY)
      list(APPEND kpx_wine_dll_dirs "${qt_bin}")
      get_filename_component(KPX_QT_PLUGINS "${qt_bin}/../plugins" ABSOLUTE)
    endif()
  endif()
  list(REMOVE_DUPLICATES kpx_wine_dll_dirs)
  set(KPX_WINE_DLL_DIRS "${kpx_wine_dll_dirs}")
  set(KPX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH
      "Wine prefix the Windows test programs run in")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
  add_custom_command(OUTPUT ${KPX_WINEPREFIX}/.kpx-ready
                     COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh
                     COMMENT "Making the Wine prefix the tests run in")
  add_custom_target(wine_prefix DEPENDS ${KPX_WINEPREFIX}/.kpx-ready)
endif()

# The JSON library is header-only, but its package points at /usr/include,
# whose C library headers would shadow MinGW's: a copy of just its headers.
if(CMAKE_CROSSCOMPILING AND EXISTS /usr/include/nlohmann/json.hpp
   AND NOT TARGET nlohmann_json::nlohmann_json)
  file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/host-headers)
endif()

# The version record (and with ICON the program icon) of a shipped
# executable, as Explorer's Properties and the installer show them.
#   kpx_version_record(TARGET "File description" [ICON file.ico])
function(kpx_version_record target description)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ICON" "")
  set(KPX_RC_NAME "${target}")
  set(KPX_RC_DESCRIPTION "${description}")
  set(KPX_RC_ICON "")
  if(arg_ICON)
    # The first icon of a program is the one Explorer and the shortcuts show.
    set(KPX_RC_ICON "IDI_ICON1 ICON \"${arg_ICON}\"")
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
