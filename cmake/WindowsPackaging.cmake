# The Windows packages of a Windows build (the MinGW-w64 cross build):
#
#   cmake --build build/mingw --target msi           # package/ruviziziv-<version>-x64.msi
#   cmake --build build/mingw --target portable-zip  # package/ruviziziv-<version>-win64.zip
#
# Both hold the same files: ruviziziv.exe (when the build has the window),
# ruviziziv-cli.exe (stripped: the error report names modules, sections and
# offsets, no symbols), the two guides as HTML pages with their pictures and
# the JSON Schema of `prepare --json`. The MSI is made by wixl (Debian package
# wixl, from msitools) from packaging/windows/ruviziziv.wxs.in; the ZIP by
# CMake itself. scripts/msi-test.sh installs, upgrades and removes the MSI
# under Wine and runs the ZIP's command.
#
# Included from the root CMakeLists.txt after every target is defined, so the
# window is packaged whichever folder defines it.

set(RV_WINDOWS_HELP_LINK "" CACHE STRING
    "Support page shown in Add/Remove Programs (none when empty)")
set(RV_MSI_VERSION "${PROJECT_VERSION}" CACHE STRING
    "Version the MSI carries (the project's; scripts/msi-test.sh builds a later one)")

# Fixed for the life of the product: every later version with this UpgradeCode
# replaces an installed one. Never change it.
set(rv_msi_upgrade_code "C81E28D4-CD93-4301-BE75-7634168C4A54")
# The ProductCode changes with the version (a major upgrade needs that) and
# component codes never do; both are derived, so a rebuild gives the same ones.
string(UUID rv_msi_product_code NAMESPACE ${rv_msi_upgrade_code}
       NAME "ProductCode ${RV_MSI_VERSION}" TYPE SHA1 UPPER)
foreach(component cli window guides settings)
  string(UUID rv_msi_guid_${component} NAMESPACE ${rv_msi_upgrade_code}
         NAME "Component ${component}" TYPE SHA1 UPPER)
endforeach()
set(rv_msi_version ${RV_MSI_VERSION})
# Add/Remove Programs' support link, only when the build names one.
if(RV_WINDOWS_HELP_LINK)
  set(rv_msi_help_link "<Property Id=\"ARPHELPLINK\" Value=\"${RV_WINDOWS_HELP_LINK}\"/>")
else()
  set(rv_msi_help_link "")
endif()

if(TARGET ruviziziv)
  set(rv_window_begin "")
  set(rv_window_end "")
  set(rv_programs ruviziziv ruviziziv-cli)
else()
  # Not built yet: the window's parts of the WiX source become comments.
  set(rv_window_begin "<!-- no window in this build")
  set(rv_window_end "-->")
  set(rv_programs ruviziziv-cli)
endif()

set(rv_win_pkg ${PROJECT_BINARY_DIR}/package)
set(rv_stage ${PROJECT_BINARY_DIR}/windows-package/stage)
set(rv_icon ${PROJECT_SOURCE_DIR}/packaging/windows/ruviziziv.ico)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "No strip for the Windows executables (x86_64-w64-mingw32-strip)")
endif()

# The files both packages hold, put together in one folder.
set(rv_staged)
foreach(program ${rv_programs})
  add_custom_command(OUTPUT ${rv_stage}/${program}.exe
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${rv_stage}
                     COMMAND ${CMAKE_STRIP} --strip-all -o ${rv_stage}/${program}.exe
                             $<TARGET_FILE:${program}>
                     DEPENDS ${program} VERBATIM)
  list(APPEND rv_staged ${rv_stage}/${program}.exe)
endforeach()
# The user guide is its Windows edition (Windows paths, the Start menu, the
# Win32 window's pictures), under the name the support guide links to.
foreach(guide guida-utente-windows:guida-utente:it support:support:en)
  string(REPLACE ":" ";" guide ${guide})
  list(GET guide 0 source)
  list(GET guide 1 name)
  list(GET guide 2 language)
  add_custom_command(OUTPUT ${rv_stage}/${name}.html
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${rv_stage}
                     COMMAND Python3::Interpreter
                             ${PROJECT_SOURCE_DIR}/packaging/windows/md2html.py
                             ${PROJECT_SOURCE_DIR}/docs/${source}.md ${rv_stage}/${name}.html
                             ${language}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/${source}.md
                             ${PROJECT_SOURCE_DIR}/packaging/windows/md2html.py
                     VERBATIM)
  list(APPEND rv_staged ${rv_stage}/${name}.html)
