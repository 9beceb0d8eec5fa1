// A local HTTPS server for the tests of the program's HTTPS client: a fresh
// self-signed certificate for 127.0.0.1 (its own CA, handed to the client
// through the CA-file option), a cpp-httplib SSLServer on a port the kernel
// picks, and the requests it saw.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/temp_folder.hpp"

namespace torvane::app::testing {

// Writes key.pem and cert.pem (P-256, valid for an hour, IP 127.0.0.1) into
// the folder; false when OpenSSL refused a step.
inline bool write_loopback_certificate(const std::filesystem::path& folder) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // The stored version counts from zero, so 2 means X.509 v3, the version that allows the
    // extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starts a minute in the past, so that the certificate is already valid at the first
    // handshake.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // The alternative name lets a client match the address it connected to, and CA:TRUE lets the
    // same certificate serve as the authority that signed it.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      // X509_add_ext stores a copy, so the extension is freed here in either case; the free
      // accepts null. Once ok is false it stays false.
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
      X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers all the fields set above; success returns
    // the signature's length, not 1.
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
  }
  if (ok) {
    FILE* k = std::fopen((folder / "key.pem").c_str(), "wb");
    FILE* c = std::fopen((folder / "cert.pem").c_str(), "wb");
    ok = k && c && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
         PEM_write_X509(c, cert) == 1;
    if (k) std::fclose(k);
    if (c) std::fclose(c);
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

struct SeenRequest {
  std::string method;
  std::string path;
  std::string authorization;
  std::string apikey;
  std::string body;
};

// The constructor writes the certificate, binds a port, starts the listening thread and returns
// once the server runs. Requests are handled on the server's threads while the test uses its own,
// so mutex_ guards handler_ and seen_. A failed setup does not throw: check running() before using
// origin().
class TlsStandIn {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  TlsStandIn() : made_(write_loopback_certificate(folder_.path())) {
    if (!made_) return;
    server_ = std::make_unique<httplib::SSLServer>((folder_.path() / "cert.pem").c_str(),
                                                   (folder_.path() / "key.pem").c_str());
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      // The handler is copied under the lock and called after it is released, so it may itself
      // call seen() or answer_with() without a deadlock.
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.get_header_value("Authorization"), req.get_header_value("apikey"),
                         req.body});
        handler = handler_;
      }
      if (handler) handler(req, res);
    };
    server_->Get(".*", route);
    server_->Post(".*", route);
    // Binding before the thread starts makes the port known to origin() as soon as the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, and the join keeps the server and the members its route
  // uses alive until then. After a failed setup there is no thread to join.
  ~TlsStandIn() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  TlsStandIn(const TlsStandIn&) = delete;
  TlsStandIn& operator=(const TlsStandIn&) = delete;

  bool running() const { return made_ && port_ > 0; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path ca_file() const { return folder_.path() / "cert.pem"; }

  void answer_with(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Must stay declared before made_, whose initializer already writes the certificate into this
  // folder.
  base::testing::TempFolder folder_;
  bool made_ = false;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<SeenRequest> seen_;
};

}  // namespace torvane::app::testing
