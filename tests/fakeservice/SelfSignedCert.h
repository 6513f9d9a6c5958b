// A throw-away certificate for the TLS flavour of the fake service: signed by itself, so a
// client that verifies its peer must refuse it.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace fakeservice {

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct SelfSignedCert {
  std::unique_ptr<X509, X509Deleter> cert;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
};

// An EC P-256 key and a certificate for CN 127.0.0.1, valid for a day. Null members on failure.
SelfSignedCert MakeSelfSignedCert();

}  // namespace fakeservice
