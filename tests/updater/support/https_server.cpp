/*
 * Runs a real HTTPS server on the loopback address, with certificates made on the spot, so that
 * client code can be tested over TLS without leaving the machine. TestPki writes a CA and a server
 * certificate to files; the server loads the latter, and trust() hands clients the CA file and the
 * address pins. Requests arrive on the server's threads and pass through dispatch, which logs them
 * and looks up the handler. One mutex guards the routes, the log and the stall flag. Teardown must
 * release stalled handlers before it stops and joins.
 */
#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <stdexcept>

#include "updater/net/http.hpp"

namespace test_support {
namespace {

// With these deleters unique_ptr frees the OpenSSL objects even when check throws halfway through.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// `value` uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". For a self-signed
// certificate, pass it as its own issuer.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the original is still ours to free.
  X509_EXTENSION_free(ext);
}

// A null issuer makes the certificate self-signed. It is returned unsigned: the caller adds its
// remaining extensions and signs last, because the signature covers them.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, long serial, X509* issuer) {
  Cert cert(X509_new());
  check(cert != nullptr, "new");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago until seven days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  // "hash" is computed from the public key, which must be set by now. The authority identifier on
  // the next line copies the signer's subject identifier, so for a self-signed certificate this
  // one has to come first.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  return cert;
}

// Writes the certificate if there is one, otherwise the private key, unencrypted so that the
// server can load it without a password.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  BIO* bio = BIO_new_file(path.c_str(), "w");
  check(bio != nullptr, "open");
  bool ok = cert ? PEM_write_bio_X509(bio, cert) == 1
                 : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // Closed before the check, which may throw, so the file is flushed and the BIO is not leaked.
  BIO_free(bio);
  check(ok, "write");
}

}  // namespace

TestPki::TestPki(const std::vector<std::string>& dns_names) {
  ca_file_ = dir_.path() / "ca.pem";
  cert_file_ = dir_.path() / "server.pem";
  key_file_ = dir_.path() / "server.key";

  Key ca_key(EVP_EC_gen("P-256"));
  Key leaf_key(EVP_EC_gen("P-256"));
  check(ca_key && leaf_key, "key");

  // The CA comes first, since the leaf takes its issuer name and authority key identifier from it.
  Cert ca = make_cert(ca_key.get(), "Quirepad Test CA", 1, nullptr);
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign ca");

  Cert leaf = make_cert(leaf_key.get(), dns_names.empty() ? "localhost" : dns_names.front(), 2, ca.get());
  std::string san = "IP:127.0.0.1";
  for (const auto& n : dns_names) san += ",DNS:" + n;
  add_extension(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_extension(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(leaf.get(), ca.get(), NID_subject_alt_name, san);
  // Signed with the CA's key, not the leaf's own; that is what lets a client holding only ca.pem
  // verify the leaf.
  check(X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) > 0, "sign leaf");

  write_pem(ca_file_, ca.get(), nullptr);
  write_pem(cert_file_, leaf.get(), nullptr);
  // Only the server's key reaches the disk. The CA key is freed when the constructor ends, so
  // nothing more can be signed with it.
  write_pem(key_file_, nullptr, leaf_key.get());
}

std::vector<std::string> HttpsServer::default_hosts() {
  return {"api.github.com",     "github.com",      "objects.githubusercontent.com",
          "mirrorchyan.com",    "www.mirrorchyan.com", "dl.mirrorchyan.com",
          "elsewhere.example"};
}

// pki_ reads the member hosts_, not the parameter, which has been moved from. This relies on
// hosts_ being declared before pki_.
HttpsServer::HttpsServer(std::vector<std::string> hosts) : hosts_(std::move(hosts)), pki_(hosts_) {
  // The client library must be set up before the server's threads exist.
  updater::net::global_init();
  server_ = std::make_unique<httplib::SSLServer>(pki_.cert_file().c_str(), pki_.key_file().c_str());
  if (!server_->is_valid()) throw std::runtime_error("https server: certificate not accepted");
  // One catch-all pattern sends GET requests to dispatch, so routes can be added while the server
  // runs and unknown paths are logged too.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); });
  // Binding before the thread starts makes the port known to the constructor.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("https server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to 500 times 2 ms, about a second, for the server thread to start serving.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The order matters: a handler still in stall() would hold up the shutdown for as long as 60 s,
// and the thread must be joined before the members it uses are destroyed.
HttpsServer::~HttpsServer() {
  release_stalls();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::base(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_);
}

updater::net::TestTrust HttpsServer::trust() const {
  updater::net::TestTrust t;
  t.ca_file = pki_.ca_file().string();
  for (const auto& h : hosts_) t.resolve.push_back(h + ":" + std::to_string(port_) + ":127.0.0.1");
  return t;
}

// Routing a path again replaces its handler. A request already dispatched keeps the copy it took.
void HttpsServer::route(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void HttpsServer::route_json(const std::string& path, int status, std::string body) {
  route(path, [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  });
}

std::vector<SeenRequest> HttpsServer::requests() const {
  // Returns a copy made under the lock, because server threads may append to the log at the same
  // time.
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t HttpsServer::request_count() const {
  std::lock_guard lock(mutex_);
  return seen_.size();
}

void HttpsServer::stall() {
  std::unique_lock lock(mutex_);
  // The mutex is released while waiting, so other requests are still served. If the flag is
  // already set this returns at once.
  released_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
}

void HttpsServer::release_stalls() {
  std::lock_guard lock(mutex_);
  // The flag is never cleared, so later calls to stall() no longer block.
  released_ = true;
  released_cv_.notify_all();
}

void HttpsServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  // Copied out under the lock and called after it is dropped: a handler that calls stall() or
  // route() locks the same mutex and would otherwise block itself.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    SeenRequest seen{req.method, req.target, req.path, {}};
    for (const auto& [name, value] : req.headers) {
      // The server library adds facts about the connection as headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      seen.headers.emplace_back(name, value);
    }
    // Logged before the lookup, so requests that end in 404 or stall are counted as well.
    seen_.push_back(std::move(seen));
    // Looked up by path without the query: "/a?x=1" finds the route "/a", while the log keeps the
    // full target.
    auto it = routes_.find(req.path);
    if (it != routes_.end()) handler = it->second;
  }
  if (!handler) {
    res.status = 404;
    res.set_content("{\"message\":\"Not Found\"}", "application/json");
    return;
  }
  handler(req, res);
}

updater::net::NetworkSettings network_settings_for(const HttpsServer& server) {
  // Starts from the production values, so settings not replaced below are tested as they ship.
  auto s = updater::net::NetworkSettings::production();
  s.github_api_base = server.base("api.github.com");
  s.mirror_chyan_api_base = server.base("mirrorchyan.com") + "/api/resources";
  s.api_connect_timeout = std::chrono::seconds(2);
  s.api_request_timeout = std::chrono::seconds(2);
  s.download_connect_timeout = std::chrono::seconds(2);
  s.download_request_timeout = std::chrono::seconds(2);
  s.trust = server.trust();
  return s;
}

int closed_local_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. As listen is
  // never called, connections to it are refused.
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace test_support
