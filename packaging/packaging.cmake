# Desktop integration and the Debian package: the menu entry, the icon theme files and CPack.
# Included from the top-level CMakeLists.txt after the program's own install rules.
include(GNUInstallDirs)

set(VANTREEL_ICON_SIZES 16 22 24 32 48 64 128 256)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/vantreel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS VANTREEL_ICON_SIZES)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/vantreel-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME vantreel.png)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/vantreel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME vantreel)
set(CPACK_PACKAGE_VENDOR "Vantreel developers")
set(CPACK_PACKAGE_CONTACT "Vantreel developers <vantreel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serial port monitor: timestamped log of the traffic on one port")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vantreel listens on one serial (RS-232) port and shows every byte as it arrives, in rows\n"
    "stamped with the date and time they began, as text or as hexadecimal frames. Changes of\n"
    "the modem status lines are logged, logs can be archived, exported and copied, and the\n"
    "computer's clock can be set from an SNTP server.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the Qt and C++ runtime libraries; the platform plugins that draw
# the window are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")

set(CPACK_GENERATOR DEB)
include(CPack)
