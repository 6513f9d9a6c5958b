/*
 * Builds a P-256 key and a certificate signed with that same key, both held by owning pointers
 * until the signature succeeds. Until then the result stays empty, so a caller gets both members
 * or neither.
 */
#include "SelfSignedCert.h"

#include <openssl/x509v3.h>

namespace fakeservice {

SelfSignedCert MakeSelfSignedCert() {
  SelfSignedCert result;
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  if (!key || !cert) return result;
  // The version field counts from zero: 2 means X.509 v3, the version that allows the extension
  // added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Starts a minute in the past, so a small clock difference doesn't make it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // The address matches, so only the missing trust can make a client refuse it.
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  if (X509_EXTENSION* ext =
          X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the fields and the extension set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return result;
  result.cert = std::move(cert);
  result.key = std::move(key);
  return result;
}

}  // namespace fakeservice
