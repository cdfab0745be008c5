/*
 * Serves scripted HTTPS answers to GET requests and records who asked for what. The constructor
 * loads the certificate, installs one catch-all handler, binds a port and starts the listening
 * thread, returning once the loop runs. serve() fills the route table; the handler copies the
 * matching route under the mutex and works from that copy, so a slow answer holds no lock. Delays
 * and stalls wait on a condition variable that the destructor signals before it stops the server
 * and joins the thread.
 */
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "fakes/fake_update_server.hpp"

#include <httplib.h>

#include <stdexcept>

namespace pelvarok::testing {

FakeUpdateServer::FakeUpdateServer(const TestCertificates& certificates)
    : server_(std::make_unique<httplib::SSLServer>(certificates.server_cert_path.c_str(),
                                                   certificates.server_key_path.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("test TLS server could not load its certificate");
  // httplib drops a connection whose peer is silent for 5 s, handshake included: on a
  // busy machine a client can be that slow without anything being wrong. The routes
  // make their own delays and stalls; only those are what a test checks.
  server_->set_read_timeout(120, 0);
  server_->set_write_timeout(120, 0);
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    UpdateRoute route;
    bool known;
    {
      std::lock_guard lock(mutex_);
      // Logged before the lookup, so a request for an unknown path shows up in requests() too.
      log_.push_back({req.path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
      auto it = routes_.find(req.path);
      known = it != routes_.end();
      if (known) route = it->second;
    }
    if (!known) {
      res.status = 404;
      return;
    }
    if (route.delay.count() > 0) wait_unless_stopping(route.delay);
    res.status = route.status;
    // The content providers run after this handler has returned, so the body lives in shared
    // storage that their lambdas keep alive.
    auto body = std::make_shared<std::string>(std::move(route.body));
    auto write_from = [this, body, route](std::size_t offset, httplib::DataSink& sink) {
      // True for one write per answer: with piece 65536 and stall_after 100000 the writes start at
      // 0, 65536, 100000 and 165536, and only 100000 lies in the window from 100000 up to, but not
      // including, 165536.
      if (offset >= route.stall_after && offset < route.stall_after + route.piece && route.stall_for.count() > 0) {
        wait_unless_stopping(route.stall_for);
      } else if (offset > 0 && route.pause_between_pieces.count() > 0) {
        std::this_thread::sleep_for(route.pause_between_pieces);
      }
      std::size_t n = std::min(route.piece, body->size() - offset);
      // Shortens the piece that would cross the stall point: at offset 65536 with stall_after
      // 100000 it sends 34464 bytes, so the next write starts exactly at 100000.
      if (offset < route.stall_after && offset + n > route.stall_after) n = route.stall_after - offset;
      return sink.write(body->data() + offset, n);
    };
    if (body->empty()) {
      res.set_content("", route.content_type.c_str());
    } else if (route.announce_length) {
      res.set_content_provider(body->size(), route.content_type.c_str(),
                               [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return write_from(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider(route.content_type.c_str(),
                                       [write_from, body](std::size_t offset, httplib::DataSink& sink) {
                                         // Ends the chunked body here, which also keeps write_from
                                         // from subtracting an offset beyond the body's size.
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         return write_from(offset, sink);
                                       });
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test TLS server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the loop runs; wait for it so a quick test
  // cannot leave the thread listening forever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeUpdateServer::~FakeUpdateServer() {
  {
    // Set under the mutex so that a waiter cannot miss it between testing the flag and going to
    // sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeUpdateServer::wait_unless_stopping(std::chrono::milliseconds how_long) {
  std::unique_lock lock(mutex_);
  stop_cv_.wait_for(lock, how_long, [this] { return stopping_; });
}

std::string FakeUpdateServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void FakeUpdateServer::serve(const std::string& path, UpdateRoute route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<UpdateRequest> FakeUpdateServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

}  // namespace pelvarok::testing
