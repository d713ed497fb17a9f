# Installation: the program reads its data from the folder it runs from, so the
# program, its modules and its data go into one program folder (lib/zorvane),
# and bin/ gets a link to the program. The desktop entry, the application icon
# and the AppStream description go where desktops look for them.

include(GNUInstallDirs)

set(ZRV_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/zorvane CACHE STRING
    "Folder below the prefix that holds the program, its modules and its data")
set(ZRV_APP_ID org.example.zorvane.Zorvane)
set(ZRV_PROGRAM_BIN ${CMAKE_BINARY_DIR}/bin)

# Building the program builds all that is installed with it.
foreach(target zrv_flags zrv_infograbber_files zrv_import_stylesheets)
  if(TARGET ${target})
    add_dependencies(zorvane ${target})
  endif()
endforeach()

install(TARGETS zorvane RUNTIME DESTINATION ${ZRV_INSTALL_PROGRAM_DIR})
# The modules the program loads from beside itself on first use.
foreach(module zrv_ffmpeg zrv_qtmultimedia zrv_secretservice zrv_network zrv_xslt zrv_zip
               zrv_xlsx zrv_charts zrv_zxing)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${ZRV_INSTALL_PROGRAM_DIR})
  endif()
endforeach()

# Data beside the program, as the build leaves it there: the sealed branding, the
# services catalogue with its stylesheets, the import stylesheets, and where the build
# made them, the flags and the command icons.
install(FILES ${ZRV_PROGRAM_BIN}/reg.enc DESTINATION ${ZRV_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/resources/InfoGrabber
        DESTINATION ${ZRV_INSTALL_PROGRAM_DIR})
file(GLOB ZRV_INSTALL_STYLESHEETS ${PROJECT_SOURCE_DIR}/src/resources/stylesheets/*.xsl)
install(FILES ${ZRV_INSTALL_STYLESHEETS} DESTINATION ${ZRV_INSTALL_PROGRAM_DIR})
foreach(folder Flags icons Lang Help)
  install(DIRECTORY ${ZRV_PROGRAM_BIN}/${folder} DESTINATION ${ZRV_INSTALL_PROGRAM_DIR}
          OPTIONAL PATTERN ".copied" EXCLUDE)
endforeach()

# bin/zorvane: a relative link, so the installed tree can be moved as a whole. The
# program follows the link to find its folder.
file(RELATIVE_PATH ZRV_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${ZRV_INSTALL_PROGRAM_DIR}/zorvane)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zorvane\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  message(STATUS \"Installing: \${link}\")
  file(CREATE_LINK \"${ZRV_LINK_TARGET}\" \"\${link}\" SYMBOLIC)
")

# The desktop's menu entry and its description.
set(ZRV_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/src/resources/desktop)
install(FILES ${ZRV_DESKTOP_DIR}/${ZRV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZRV_DESKTOP_DIR}/${ZRV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The application icon under the program's own name, from the icon set the build copied
# (the icon the program shows when the desktop has none of that name): the 48-pixel
# picture the desktop's menus need at the least, and the largest drawing as the scalable
# one for every other size.
if(TARGET zrv_icons)
  set(ZRV_HICOLOR \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(CODE "
    file(INSTALL \"${ZRV_PROGRAM_BIN}/icons/zorvane/png/48/media-optical-audio.png\"
         DESTINATION \"${ZRV_HICOLOR}/48x48/apps\" RENAME zorvane.png)
    file(INSTALL \"${ZRV_PROGRAM_BIN}/icons/zorvane/64/media-optical-audio.svg\"
         DESTINATION \"${ZRV_HICOLOR}/scalable/apps\" RENAME zorvane.svg)
  ")
endif()
