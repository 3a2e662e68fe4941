// The test PKI of the fake back office: a CA and one server certificate, both on P-256 keys.

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "fake_backoffice/fake_backoffice.hpp"

namespace fake_backoffice {
namespace detail_pki {

// Deleters for std::unique_ptr, so that keys, certificates and memory BIOs are freed on every way
// out, including when check throws halfway through building a certificate.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Turns an OpenSSL failure into a std::runtime_error prefixed "test PKI: ", so TestPki's
// constructor fails loudly instead of leaving empty PEM text.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// EVP_EC_gen returns null on failure, which becomes an exception here rather than a null key
// passed on to X509_set_pubkey.
Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EC key");
  return key;
}

// The context names both issuer and subject because "hash" and "keyid:always" compute identifiers
// from those certificates. X509_add_ext stores its own copy, so the parsed extension is freed
// here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer_key` (itself when no issuer).
Cert make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                      const std::string& alt_names) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // The version is zero-based, so 2 makes an X.509 v3 certificate, which the extensions below
  // require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the serial positive with a 16-byte DER encoding; a set top bit
  // would need an extra leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // The certificate is valid from one hour before creation until seven days after it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  // With no issuer the certificate is self-signed: its issuer name is its own subject, and it is
  // signed below with its own key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The CA gets a subject key identifier, which the server certificate's "keyid:always" authority
  // key identifier is then taken from.
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    // With no names, no subject alternative name extension is added and only the common name names
    // the server.
    if (!alt_names.empty()) add_extension(cert.get(), signer, NID_subject_alt_name, alt_names.c_str());
  }
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signature");
  return cert;
}

// Renders an object as PEM into a memory BIO and copies the bytes out; `write` must return 1,
// OpenSSL's success value, or check throws.
template <class Write>
std::string pem(Write write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string alt_names_of(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ",";
    boost::system::error_code not_an_address;
    boost::asio::ip::make_address(name, not_an_address);
    out += (not_an_address ? "DNS:" : "IP:") + name;
  }
  return out;
}

}  // namespace detail_pki

// The CA is made first because the server certificate needs its certificate and key to be signed;
// the server's common name is the first name, or "server" when there are none.
TestPki::TestPki(std::vector<std::string> names) {
  using namespace detail_pki;
  const Key ca_key = make_key();
  const Cert ca = make_certificate(ca_key.get(), "Fake back office test CA", nullptr, nullptr, "");
  const Key server_key = make_key();
  const Cert server = make_certificate(server_key.get(), names.empty() ? "server" : names.front().c_str(), ca.get(),
                                       ca_key.get(), alt_names_of(names));
  ca_pem_ = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
  server_pem_ = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
  // The server key is written as unencrypted PEM (no cipher, no password), so the fake's TLS setup
  // can load it directly.
  key_pem_ = pem([&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });

  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the pattern
  // lives in a writable std::string.
  std::string pattern = (std::filesystem::temp_directory_path() / "fake_backoffice.XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr, "temporary folder");
  folder_ = pattern;
  ca_file_ = folder_ / "ca.pem";
  std::ofstream(ca_file_, std::ios::binary) << ca_pem_;
}

// The error_code overload keeps the destructor from throwing when the folder is already gone.
TestPki::~TestPki() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace fake_backoffice
