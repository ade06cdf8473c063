/*
 * Makes an EC key and a self-signed CA certificate in memory when the object is built, then signs
 * server certificates with that key on request. The constructor and certificado() take the same
 * path: a new key, the common certificate fields, the issuer name, the extensions and last the
 * signature. Estado keeps the CA key and certificate for the life of the object; certificado()
 * reads both and changes neither, so one authority can sign many servers. Failures caught by
 * exigir() leave as std::runtime_error.
 */
#include "download/tests/autoridad_prueba.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace descargar::prueba {

namespace {

// One overloaded deleter serves the three OpenSSL types, so an exception from exigir() still frees
// whatever has been built.
struct Libera {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Clave = std::unique_ptr<EVP_PKEY, Libera>;
using Cert = std::unique_ptr<X509, Libera>;

void exigir(bool ok, const char* que) {
    if (!ok) throw std::runtime_error(std::string("autoridad de prueba: falló ") + que);
}

Clave clave_nueva() {
    Clave k(EVP_EC_gen("P-256"));
    exigir(k != nullptr, "EVP_EC_gen");
    return k;
}

// OpenSSL computes some values from the context: "hash" reads the public key of cert, and
// "keyid:always" reads the key identifier of emisor. Both must be in place before the call.
// X509_add_ext stores a copy, hence the free at the end.
void extension(X509* cert, X509* emisor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emisor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    exigir(ext != nullptr, "X509V3_EXT_conf_nid");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert cert_nuevo(const std::string& nombre_comun, EVP_PKEY* clave) {
    Cert c(X509_new());
    exigir(c != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 v3, the version that permits extensions.
    X509_set_version(c.get(), 2);
    unsigned char serie[8];
    RAND_bytes(serie, sizeof serie);
    // With the top bit clear, the serial stays a positive INTEGER of at most eight bytes, with no
    // extra sign byte.
    serie[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 86400);
    X509_NAME* n = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(nombre_comun.c_str()),
                               -1, -1, 0);
    X509_set_pubkey(c.get(), clave);
    return c;
}

std::string pem_de(X509* c) {
    std::unique_ptr<BIO, Libera> b(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(b.get(), c);
    char* datos = nullptr;
    const long n = BIO_get_mem_data(b.get(), &datos);
    // datos points into the BIO's own buffer, so the text is copied out before b frees it.
    return std::string(datos, static_cast<std::size_t>(n));
}

std::string pem_de(EVP_PKEY* k) {
    std::unique_ptr<BIO, Libera> b(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    char* datos = nullptr;
    const long n = BIO_get_mem_data(b.get(), &datos);
    return std::string(datos, static_cast<std::size_t>(n));
}

}  // namespace

struct AutoridadPrueba::Estado {
    Clave clave;
    Cert cert;
};

AutoridadPrueba::AutoridadPrueba() : e_(std::make_unique<Estado>()) {
    e_->clave = clave_nueva();
    e_->cert = cert_nuevo("Orvanta CA de prueba", e_->clave.get());
    X509_set_issuer_name(e_->cert.get(), X509_get_subject_name(e_->cert.get()));
    extension(e_->cert.get(), e_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    extension(e_->cert.get(), e_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // certificado() depends on this identifier: "keyid:always" copies it from the CA certificate
    // and fails if it is absent.
    extension(e_->cert.get(), e_->cert.get(), NID_subject_key_identifier, "hash");
    exigir(X509_sign(e_->cert.get(), e_->clave.get(), EVP_sha256()) > 0, "X509_sign");
}

AutoridadPrueba::~AutoridadPrueba() = default;

std::string AutoridadPrueba::pem() const { return pem_de(e_->cert.get()); }

void AutoridadPrueba::escribir_pem(const std::filesystem::path& ruta) const {
    std::ofstream(ruta, std::ios::binary) << pem();
}

ParPem AutoridadPrueba::certificado(const std::string& nombre) const {
    Clave k = clave_nueva();
    Cert c = cert_nuevo(nombre, k.get());
    X509_set_issuer_name(c.get(), X509_get_subject_name(e_->cert.get()));
    in_addr ip{};
    const std::string alt = (inet_pton(AF_INET, nombre.c_str(), &ip) == 1 ? "IP:" : "DNS:") + nombre;
    extension(c.get(), e_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    extension(c.get(), e_->cert.get(), NID_key_usage, "critical,digitalSignature");
    extension(c.get(), e_->cert.get(), NID_ext_key_usage, "serverAuth");
    extension(c.get(), e_->cert.get(), NID_subject_alt_name, alt.c_str());
    extension(c.get(), e_->cert.get(), NID_authority_key_identifier, "keyid:always");
    // The signature covers the names, key and extensions, so it comes after the last change to
    // them.
    exigir(X509_sign(c.get(), e_->clave.get(), EVP_sha256()) > 0, "X509_sign");
    return {pem_de(c.get()), pem_de(k.get())};
}

}  // namespace descargar::prueba
