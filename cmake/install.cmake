# What `cmake --install` puts where. Everything belongs to the component
# `wmark`, so that `--component wmark` (and the package) never picks up what
# a dependency might install.
#
#   bin/                          wmark, wmark-job
#   lib/wmark/                    wmark-job-stamp, wmark-job-explain,
#                                 wmark-job-cups, wmark-job-serve: the
#                                 commands that load qpdf, ICU, libcups or
#                                 the web server
#   lib/cups/filter/              wmarkpdf, the print filter (CUPS's place,
#                                 not the architecture's libdir)
#   share/man/man1/               wmark.1.gz, wmark-job.1.gz
#   share/man/man8/               wmarkpdf.8.gz
#   share/doc/wmark/              README.md, LICENSE, copyright, changelog.gz
#   share/doc/wmark/examples/     NAME.json and the record made from it, NAME.job
#   share/bash-completion/completions/wmark-job
#
# The job records are made at build time by the wmark-job just built, so
# that `wmark .../examples/NAME.job out.dib` works without a step of its own.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS wmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wmark)
  return()
endif()

find_program(WMARK_GZIP gzip REQUIRED)

install(TARGETS wmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wmark)
if(TARGET wmark-job)
  install(TARGETS wmark-job RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT wmark)
  # The programs of the commands that load more (tools/wmark-job/command_parts.h).
  install(TARGETS wmark-job-stamp wmark-job-explain wmark-job-cups wmark-job-serve RUNTIME DESTINATION ${WMARK_JOB_PART_DIR}
    COMPONENT wmark)
  # Where bash-completion looks for a command's completion when it is first
  # completed.
  install(FILES ${CMAKE_SOURCE_DIR}/tools/wmark-job/completion/wmark-job.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME wmark-job COMPONENT wmark)
endif()
if(TARGET wmarkpdf)
  install(TARGETS wmarkpdf RUNTIME DESTINATION ${WMARKPDF_FILTER_DIR} COMPONENT wmark)
  # Closed to others, so that the print system runs it as root, as the
  # backends it wraps may need (wmark_guard.cpp).
  install(TARGETS wmark-guard RUNTIME DESTINATION ${WMARK_GUARD_BACKEND_DIR} COMPONENT wmark
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  install(FILES ${WMARK_MIME_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/cups/mime COMPONENT wmark)
endif()

# ------------------------------------------------------------ manual pages
# Written in scdoc (which reads standard input, hence the shell) and turned
# into roff here; the version goes into the page footer. Installed
# compressed, as man finds them on every distribution.
option(WMARK_MANPAGES "Build and install the manual pages (needs scdoc)" ON)
set(WMARK_MAN_SOURCES ${CMAKE_SOURCE_DIR}/docs/man/wmark.1.scd ${CMAKE_SOURCE_DIR}/docs/man/wmark-job.1.scd
                      ${CMAKE_SOURCE_DIR}/docs/man/wmarkpdf.8.scd)
set(WMARK_MAN_DIR ${CMAKE_BINARY_DIR}/man)

if(WMARK_MANPAGES)
  find_program(WMARK_SCDOC scdoc REQUIRED)
  set(man_outputs)
  foreach(source IN LISTS WMARK_MAN_SOURCES)
    get_filename_component(page ${source} NAME_WLE)  # wmark.1
    string(REGEX REPLACE ".*\\." "" section ${page})   # 1
    configure_file(${source} ${WMARK_MAN_DIR}/${page}.scd @ONLY)
    add_custom_command(
      OUTPUT ${WMARK_MAN_DIR}/${page} ${WMARK_MAN_DIR}/${page}.gz
      COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${WMARK_SCDOC} ${WMARK_MAN_DIR}/${page}.scd ${WMARK_MAN_DIR}/${page}
      COMMAND ${WMARK_GZIP} -9nf -k ${WMARK_MAN_DIR}/${page}
      DEPENDS ${WMARK_MAN_DIR}/${page}.scd
      COMMENT "Manual page ${page}"
      VERBATIM)
    list(APPEND man_outputs ${WMARK_MAN_DIR}/${page} ${WMARK_MAN_DIR}/${page}.gz)
    install(FILES ${WMARK_MAN_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT wmark)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${man_outputs})
endif()

# ------------------------------------------------------------ documentation
# `copyright` is the licence and `changelog.gz` the version in the forms
# Debian tools read; LICENSE stays as it is for everybody else.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE wmark_license)
string(REGEX REPLACE "\n+$" "" wmark_license "${wmark_license}")
string(REGEX REPLACE "\n\n" "\n.\n" wmark_license "${wmark_license}")
string(REGEX REPLACE "\n" "\n " wmark_license "${wmark_license}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: wmark

Files: *
Copyright: 2026 the wmark developers
License: MIT

License: MIT
 ${wmark_license}
" @ONLY)

# The date is the first configure's, or SOURCE_DATE_EPOCH's when that is
# set. It is kept from one configure to the next while the version, the
# maintainer and SOURCE_DATE_EPOCH stay as they were, so that the changelog
# (which file(CONFIGURE) writes only when its text changes) and its .gz are
# made again only when what they say changes.
set(WMARK_PACKAGE_MAINTAINER "the wmark developers <wmark@localhost>" CACHE STRING
  "Maintainer of the Debian package, and of its changelog entry")
set(wmark_changelog_source "${PROJECT_VERSION}|${WMARK_PACKAGE_MAINTAINER}|$ENV{SOURCE_DATE_EPOCH}")
if(NOT WMARK_CHANGELOG_SOURCE STREQUAL wmark_changelog_source OR NOT WMARK_CHANGELOG_DATE)
  string(TIMESTAMP wmark_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(WMARK_CHANGELOG_DATE "${wmark_changelog_date}" CACHE INTERNAL "the date of the changelog entry")
  set(WMARK_CHANGELOG_SOURCE "${wmark_changelog_source}" CACHE INTERNAL "what the changelog entry was made from")
endif()
set(wmark_changelog_date "${WMARK_CHANGELOG_DATE}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog CONTENT
"wmark (${PROJECT_VERSION}) unstable; urgency=medium

  * wmark ${PROJECT_VERSION}.

 -- ${WMARK_PACKAGE_MAINTAINER}  ${wmark_changelog_date}
" @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
  COMMAND ${WMARK_GZIP} -9nf -k ${CMAKE_BINARY_DIR}/doc/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(wmark_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/doc/copyright
              ${CMAKE_BINARY_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT wmark)

# ------------------------------------------------------------ examples
if(TARGET wmark-job)
  file(GLOB WMARK_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.json)
  set(example_jobs)
  foreach(json IN LISTS WMARK_EXAMPLES)
    get_filename_component(name ${json} NAME_WLE)
    set(job ${CMAKE_BINARY_DIR}/examples/${name}.job)
    add_custom_command(
      OUTPUT ${job}
      COMMAND wmark-job make ${json} -o ${job}
      DEPENDS wmark-job ${json}
      COMMENT "Example job ${name}.job"
      VERBATIM)
    list(APPEND example_jobs ${job})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/examples)
  add_custom_target(example_jobs ALL DEPENDS ${example_jobs})
  install(FILES ${WMARK_EXAMPLES} ${example_jobs}
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT wmark)
endif()
