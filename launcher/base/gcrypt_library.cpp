/*
 * Sets libgcrypt up in the initialiser of a static, which C++ runs once even when threads race.
 */
#include "base/gcrypt_library.h"

void initialiseGcrypt() {
  static const bool done = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)done;
}
