# vrel_windows_program(<target> [WINDOWS_SUBSYSTEM] [COMMON_CONTROLS])
# What the system reads from a program's file, on the Windows build (elsewhere nothing): the
# application manifest, embedded as a resource, with UTF-8 as the active code page (so that a
# std::string path or the narrow C runtime means UTF-8 as it does elsewhere), per-monitor DPI
# awareness v2, asInvoker and the systems supported; COMMON_CONTROLS adds version 6 of the common
# controls, for a program with windows. WINDOWS_SUBSYSTEM builds it for the graphical subsystem,
# so that no console opens when it starts.
function(vrel_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(W "WINDOWS_SUBSYSTEM;COMMON_CONTROLS" "" "" ${ARGN})
  set(VREL_MANIFEST_NAME ${target})
  set(VREL_MANIFEST_DEPENDENCIES "")
  if(W_COMMON_CONTROLS)
    string(CONCAT VREL_MANIFEST_DEPENDENCIES
      "  <dependency>\n    <dependentAssembly>\n"
      "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
      " processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
      "    </dependentAssembly>\n  </dependency>\n")
  endif()
  set(VREL_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${VREL_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # windres reads the manifest when it compiles the script; a change to it compiles it again.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES OBJECT_DEPENDS ${VREL_MANIFEST_FILE})
  if(W_WINDOWS_SUBSYSTEM)
    target_link_options(${target} PRIVATE -mwindows)
  endif()
endfunction()
