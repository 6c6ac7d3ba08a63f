# Windows resources of an executable: the version Explorer shows (in Italian),
# the application manifest and the icon, compiled from a generated .rc by the
# resource compiler (windres with MinGW-w64, rc with MSVC).
#
#   rv_add_windows_resources(<target> DESCRIPTION "<Italian file description>" [GUI])
#
# GUI adds what a window needs on top of what both programs have (asInvoker,
# the UTF-8 active code page, long paths): Common Controls 6 and per-monitor
# (v2) DPI awareness. Outside Windows it does nothing, so CMakeLists.txt files
# call it without a condition, once, where the target is defined.

set(RV_WINDOWS_COMPANY "Sorvelta" CACHE STRING
    "Company named in the executables' version information and the MSI's Manufacturer")
# The file descriptions Explorer shows; the window's is also its Start menu entry's.
set(RV_WINDOW_DESCRIPTION "Preparazione aggiornamento Quorvantelle 3.3")
set(RV_CLI_DESCRIPTION "Preparazione dati Quorvantelle 3.3 - comando per l'assistenza")
if(WIN32)
  enable_language(RC)
endif()

function(rv_add_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "GUI" "DESCRIPTION" "")
  if(NOT WIN32)
    return()
  endif()
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "rv_add_windows_resources(${target}): DESCRIPTION is required")
  endif()
  set(rv_target ${target})
  set(templates ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(dir ${PROJECT_BINARY_DIR}/windows-resources/${target})
  # FILEVERSION wants four numbers; the manifest's version four parts.
  set(rv_version_commas "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rv_version_dots "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

  # The description goes into an XML text and a resource string.
  set(description_xml "${arg_DESCRIPTION}")
  string(REPLACE "&" "&amp;" description_xml "${description_xml}")
  string(REPLACE "<" "&lt;" description_xml "${description_xml}")
  string(REPLACE ">" "&gt;" description_xml "${description_xml}")
  set(rv_manifest_gui_dependency "")
  set(rv_manifest_gui_settings "")
  if(arg_GUI)
    set(rv_manifest_gui_dependency [=[
  <!-- Common Controls 6: the visual styles of the controls, TaskDialogIndirect. -->
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>]=])
    set(rv_manifest_gui_settings [=[
      <!-- Sharp on every monitor: per-monitor v2 from Windows 10 1703, per-monitor before. -->
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>]=])
  endif()
  set(rv_description "${description_xml}")
  configure_file(${templates}/app.manifest.in ${dir}/${target}.manifest @ONLY)

  string(REPLACE "\"" "\"\"" rv_description "${arg_DESCRIPTION}")
  set(rv_icon ${templates}/ruviziziv.ico)
  if(MSVC)
    # MSVC's linker writes a manifest of its own; CMake hands it ours instead.
    set(rv_manifest_line "// The manifest is a source of the target: the linker embeds it.")
    target_sources(${target} PRIVATE ${dir}/${target}.manifest)
  else()
    set(rv_manifest_line "1 24 \"${dir}/${target}.manifest\"")
  endif()
  configure_file(${templates}/resources.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  # windres reads the files the script names; a change to them rebuilds the resource.
  set_property(SOURCE ${dir}/${target}.rc TARGET_DIRECTORY ${target} APPEND PROPERTY
               OBJECT_DEPENDS ${dir}/${target}.manifest ${rv_icon})
endfunction()
