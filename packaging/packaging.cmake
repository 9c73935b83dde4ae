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

# The icons are rendered ahead of time into packaging/icons by
# scripts/render-icons.sh, so a build needs no image tools.
foreach(size IN ITEMS 16 32 48 64 128 256)
  install(FILES ${packaging_dir}/icons/${size}x${size}/${TOLLVANE_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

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
