#pragma once

#include <gcrypt.h>

#include <memory>

// Sets libgcrypt up once per process; every use of the library comes after it.
void initialiseGcrypt();

struct GcryptSexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
struct GcryptMpiRelease {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};

// Owners of libgcrypt's S-expressions and big numbers.
using GcryptSexp = std::unique_ptr<gcry_sexp, GcryptSexpRelease>;
using GcryptMpi = std::unique_ptr<gcry_mpi, GcryptMpiRelease>;
