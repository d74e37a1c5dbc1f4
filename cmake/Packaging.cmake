# Installation and the two Debian packages: `velmaro` (the player and
# velmaro-playlist) and `velmaro-server`. `cpack -G DEB` in the build folder
# writes both; dpkg-shlibdeps computes their dependencies.
include(GNUInstallDirs)
set(_pkg ${CMAKE_SOURCE_DIR}/packaging)
set(_gen ${CMAKE_BINARY_DIR}/packaging)
set(_app_id org.velmaro.Velmaro)
set(VELMARO_MAINTAINER "Velmaro developers <${VELMARO_CONTACT_EMAIL}>")

configure_file(${_pkg}/org.velmaro.Velmaro.metainfo.xml ${_gen}/${_app_id}.metainfo.xml @ONLY)
configure_file(${_pkg}/copyright ${_gen}/copyright @ONLY)

# Man pages and changelogs are compressed as Debian expects (gzip -n: no
# name or time stamp, so the packages build reproducibly).
set(_compressed)
function(velmaro_gzip source target)
  add_custom_command(OUTPUT ${target} COMMAND gzip -9nc ${source} > ${target} DEPENDS ${source})
  set(_compressed ${_compressed} ${target} PARENT_SCOPE)
endfunction()
foreach(_page velmaro velmaro-playlist velmaro-server)
  velmaro_gzip(${_pkg}/${_page}.1 ${_gen}/${_page}.1.gz)
endforeach()
foreach(_package velmaro velmaro-server)
  set(PACKAGE ${_package})
  set(VERSION ${PROJECT_VERSION}-1)
  set(MAINTAINER ${VELMARO_MAINTAINER})
  configure_file(${_pkg}/changelog.in ${_gen}/${_package}/changelog.Debian @ONLY)
  velmaro_gzip(${_gen}/${_package}/changelog.Debian ${_gen}/${_package}/changelog.Debian.gz)
endforeach()

# The icon in the usual hicolor sizes, scaled from the application's logo.
find_program(MAGICK_CONVERT convert)
set(_icon_sizes 16 24 32 48 64 128 256)
set(_icons)
foreach(_size IN LISTS _icon_sizes)
  set(_icon ${_gen}/icons/${_size}/${_app_id}.png)
  add_custom_command(OUTPUT ${_icon}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}/icons/${_size}
                     COMMAND ${MAGICK_CONVERT} ${CMAKE_SOURCE_DIR}/client/img/logo.png -strip
                             -resize ${_size}x${_size} -depth 8 ${_icon}
                     DEPENDS ${CMAKE_SOURCE_DIR}/client/img/logo.png)
  list(APPEND _icons ${_icon})
endforeach()
add_custom_target(velmaro_package_files ALL DEPENDS ${_compressed} ${_icons})

if(VELMARO_BUILD_CLIENT)
  install(TARGETS velmaro velmaro-playlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT velmaro)
  install(TARGETS velmaro-playlist-network RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/velmaro
          COMPONENT velmaro)
  install(FILES ${_pkg}/${_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT velmaro)
  install(FILES ${_gen}/${_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT velmaro)
  foreach(_size IN LISTS _icon_sizes)
    install(FILES ${_gen}/icons/${_size}/${_app_id}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            COMPONENT velmaro)
  endforeach()
  install(FILES ${_gen}/velmaro.1.gz ${_gen}/velmaro-playlist.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT velmaro)
  install(FILES ${_gen}/copyright ${_gen}/velmaro/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmaro COMPONENT velmaro)
  list(APPEND CPACK_COMPONENTS_ALL velmaro)
endif()

if(VELMARO_BUILD_SERVER)
  install(TARGETS velmaro-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT velmaro-server)
  install(FILES ${_pkg}/velmaro-server.service DESTINATION /lib/systemd/system
          COMPONENT velmaro-server)
  # Root's alone: it is where the secrets go.
  install(FILES ${_pkg}/server.conf DESTINATION /etc/velmaro
          PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT velmaro-server)
  install(FILES ${_gen}/velmaro-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT velmaro-server)
  install(FILES ${_gen}/copyright ${_gen}/velmaro-server/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmaro-server COMPONENT velmaro-server)
  install(FILES ${_pkg}/server.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmaro-server/examples
          COMPONENT velmaro-server)
  install(FILES ${_pkg}/velmaro-server-tls.conf
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmaro-server/examples RENAME tls.conf
          COMPONENT velmaro-server)
  file(WRITE ${_gen}/conffiles "/etc/velmaro/server.conf\n")
  foreach(_script postinst prerm postrm)
    configure_file(${_pkg}/server-${_script} ${_gen}/server/${_script} COPYONLY)
  endforeach()
  list(APPEND CPACK_COMPONENTS_ALL velmaro-server)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME velmaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmaro developers")
set(CPACK_PACKAGE_CONTACT ${VELMARO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMARO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMARO_WEBSITE_URL})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_VELMARO_PACKAGE_NAME velmaro)
set(CPACK_DEBIAN_VELMARO_PACKAGE_SECTION video)
set(CPACK_COMPONENT_VELMARO_DESCRIPTION "IPTV and live stream player
Velmaro plays live streams full-window from M3U or text playlists kept in an
account on a Velmaro server, and works with a keyboard or a TV remote alone.
velmaro-playlist reads a playlist as the player does and checks which of its
addresses still answer.")
set(CPACK_DEBIAN_VELMARO-SERVER_PACKAGE_NAME velmaro-server)
set(CPACK_DEBIAN_VELMARO-SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_VELMARO-SERVER_DESCRIPTION "account and playlist server for the Velmaro player
The server keeps the player's accounts, play sources and uploaded playlist
files on SQLite or PostgreSQL, with a systemd service that runs it as its own
unprivileged user from /etc/velmaro/server.conf.")
set(CPACK_DEBIAN_VELMARO-SERVER_PACKAGE_CONTROL_EXTRA
    ${_gen}/conffiles ${_gen}/server/postinst ${_gen}/server/prerm ${_gen}/server/postrm)
include(CPack)
