# `cpack -G DEB` in the build folder: a .deb made from the install rules of dist/CMakeLists.txt.
set(CPACK_PACKAGE_NAME roadvane)
set(CPACK_PACKAGE_VENDOR "Roadvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Roadvane developers <developers@roadvane.com>" CACHE STRING "The package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D truck-delivery game")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # roadvane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ROADVANE_HOMEPAGE})
# The extended description under CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents it and writes an
# empty line as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Pick one of nine levels, choose a truck and drive it through a city of
streets, a ring road, a highway and farm roads, following the route line to
the destination before the clock runs out. A win unlocks the next level.

Plays with the keyboard, game controllers (analog triggers, rumble),
steering wheels and pedals, or the on-screen controls.")
# The libraries it links, with the versions their symbols need (dpkg-shlibdeps) ...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ... and what SDL and the UI open by name at run time: the GL and EGL loaders (whose vendor
# libraries bring Mesa's software renderer where there is no GPU driver) and the UI font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_layout.cmake)
include(CPack)
