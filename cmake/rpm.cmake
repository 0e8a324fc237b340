# The RPM build file, written into the build tree from packaging/rpm/vorn.rpm.in
# with the project's version, the package's summary and description, and a
# %changelog made from CHANGELOG.md. packaging/rpm/build.sh (make rpm) packs
# the sources and builds the binary and the source RPM from it.
#
# Included from cmake/packaging.cmake, after the changelogs, the summary and
# the description are made and before CPack's config files are written.

# The summary as an RPM gives it, with a capital; the .deb's is the manual
# page's NAME line as it stands.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(VORN_RPM_SUMMARY "${first}${rest}")
# rpm expands macros in the description too.
string(REPLACE "%" "%%" VORN_RPM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

configure_file(${PROJECT_SOURCE_DIR}/packaging/rpm/vorn.rpm.in
               ${PROJECT_BINARY_DIR}/vorn.spec @ONLY)

# The source tarball the build file names, vorn-VERSION.tar.gz, unpacking to
# vorn-VERSION/ (rpmbuild's %autosetup looks there).
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
