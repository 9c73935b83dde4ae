# Installation layout and the Debian package (cpack -G DEB in a build tree;
# scripts/package.sh does it all). Only the two programs are installed, with
# the desktop entry, the AppStream metainfo and the icons.
include(GNUInstallDirs)

set(TOLLVANE_APP_ID "com.brenmoor.keelbox")
set(TOLLVANE_HOMEPAGE "https://brenmoor.com/tollvane" CACHE STRING "Homepage named in the package and the metainfo")
set(TOLLVANE_MAINTAINER "Tollvane maintainers <maintainers@brenmoor.com>" CACHE STRING "Maintainer field of the Debian package")
set(TOLLVANE_SUMMARY "Crypto wallet that signs only with its USB stick present")
set(TOLLVANE_RELEASE_DATE "2026-12-14")

set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS tollvane tollvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${packaging_dir}/${TOLLVANE_APP_ID}.desktop.in
               ${packaging_out}/${TOLLVANE_APP_ID}.desktop @ONLY)
configure_file(${packaging_dir}/${TOLLVANE_APP_ID}.metainfo.xml.in
               ${packaging_out}/${TOLLVANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${TOLLVANE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${TOLLVANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon sizes: resized from the logo when ImageMagick is at hand, else the
# copies rendered ahead of time in packaging/icons (scripts/render-icons.sh).
set(TOLLVANE_ICON_SIZES 16 32 48 64 128 256)
set(logo ${PROJECT_SOURCE_DIR}/ui/brand/logo-mark.png)
find_program(IMAGEMAGICK_CONVERT convert)
set(icon_files)
foreach(size IN LISTS TOLLVANE_ICON_SIZES)
  if(IMAGEMAGICK_CONVERT)
    set(icon ${packaging_out}/icons/${size}/${TOLLVANE_APP_ID}.png)
    add_custom_command(
      OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}
      COMMAND ${IMAGEMAGICK_CONVERT} ${logo} -filter Lanczos -resize ${size}x${size} -strip PNG32:${icon}
      DEPENDS ${logo}
      COMMENT "Icon ${size}x${size}"
      VERBATIM)
    list(APPEND icon_files ${icon})
  else()
    set(icon ${packaging_dir}/icons/${size}x${size}/${TOLLVANE_APP_ID}.png)
  endif()
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
if(icon_files)
  add_custom_target(desktop_icons ALL DEPENDS ${icon_files})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tollvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brenmoor")
set(CPACK_PACKAGE_CONTACT "${TOLLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TOLLVANE_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION
    "Tollvane holds one BIP-39 recovery phrase, sealed under two factors: a\n\
password and a key file on a USB stick. Balances and receive addresses for\n\
eleven networks (seven EVM main networks, Solana and three test networks)\n\
are visible at all times; signing works only while the wallet is unlocked\n\
and the paired stick is plugged in. It comes as a desktop window (tollvane)\n\
and a command-line front end (tollvane-cli).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY tollvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLLVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLLVANE_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
