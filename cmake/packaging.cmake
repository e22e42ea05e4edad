# Install rules and packages: a .deb on Debian systems, a .zip of the three
# .exe files with a short how-to on Windows.
include(GNUInstallDirs)

set(u2_programs)
foreach(program ostrune karsvik tolbern)
  if(TARGET ${program})
    list(APPEND u2_programs ${program})
  endif()
endforeach()

# Each program's manual page sits beside its code.
set(u2_manual_pages)
foreach(page pc/ostrune.1 pc98/karsvik.1 apple2/tolbern.1)
  get_filename_component(program ${page} NAME_WE)
  if(TARGET ${program})
    list(APPEND u2_manual_pages ${PROJECT_SOURCE_DIR}/${page})
  endif()
endforeach()

if(WIN32)
  install(TARGETS ${u2_programs} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/HOW-TO-RUN.txt DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
  # The page of the web build (its site folder, when it was built first:
  # cmake --workflow --preset web), for those who would rather use a browser.
  set(U2_ZIP_SITE_DIR "${PROJECT_SOURCE_DIR}/build-web/site" CACHE PATH "The web build's site, carried in the .zip as site/")
  install(DIRECTORY ${U2_ZIP_SITE_DIR}/ DESTINATION site OPTIONAL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # Manual pages and the changelog are installed compressed, as Debian
  # wants them; gzip -n leaves out the name and time, so the bytes depend
  # on the text alone.
  find_program(U2_GZIP gzip REQUIRED)
  set(u2_gzipped)
  foreach(source ${u2_manual_pages} ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)
    get_filename_component(name ${source} NAME)
    set(gzipped ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
    add_custom_command(OUTPUT ${gzipped}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
      COMMAND ${U2_GZIP} -9nc ${source} > ${gzipped}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND u2_gzipped ${gzipped})
  endforeach()
  add_custom_target(u2_gzipped_docs ALL DEPENDS ${u2_gzipped})
  list(FILTER u2_gzipped INCLUDE REGEX "\\.1\\.gz$")

  install(TARGETS ${u2_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${u2_gzipped} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/deb/copyright
          ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The page of the web build (its site folder, when it was built before
  # this build was configured: cmake --workflow --preset web) in
  # /usr/share/u2maps/site. Leaflet there is Debian's libjs-leaflet, by
  # links the package's dependency fills.
  set(U2_DEB_SITE_DIR "${PROJECT_SOURCE_DIR}/build-web/site" CACHE PATH "The web build's site, installed in share/u2maps/site")
  if(EXISTS ${U2_DEB_SITE_DIR}/u2maps.html)
    set(U2_DEB_HAS_SITE ON)
    set(site_links ${PROJECT_BINARY_DIR}/packaging/site-links)
    file(MAKE_DIRECTORY ${site_links})
    file(CREATE_LINK ../../javascript/leaflet/leaflet.min.js ${site_links}/leaflet.js SYMBOLIC)
    file(CREATE_LINK ../../javascript/leaflet/leaflet.css ${site_links}/leaflet.css SYMBOLIC)
    # Data, all of it (the linker leaves the module executable).
    install(DIRECTORY ${U2_DEB_SITE_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/u2maps/site
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
            PATTERN leaflet.js EXCLUDE PATTERN leaflet.css EXCLUDE PATTERN leaflet-LICENSE.txt EXCLUDE)
    install(DIRECTORY ${site_links}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/u2maps/site)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libjs-leaflet)
  else()
    set(U2_DEB_HAS_SITE OFF)
    message(STATUS "No web build in ${U2_DEB_SITE_DIR}: the .deb is made without the page")
  endif()
  # The package's test looks for the page where the package has it.
  if(TARGET packaging_tests)
    target_compile_definitions(packaging_tests PRIVATE DEB_HAS_SITE=$<BOOL:${U2_DEB_HAS_SITE}>)
  endif()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_PACKAGE_NAME u2maps)
set(CPACK_PACKAGE_VENDOR "u2maps developers")
# The same address as in packaging/deb/changelog and packaging/deb/copyright.
set(CPACK_PACKAGE_CONTACT "u2maps developers <u2maps@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "render every map of Ultima II (IBM PC, PC-98, Apple II) as images")
set(CPACK_PACKAGE_DESCRIPTION
"Three console programs read the data files of a release of the role-playing
game Ultima II and draw each of its 31 maps, the five Earth periods, their
towns and castles, the planets and their villages, as one picture, tile by
tile, with the people and monsters that stand on it:

 * ostrune reads the IBM PC release from its installation folder;
 * karsvik reads the NEC PC-98 release from one FDI floppy image;
 * tolbern reads the Apple II release from two DOS 3.3 disk images, in
   sharp, soft or composite colour.

The maps are written as BMP or PNG files, all 31 or a chosen few, into any
folder. The package holds no game data: the programs read the files of a
release you own.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
