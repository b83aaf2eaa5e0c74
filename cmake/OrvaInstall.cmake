# Installation: the three libraries (versioned sonames; the unversioned names
# stay as symlinks, in the build tree's lib/ too), their public headers under
# include/orva/, the programs, the control's registration tool, pkg-config
# files, a CMake package with imported targets (Orva::ORVA_ReaderKit,
# Orva::WQKT_API, Orva::QXB_KRDS_ORVA), the udev rules and the man pages.
# The Debian packages are built from this by debian/ (dpkg-buildpackage).
include(GNUInstallDirs)
# Installing takes what is built and builds nothing itself (it would
# otherwise build every test first); a file that is not built yet stops it
# with its name.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CMakePackageConfigHelpers)

set(ORVA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/orva)
set(ORVA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvaReader)
set(ORVA_PUBLIC_HEADERS
  ${PROJECT_SOURCE_DIR}/readerkit/ORVA_ReaderKit.h
  ${PROJECT_SOURCE_DIR}/wqkt/WQKT_API.h
  ${PROJECT_SOURCE_DIR}/control/include/orva_automation.h
  ${PROJECT_SOURCE_DIR}/control/include/orva_identities.h)

# The headers' version macros and the project's version are one number: stop
# the configuration when someone bumps one and forgets the other.
foreach(pair "readerkit/ORVA_ReaderKit.h=ORVA_READERKIT" "wqkt/WQKT_API.h=WQKT_API"
             "control/include/orva_automation.h=ORVA_AUTOMATION")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 header)
  list(GET pair 1 prefix)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} lines REGEX "^#define ${prefix}_VERSION_(MAJOR|MINOR|PATCH) ")
  set(found "")
  foreach(part MAJOR MINOR PATCH)
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define ${prefix}_VERSION_${part} ([0-9]+)$")
        list(APPEND found ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(JOIN found "." found)
  if(NOT found STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${header} says version '${found}', the project ${PROJECT_VERSION}")
  endif()
endforeach()

# The Debian packages' version is the control's file and product version:
# stop the configuration when debian/changelog says another.
file(STRINGS ${PROJECT_SOURCE_DIR}/control/include/orva_identities.h lines
  REGEX "^#define ORVA_MODULE_VERSION_TEXT ")
string(REGEX REPLACE "^.*\"(.*)\".*$" "\\1" ORVA_PRODUCT_VERSION "${lines}")
if(EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog lines LIMIT_COUNT 1)
  if(NOT lines MATCHES "^orva-reader \\(${ORVA_PRODUCT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog begins '${lines}'; orva_identities.h says version "
                        "${ORVA_PRODUCT_VERSION} (ORVA_MODULE_VERSION_TEXT): add a changelog entry")
  endif()
endif()

foreach(library ORVA_ReaderKit WQKT_API QXB_KRDS_ORVA)
  set_target_properties(${library} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${ORVA_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS ORVA_ReaderKit WQKT_API QXB_KRDS_ORVA
  EXPORT OrvaReaderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${ORVA_PUBLIC_HEADERS} DESTINATION ${ORVA_INSTALL_INCLUDEDIR})

# The programs find the libraries (orva-ctl, orva-doctor and orva-demo the
# ones they load at run time too) in the library folder beside their bin/,
# wherever the tree was unpacked. A distribution's package, with the
# libraries in the system's own folder, leaves the run path out
# (-DORVA_INSTALL_RPATH=OFF).
option(ORVA_INSTALL_RPATH "Installed programs find the libraries relative to themselves" ON)
set(ORVA_PROGRAMS orva-sim orva-ctl orva-host orva-demo orva-bridge)
if(TARGET orva-doctor)
  list(APPEND ORVA_PROGRAMS orva-doctor)
endif()
file(RELATIVE_PATH ORVA_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
target_compile_definitions(orva_platform_host PRIVATE ORVA_BIN_TO_LIBDIR="${ORVA_BIN_TO_LIB}")
if(ORVA_INSTALL_RPATH)
  set_target_properties(${ORVA_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${ORVA_BIN_TO_LIB}")
endif()
install(TARGETS ${ORVA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The control's registration tool (it loads the module it is given and links
# none of the libraries), in a folder of the control's own, named like its
# Debian package, under the library folder.
install(TARGETS orva-regsvr
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/libqxb-krds-orva${PROJECT_VERSION_MAJOR})

# orva-bridge: its systemd user unit (ExecStart names the installed program,
# so the unit is written when installing, under the prefix installed to), an
# example of its settings and the page module for teller applications.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/systemd/orva-bridge.service.in\" unit)
  string(REPLACE \"@BINDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" unit \"\${unit}\")
  string(REPLACE \"@DOCDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/orva\" unit \"\${unit}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/packaging/orva-bridge.service\" \"\${unit}\")
  file(INSTALL \"${PROJECT_BINARY_DIR}/packaging/orva-bridge.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bridge.conf.example
              ${PROJECT_SOURCE_DIR}/tools/orva-bridge/web/orva-control.js
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orva)

# The simulator's card profiles; orva-sim (and orva-host, orva-demo) find them
# at ../share/orva/profiles from their bin/.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sim/profiles/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orva/profiles)

# The PC/SC driver: a bundle in pcsc-lite's driver folder (its usbdropdir,
# /usr/lib/pcsc/drivers on Debian, taken below the install prefix), so that
# pcscd's USB hotplug finds the HID model; serial readers name the library
# in a reader file, of which a commented example is installed (not active:
# the port may be the control's).
if(TARGET ifd-orva)
  string(REGEX REPLACE "^/usr/" "" ORVA_PCSC_DRIVER_DIR "${ORVA_PCSC_USBDROPDIR}")
  if(IS_ABSOLUTE "${ORVA_PCSC_DRIVER_DIR}")
    set(ORVA_PCSC_DRIVER_DIR lib/pcsc/drivers)
  endif()
  set(ORVA_PCSC_BUNDLE ${ORVA_PCSC_DRIVER_DIR}/ifd-orva.bundle/Contents)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/pcsc/Info.plist.in ${PROJECT_BINARY_DIR}/packaging/Info.plist @ONLY)
  install(TARGETS ifd-orva LIBRARY DESTINATION ${ORVA_PCSC_BUNDLE}/Linux)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/Info.plist DESTINATION ${ORVA_PCSC_BUNDLE})
  install(CODE "
    file(READ \"${PROJECT_SOURCE_DIR}/packaging/pcsc/orva-reader.conf.example.in\" conf)
    string(REPLACE \"@DRIVER@\" \"\${CMAKE_INSTALL_PREFIX}/${ORVA_PCSC_BUNDLE}/Linux/libifd-orva.so\" conf \"\${conf}\")
    string(REPLACE \"@USBDROPDIR@\" \"\${CMAKE_INSTALL_PREFIX}/${ORVA_PCSC_DRIVER_DIR}\" conf \"\${conf}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/packaging/orva-reader.conf.example\" \"\${conf}\")
    file(INSTALL \"${PROJECT_BINARY_DIR}/packaging/orva-reader.conf.example\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/orva\")
  ")
endif()

install(EXPORT OrvaReaderTargets NAMESPACE Orva:: DESTINATION ${ORVA_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/OrvaReaderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/OrvaReaderConfig.cmake
  INSTALL_DESTINATION ${ORVA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/OrvaReaderConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/OrvaReaderConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/OrvaReaderConfigVersion.cmake
        DESTINATION ${ORVA_INSTALL_CMAKEDIR})

# pkg-config: one file per library; prefix is relative to the .pc file so
# that a tree unpacked elsewhere still works.
file(RELATIVE_PATH ORVA_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ORVA_PC_TO_PREFIX "${ORVA_PC_TO_PREFIX}")
foreach(pc orva-readerkit orva-wqkt orva-automation)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/pkgconfig/${pc}.pc.in
                 ${PROJECT_BINARY_DIR}/packaging/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-orva-reader.rules DESTINATION lib/udev/rules.d)
file(GLOB ORVA_MAN_PAGES ${PROJECT_SOURCE_DIR}/docs/man/*.1)
install(FILES ${ORVA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
