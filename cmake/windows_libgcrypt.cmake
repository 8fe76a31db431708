# libgcrypt for the Windows build, built once into the build folder from the same upstream release
# as Debian's libgcrypt-mingw-w64-dev, with Debian's fixes to the code compiled here. That package
# has every cipher, digest and public-key algorithm, and its public API, a single object, pulls all
# of them into launcher.exe: over a megabyte of the program. This one has what the launcher and the
# tests' signing use: SHA-256, and Ed25519 (ecc, which hashes with SHA-512). SHA-1 is always built
# (the random generator mixes with it); BLAKE2 and ChaCha20 are there only because the library
# does not link without them (Argon2 and the Poly1305 mode refer to them). kdf.c always holds S2K
# and PBKDF2; naming them leaves scrypt out.
#
# Defines the imported target gcrypt_windows, which brings libgpg-error along.
include(ExternalProject)

find_program(LAUNCHER_MAKE NAMES make REQUIRED)
find_program(LAUNCHER_PATCH NAMES patch REQUIRED)
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

set(libgcrypt_dir ${CMAKE_BINARY_DIR}/libgcrypt)
set(libgcrypt_library ${libgcrypt_dir}/lib/libgcrypt.a)
set(libgcrypt_patches ${CMAKE_CURRENT_LIST_DIR}/libgcrypt)

# Only the library's own folders are built: not its tests, documentation or helper programs.
set(libgcrypt_make ${LAUNCHER_MAKE} -j${cores})
ExternalProject_Add(libgcrypt_build
  URL https://deb.debian.org/debian/pool/main/libg/libgcrypt20/libgcrypt20_1.10.1.orig.tar.bz2
  URL_HASH SHA256=ef14ae546b0084cd84259f61a55e07a38c3b53afc0f546bffcef2f01baffe9de
  # The archive's own times keep autotools from wanting to regenerate its build files.
  DOWNLOAD_EXTRACT_TIMESTAMP TRUE
  PREFIX ${libgcrypt_dir}/build
  INSTALL_DIR ${libgcrypt_dir}
  PATCH_COMMAND ${LAUNCHER_PATCH} -p1 --quiet -i ${libgcrypt_patches}/ecc-montgomery-point-decoding.patch
        COMMAND ${LAUNCHER_PATCH} -p1 --quiet -i ${libgcrypt_patches}/argon2-output-over-64.patch
  CONFIGURE_COMMAND
    <SOURCE_DIR>/configure --host=x86_64-w64-mingw32 --prefix=<INSTALL_DIR>
    CC=${CMAKE_C_COMPILER} CFLAGS=-O2
    --disable-shared --enable-static --disable-doc
    --enable-digests=sha256,sha512,blake2 --enable-ciphers=chacha20 --enable-pubkey-ciphers=ecc
    --enable-kdfs=s2k,pkdf2 --enable-random=w32
    --with-libgpg-error-prefix=/usr/x86_64-w64-mingw32
  BUILD_COMMAND
    ${libgcrypt_make} -C compat
    COMMAND ${libgcrypt_make} -C mpi
    COMMAND ${libgcrypt_make} -C cipher
    COMMAND ${libgcrypt_make} -C random
    COMMAND ${libgcrypt_make} -C src libgcrypt.la
  INSTALL_COMMAND ${LAUNCHER_MAKE} -C src install-libLTLIBRARIES install-nodist_includeHEADERS
  BUILD_BYPRODUCTS ${libgcrypt_library}
  LOG_DOWNLOAD TRUE
  LOG_PATCH TRUE
  LOG_CONFIGURE TRUE
  LOG_BUILD TRUE
  LOG_INSTALL TRUE
  LOG_OUTPUT_ON_FAILURE TRUE)

# An imported target's include folder must exist when the build is generated.
file(MAKE_DIRECTORY ${libgcrypt_dir}/include)
# libgpg-error's logging can write to a socket, so Winsock comes after it.
add_library(gcrypt_windows STATIC IMPORTED GLOBAL)
set_target_properties(gcrypt_windows PROPERTIES
  IMPORTED_LOCATION ${libgcrypt_library}
  INTERFACE_INCLUDE_DIRECTORIES ${libgcrypt_dir}/include
  INTERFACE_LINK_LIBRARIES "gpg-error;ws2_32")
add_dependencies(gcrypt_windows libgcrypt_build)
