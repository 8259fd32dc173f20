# Packages a user installs.
#   Native build: a Debian package made by CPack (`cpack -G DEB` in the build
#   tree, or scripts/package.sh): pellamy and plw in /usr/bin, the samples in
#   /usr/share/pellamy/samples, the kit in /usr/share/pellamy/kit, the desktop entry, the icon, the MIME type of
#   modules and the manual pages.
#   Windows build: pellamy-VERSION-win32.zip (target package_zip, built with
#   the programs when PELLAMY_NATIVE_SAMPLES names the native build's samples)
#   and, where makensis is found, the installer pellamy-VERSION-setup.exe
#   (target package_installer, made from the same files).

set(pellamy_package_dir ${CMAKE_SOURCE_DIR}/cmake/package)
set(pellamy_package_out ${PROJECT_BINARY_DIR}/package)

if(WIN32)
  if(NOT PELLAMY_NATIVE_SAMPLES OR NOT TARGET pellamy OR NOT TARGET plw)
    return()
  endif()
  set(pellamy_zip ${pellamy_package_out}/pellamy-${PROJECT_VERSION}-win32.zip)
  string(REPLACE ";" "|" pellamy_kit_files "${pellamy_kit_sources}")
  # The read-me opens in any Windows editor with CR LF line ends.
  configure_file(${pellamy_package_dir}/README-win32.txt ${pellamy_package_out}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  add_custom_command(OUTPUT ${pellamy_zip}
    COMMAND ${CMAKE_COMMAND} -DZIP=${pellamy_zip} -DSTAGE=${pellamy_package_out}/stage
            -DROOT=pellamy-${PROJECT_VERSION} -DSTRIP=${CMAKE_STRIP}
            -DFILES=$<TARGET_FILE:pellamy>|$<TARGET_FILE:plw>|${pellamy_package_out}/README.txt
            -DSAMPLES=${PELLAMY_NATIVE_SAMPLES}/sample.plw|${PELLAMY_NATIVE_SAMPLES}/lantern.plw
            -DKIT=${pellamy_kit_files}
            -P ${pellamy_package_dir}/make_zip.cmake
    DEPENDS pellamy plw ${pellamy_package_out}/README.txt ${pellamy_package_dir}/make_zip.cmake
            ${pellamy_kit_sources}
            ${PELLAMY_NATIVE_SAMPLES}/sample.plw ${PELLAMY_NATIVE_SAMPLES}/lantern.plw
    COMMENT "Packing pellamy-${PROJECT_VERSION}-win32.zip"
    VERBATIM)
  add_custom_target(package_zip ALL DEPENDS ${pellamy_zip})

  # The installer takes the files from the folder the zip was packed from.
  find_program(MAKENSIS makensis)
  if(MAKENSIS)
    set(pellamy_setup ${pellamy_package_out}/pellamy-${PROJECT_VERSION}-setup.exe)
    add_custom_command(OUTPUT ${pellamy_setup}
      COMMAND ${MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
              -DSTAGE=${pellamy_package_out}/stage/pellamy-${PROJECT_VERSION}
              -DICON=${PROJECT_BINARY_DIR}/app/win32/pellamy.ico -DOUTFILE=${pellamy_setup}
              ${pellamy_package_dir}/pellamy.nsi
      DEPENDS ${pellamy_zip} ${pellamy_package_dir}/pellamy.nsi
      COMMENT "Making the installer pellamy-${PROJECT_VERSION}-setup.exe"
      VERBATIM)
    add_custom_target(package_installer ALL DEPENDS ${pellamy_setup})
    # The installer is made from the zip's stage: the zip's target alone
    # makes it, or a parallel build packs the same stage twice at once (seen
    # as a half-written pellamy.exe that strip cannot read).
    add_dependencies(package_installer package_zip)
  else()
    message(STATUS "makensis not found: no installer (scripts/setup.sh package installs nsis)")
  endif()
  if(PELLAMY_TESTS AND TARGET pellamy_stage)
    add_test(NAME win32_zip_test
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/win32_zip_test.sh ${pellamy_zip}
              $<TARGET_FILE:pellamy_stage> ${PROJECT_VERSION})
    set_tests_properties(win32_zip_test PROPERTIES LABELS display RESOURCE_LOCK display TIMEOUT 300)
    if(MAKENSIS)
      # Each in a fresh Wine prefix of its own: the English installer under
      # the C locale, the Japanese one as on a Japanese system.
      foreach(language english japanese)
        add_test(NAME win32_installer_test_${language}
          COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/win32_installer_test.sh ${pellamy_setup}
                  $<TARGET_FILE:pellamy_stage> ${PROJECT_VERSION} ${language})
        set_tests_properties(win32_installer_test_${language} PROPERTIES
          LABELS display RESOURCE_LOCK display TIMEOUT 300)
      endforeach()
    endif()
  endif()
  return()
endif()

include(GNUInstallDirs)

install(TARGETS plw RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET pellamy)
  install(TARGETS pellamy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # System-wide, where GNOME Shell finds extensions for every user.
  install(DIRECTORY ${PELLAMY_GNOME_EXTENSION_DIR}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions)
endif()
# The kit's sources, which plw build and pellamy --watch find from /usr/bin.
install(FILES ${pellamy_kit_sources} DESTINATION ${CMAKE_INSTALL_DATADIR}/pellamy/kit)
if(TARGET sample_module)
  install(FILES ${PROJECT_BINARY_DIR}/samples/sample.plw ${PROJECT_BINARY_DIR}/samples/lantern.plw
          DESTINATION ${CMAKE_INSTALL_DATADIR}/pellamy/samples)
endif()

# The program icon at the sizes desktops ask for, drawn by the same script
# as the Windows icon.
find_program(PERL perl REQUIRED)
set(pellamy_icons)
foreach(size 16 32 48 64 128)
  set(icon ${pellamy_package_out}/icons/${size}/pellamy.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pellamy_package_out}/icons/${size}
    COMMAND ${PERL} ${CMAKE_SOURCE_DIR}/app/win32/make_icon.pl --png ${size} ${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/app/win32/make_icon.pl
    COMMENT "Drawing the ${size} x ${size} program icon")
  list(APPEND pellamy_icons ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages and the changelog, compressed as Debian keeps them.
find_program(GZIP gzip REQUIRED)
set(pellamy_compressed)
foreach(page pellamy.1 plw.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${pellamy_package_out}/man/${page} @ONLY)
endforeach()
configure_file(${pellamy_package_dir}/changelog.in ${pellamy_package_out}/doc/changelog @ONLY)
foreach(file man/pellamy.1 man/plw.1 doc/changelog)
  add_custom_command(OUTPUT ${pellamy_package_out}/${file}.gz
    COMMAND ${GZIP} -9nfk ${pellamy_package_out}/${file}
    DEPENDS ${pellamy_package_out}/${file}
    COMMENT "Compressing ${file}")
  list(APPEND pellamy_compressed ${pellamy_package_out}/${file}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${pellamy_icons} ${pellamy_compressed})

install(FILES ${pellamy_package_out}/man/pellamy.1.gz ${pellamy_package_out}/man/plw.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pellamy_package_out}/doc/changelog.gz ${pellamy_package_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pellamy)
install(FILES ${pellamy_package_dir}/pellamy.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pellamy_package_dir}/pellamy-module.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME pellamy.xml)

# What software centres read (AppStream), with the release this version is,
# and the screenshot it names: Sprout as plw run composes it.
set(PELLAMY_APPSTREAM_ID org.example.pellamy)
set(pellamy_metainfo ${pellamy_package_out}/metainfo/${PELLAMY_APPSTREAM_ID}.metainfo.xml)
configure_file(${pellamy_package_dir}/pellamy.metainfo.xml.in ${pellamy_metainfo} @ONLY)
install(FILES ${pellamy_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
if(TARGET sample_module)
  set(pellamy_screenshot ${pellamy_package_out}/screenshots/sprout.png)
  add_custom_command(OUTPUT ${pellamy_screenshot}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pellamy_package_out}/screenshots
    COMMAND $<TARGET_FILE:plw> run --settings ${pellamy_package_out}/screenshots/sprout.ini
            --seed 1 --target 200,150,640,480 --ticks 20 --snapshot ${pellamy_screenshot}
            ${PROJECT_BINARY_DIR}/samples/sample.plw
    COMMAND ${CMAKE_COMMAND} -E remove ${pellamy_package_out}/screenshots/sprout.ini
    DEPENDS plw sample_module ${PROJECT_BINARY_DIR}/samples/sample.plw
    COMMENT "Taking the screenshot of Sprout"
    VERBATIM)
  add_custom_target(package_screenshot ALL DEPENDS ${pellamy_screenshot})
  install(FILES ${pellamy_screenshot} DESTINATION ${CMAKE_INSTALL_DATADIR}/pellamy/screenshots)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellamy)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pellamy Project")
set(CPACK_PACKAGE_CONTACT "The Pellamy Project <pellamy@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop character on the window you work in")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${pellamy_package_out})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pellamy.example.org/")
set(CPACK_PACKAGE_DESCRIPTION
    "Pellamy runs a character module (a .plw file) and shows its character as a\nshaped, always-on-top window on the edge of the active window, animated\nby the module's script. The package holds the host, pellamy, the module\nauthors' toolchain, plw, and two sample characters.")
# Dependencies computed from the programs' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not among the libraries: Qt's X11 platform plugin,
# SDL2 and FluidSynth (opened when the first sound plays).
# The Japanese faces modules ask for and a General MIDI sound font for music.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsdl2-2.0-0, libfluidsynth3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-ipafont-gothic, fonts-ipafont-mincho, timgm6mb-soundfont | fluid-soundfont-gm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