endforeach()
# The pictures the Windows guide shows.
set(rv_guide_pictures windows-main-window.png windows-confirmation.png windows-progress.png
    windows-wait.png windows-stop-disk-full.png windows-refusal.png windows-report-window.png)
foreach(file ${rv_guide_pictures} prepare-summary.schema.json)
  add_custom_command(OUTPUT ${rv_stage}/${file}
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${file}
                             ${rv_stage}/${file}
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/${file} VERBATIM)
  list(APPEND rv_staged ${rv_stage}/${file})
endforeach()

# The MSI. wixl takes the files' paths relative to the folder it runs in,
# the WiX source's.
set(rv_wxs_dir ${PROJECT_BINARY_DIR}/windows-package)
set(rv_wxs ${rv_wxs_dir}/ruviziziv.wxs)
set(rv_stage_absolute ${rv_stage})
file(RELATIVE_PATH rv_stage ${rv_wxs_dir} ${rv_stage_absolute})
file(RELATIVE_PATH rv_msi_icon ${rv_wxs_dir} ${rv_icon})
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/ruviziziv.wxs.in ${rv_wxs} @ONLY)
set(rv_stage ${rv_stage_absolute})
set(rv_msi ${rv_win_pkg}/ruviziziv-${RV_MSI_VERSION}-x64.msi)
find_program(RV_WIXL wixl)
if(RV_WIXL)
  add_custom_command(OUTPUT ${rv_msi}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${rv_win_pkg}
                     COMMAND ${RV_WIXL} --arch x64 --output ${rv_msi} ${rv_wxs}
                     DEPENDS ${rv_wxs} ${rv_staged} ${rv_icon}
                     WORKING_DIRECTORY ${rv_wxs_dir} VERBATIM)
  add_custom_target(msi DEPENDS ${rv_msi})
else()
  add_custom_target(msi COMMAND ${CMAKE_COMMAND} -E echo
                    "wixl not found: install the Debian package wixl (scripts/install-deps.sh test)"
                    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()

# The portable ZIP: one folder, runs from wherever it is unpacked. Entries come
# in a fixed order with a fixed date (the release date, RV_RELEASE_DATE of
# cmake/Packaging.cmake), so a rebuild gives the same archive.
set(rv_zip_name ruviziziv-${PROJECT_VERSION}-win64)
set(rv_zip ${rv_win_pkg}/${rv_zip_name}.zip)
set(rv_zip_dir ${PROJECT_BINARY_DIR}/windows-package/zip)
set(rv_zip_date "2026-12-16 12:00:00")
set(rv_zip_entries ${rv_staged})
list(TRANSFORM rv_zip_entries REPLACE "^${rv_stage}/" "${rv_zip_name}/")
list(SORT rv_zip_entries)
add_custom_command(OUTPUT ${rv_zip}
                   COMMAND ${CMAKE_COMMAND} -E rm -rf ${rv_zip_dir}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${rv_zip_dir} ${rv_win_pkg}
                   COMMAND ${CMAKE_COMMAND} -E copy_directory ${rv_stage}
                           ${rv_zip_dir}/${rv_zip_name}
                   COMMAND ${CMAKE_COMMAND} -E rm -f ${rv_zip}
                   COMMAND ${CMAKE_COMMAND} -E chdir ${rv_zip_dir}
                           ${CMAKE_COMMAND} -E tar cf ${rv_zip} --format=zip
                           "--mtime=${rv_zip_date}" ${rv_zip_entries}
                   DEPENDS ${rv_staged} VERBATIM)
add_custom_target(portable-zip DEPENDS ${rv_zip})
add_custom_target(windows-packages DEPENDS msi portable-zip)
