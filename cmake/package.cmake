# The Debian package: `cmake --build <tree> --target package` (or `make
# package`) writes <tree>/wmark_<version>_<arch>.deb from the install rules
# of cmake/install.cmake, installed under /usr.
#
# The shared libraries wmark links (fontconfig and FreeType among them)
# become dependencies through dpkg-shlibdeps, so a new link library needs no
# line here. The fonts are found at run time, not linked, and so are named
# here; so are HarfBuzz and FriBiDi, which are opened when a text first needs
# them (shaping_libraries.h).
if(WIN32)
  return()
endif()

# Font packages the installed programs need to render their default jobs and
# the examples: Liberation Sans is the default face, DejaVu the fallback (and
# Arabic and Hebrew); the others draw the characters those faces lack:
# Chinese and Japanese, Devanagari, Thai, Korean.
set(WMARK_PACKAGE_FONT_DEPENDS
  fonts-liberation2
  fonts-dejavu-core
  fonts-droid-fallback
  fonts-lohit-deva
  fonts-tlwg-loma-ttf
  fonts-nanum
)
set(WMARK_PACKAGE_OPENED_DEPENDS
  "libharfbuzz0b (>= 2.8.2)"
  "libfribidi0 (>= 1.0)"
)
# The shared font libraries the package must depend on, so that their
# security updates reach it (tests/install checks the control file).
set(WMARK_PACKAGE_LIBRARY_DEPENDS libfreetype6 libfontconfig1)
if(WMARK_FONT_ARCHIVES)
  # The measurement build: its archive of fontconfig still reads the
  # system's configuration files.
  list(APPEND WMARK_PACKAGE_OPENED_DEPENDS fontconfig-config)
  message(WARNING "the package of this build carries its own fontconfig and FreeType, "
                  "which the system's security updates do not reach: not one to install")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the wmark developers")
set(CPACK_PACKAGE_CONTACT "${WMARK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "render a text watermark into a bitmap")
set(CPACK_PACKAGE_DESCRIPTION
"wmark renders one watermark per run: another program writes a binary job
record (text, font, size, weight, colour, angle, frame, placement, page and
canvas geometry) and starts wmark with the record and an output path. wmark
draws the rotated text on a white 24-bit canvas, optionally framed or pushed
against an edge, or as a tiled pattern over the page, and writes the canvas
as a BITMAPINFOHEADER and its pixel rows.

wmark-job, the companion program, makes job records from JSON, reads them
back, draws them as PNG or BMP pictures or onto a page image, converts
wmark's output to PNG or BMP and shows what the renderer computed. Example
jobs come in /usr/share/doc/wmark/examples.

wmarkpdf, a print filter, puts the watermarks on print jobs' pages; wmark-job
cups enable puts it into a print queue.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};wmark;wmark;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WMARK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(JOIN WMARK_PACKAGE_FONT_DEPENDS ", " WMARK_PACKAGE_FONTS)
list(JOIN WMARK_PACKAGE_OPENED_DEPENDS ", " WMARK_PACKAGE_OPENED)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${WMARK_PACKAGE_OPENED}, ${WMARK_PACKAGE_FONTS}")
# The completion of wmark-job (share/bash-completion) is loaded by it: a
# Recommends, so that apt installs it with wmark unless told not to.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
# The print filter (lib/cups/filter/wmarkpdf) is run by the print system.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Removing the package takes the print filter out of every queue first
# (prerm runs wmark-job cups disable --all); a purge keeps /etc/wmark.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/cmake/debian/prerm;${CMAKE_SOURCE_DIR}/cmake/debian/postrm")

include(CPack)
