# Debian packages by CPack (scripts/package runs cpack -G DEB):
#   kivo             the program, its three libraries, skin, desktop entry, icon, metainfo
#   kivo-devservice  the local service, for tests and demonstrations
# Headers (the *-dev components) are not packaged. Dependencies on system libraries are
# computed from the binaries by dpkg-shlibdeps; what the program loads as plug-ins at run
# time is named by hand.
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VENDOR "Kivo")
set(CPACK_PACKAGE_CONTACT "Kivo developers <dev@kivo.cloud>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://kivo.cloud/")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped of debug information; the exported symbols that name functions in a crash
# report stay.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL ${KIVO_CLIENT_COMPONENTS} devservice)
foreach(component ${KIVO_CLIENT_COMPONENTS})
  string(TOUPPER ${component} upper)
  set(CPACK_COMPONENT_${upper}_GROUP client)
endforeach()
set(CPACK_COMPONENT_DEVSERVICE_GROUP devservice)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME kivo)
# The platform plug-ins come with libqt6gui6 (found by dpkg-shlibdeps); the skin's SVG
# images need the SVG image plug-in; the Chinese texts read best in Noto CJK.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# Descriptions: the first line is the summary; cpack indents the rest.
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
"Desktop client for the Kivo cloud document space
Kivo signs in to a Kivo cloud space, shows the workspaces of the account and the
folders and files of each, uploads and downloads files and whole folders through a
background transfer queue, creates folders, renames and deletes files, opens an online
preview and shows the workspace quota. It lives in the notification area.")

set(CPACK_DEBIAN_DEVSERVICE_PACKAGE_NAME kivo-devservice)
set(CPACK_DEBIAN_DEVSERVICE_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEVSERVICE_DESCRIPTION
"Local stand-in of the Kivo cloud service, for tests and demonstrations
kivo-devservice serves the account and API requests of the Kivo client over HTTPS on
a local address, with its own certificate authority, a demo account and fault rules
for tests. It is not meant to hold real documents.")

include(CPack)
