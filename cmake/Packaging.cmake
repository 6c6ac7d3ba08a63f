# Installation and the Debian package: the two executables, the menu entry, the
# icon, the AppStream metadata, the manual pages and the guides, under /usr.
#
#   cpack --config BUILD/CPackConfig.cmake -B BUILD/package
#
# builds BUILD/package/ruviziziv_<version>_<arch>.deb; scripts/package-test.sh
# checks and installs it.

# The package's identity, named once here for every file of packaging/ that
# carries it. The defaults are placeholders until the project has a home.
set(RV_APP_ID "org.example.ruviziziv" CACHE STRING
    "Desktop entry and AppStream id (reverse DNS of the home page)")
set(RV_HOMEPAGE "https://ruviziziv.example.org/" CACHE STRING "The project's home page")
set(RV_SCREENSHOT_URL "${RV_HOMEPAGE}screenshots/" CACHE STRING
    "Where the pictures of docs/ are published, for the AppStream metadata")
set(RV_MAINTAINER "RuViziziv maintainers <maintainers@ruviziziv.example.org>" CACHE STRING
    "Maintainer of the package: name <address>")
set(RV_DEVELOPER "RuViziziv maintainers")
# The date of this version, in the two forms the files want.
set(RV_RELEASE_DATE "2026-12-16")
set(RV_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 12:00:00 +0000")

set(rv_pkg ${PROJECT_BINARY_DIR}/packaging)
set(rv_src ${PROJECT_SOURCE_DIR}/packaging)
configure_file(${rv_src}/ruviziziv.metainfo.xml.in ${rv_pkg}/${RV_APP_ID}.metainfo.xml @ONLY)
configure_file(${rv_src}/copyright.in ${rv_pkg}/copyright @ONLY)
configure_file(${rv_src}/changelog.in ${rv_pkg}/changelog @ONLY)
configure_file(${rv_src}/man/ruviziziv.1.in ${rv_pkg}/man/ruviziziv.1 @ONLY)
configure_file(${rv_src}/man/ruviziziv-cli.1.in ${rv_pkg}/man/ruviziziv-cli.1 @ONLY)

# Debian wants manual pages and the changelog compressed at the highest level
# and without a time stamp, so that a rebuild gives the same bytes.
find_program(RV_GZIP gzip REQUIRED)
set(rv_gzipped)
foreach(file man/ruviziziv.1 man/ruviziziv-cli.1 changelog)
  add_custom_command(OUTPUT ${rv_pkg}/${file}.gz
                     COMMAND ${RV_GZIP} -9nkf ${rv_pkg}/${file}
                     DEPENDS ${rv_pkg}/${file} VERBATIM)
  list(APPEND rv_gzipped ${rv_pkg}/${file}.gz)
endforeach()
add_custom_target(rv_packaging_files ALL DEPENDS ${rv_gzipped})

set(rv_doc share/doc/ruviziziv)
install(TARGETS ruviziziv-cli RUNTIME DESTINATION bin)
install(FILES ${rv_pkg}/man/ruviziziv-cli.1.gz DESTINATION share/man/man1)
if(TARGET ruviziziv)
  install(TARGETS ruviziziv RUNTIME DESTINATION bin)
  install(FILES ${rv_pkg}/man/ruviziziv.1.gz DESTINATION share/man/man1)
  install(FILES ${rv_src}/ruviziziv.desktop DESTINATION share/applications
          RENAME ${RV_APP_ID}.desktop)
  install(FILES ${rv_src}/ruviziziv.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(FILES ${rv_pkg}/${RV_APP_ID}.metainfo.xml DESTINATION share/metainfo)
endif()
install(FILES ${rv_pkg}/copyright ${rv_pkg}/changelog.gz DESTINATION ${rv_doc})
install(FILES ${PROJECT_SOURCE_DIR}/docs/guida-utente.md ${PROJECT_SOURCE_DIR}/docs/support.md
              ${PROJECT_SOURCE_DIR}/docs/prepare-summary.schema.json
              ${PROJECT_SOURCE_DIR}/docs/main-window.png
              ${PROJECT_SOURCE_DIR}/docs/report-window.png
        DESTINATION ${rv_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ruviziziv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${RV_DEVELOPER})
set(CPACK_PACKAGE_CONTACT ${RV_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prepare old Quorvantelle data for version 3.3")
set(CPACK_PACKAGE_DESCRIPTION
    "RuViziziv gets the data of an existing installation of the invoicing program
Quorvantelle ready for Quorvantelle 3.3: it copies the shared data into the
folder of the new version, gathers one company's documents into a folder of
their own and upgrades the company table, leaving the old installation as it
was.

The package holds the window (ruviziziv, in Italian) and the batch command for
support staff (ruviziziv-cli), which runs the same preparation with a dry run
and a JSON summary, reads company table files and checks error reporting.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RV_HOMEPAGE})
# Dependencies from the libraries the executables load (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in Italian (the folder and save dialogs' buttons and
# labels): the window has no English, so the translation is a dependency.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
# "Invia" in the report window opens the mail program through xdg-email;
# without it the window says where the report is, to attach it by hand.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
