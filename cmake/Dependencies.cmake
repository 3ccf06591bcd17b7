# External libraries of the engine modules. Every package named here is
# installed by scripts/install-deps.

# Boost.Regex: the regular-expression rules of the user-agent rule files.
find_package(Boost REQUIRED COMPONENTS regex)
qvx_module_link(foundation Boost::regex)

# Packed logs: GZip (zlib), BZip2 (libbz2) and Zip (libzip).
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
# libzip through pkg-config: Debian's CMake package of libzip also demands the command-line
# tools of libzip-tools.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
qvx_module_link(loginput ZLIB::ZLIB BZip2::BZip2 PkgConfig::LIBZIP)

# IP geolocation: legacy ".dat" databases (libGeoIP) and ".mmdb" databases (libmaxminddb).
pkg_check_modules(GEOIP REQUIRED IMPORTED_TARGET geoip)
pkg_check_modules(MAXMINDDB REQUIRED IMPORTED_TARGET libmaxminddb)
qvx_module_link(loginput PkgConfig::GEOIP PkgConfig::MAXMINDDB)

# The analysis database: a container inside one SQLite file (chunk checksums: zlib's CRC-32,
# computed by libdeflate, whose routine gives the same values more than twice as fast; zlib
# joins the checksum of a chunk packed on another thread with that of its place).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
qvx_module_link(platform PkgConfig::SQLITE3 PkgConfig::LIBDEFLATE ZLIB::ZLIB)

# Remote log download and page titles: HTTP and FTP through libcurl.
find_package(CURL REQUIRED)
qvx_module_link(platform CURL::libcurl)

# Packaged reports: ZIP packages written through libzip.
qvx_module_link(platform PkgConfig::LIBZIP)
# Charts: drawn with cairo and pango (text through fontconfig) in the chart library; the report
# writers draw into cairo pictures and save them with libpng. dlopen loads the library.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo)
find_package(PNG REQUIRED)
qvx_module_link(chartpdf PkgConfig::PANGOCAIRO PkgConfig::CAIRO)
qvx_module_link(report PkgConfig::CAIRO PNG::PNG)
qvx_module_link(platform ${CMAKE_DL_LIBS})

# Web-user password hashes: yescrypt through libxcrypt.
pkg_check_modules(LIBXCRYPT REQUIRED IMPORTED_TARGET libxcrypt)
qvx_module_link(app_core PkgConfig::LIBXCRYPT)

# Hash tables keyed by log texts: XXH3 (libxxhash, used inline from its header) with a secret
# drawn at random for each process.
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
qvx_module_link(foundation PkgConfig::XXHASH)

# The scheduling daemon as a service: readiness reports through sd_notify (libsystemd, used by
# platform/Daemon) and the task accounts verified through PAM. Both are linked only into
# qvxsched (and its tests): platform/Daemon is a small library of its own, outside qvx_platform,
# that only the scheduler module links.
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(PAM REQUIRED IMPORTED_TARGET pam)
get_target_property(platform_sources qvx_platform SOURCES)
list(FILTER platform_sources EXCLUDE REGEX "/src/platform/Daemon\\.cpp$")
set_target_properties(qvx_platform PROPERTIES SOURCES "${platform_sources}")
add_library(qvx_platform_daemon STATIC ${PROJECT_SOURCE_DIR}/src/platform/Daemon.cpp)
target_link_libraries(qvx_platform_daemon PUBLIC qvx_settings PkgConfig::LIBSYSTEMD)
qvx_module_link(scheduler qvx_platform_daemon PkgConfig::PAM)
