#pragma once
// The service's HTTP/1.1 servers (HTTPS account service, plain-HTTP main
// web host) on Boost.Beast. One I/O thread serves every connection without
// a thread of its own, so idle and slow connections cost a socket and a
// small buffer, not a worker; the handlers run on a few worker threads.
//
// Limits against starvation: connections per address and in all (more are
// closed at once), a deadline for the whole request (TLS handshake, header
// and body; the next request on a kept-alive connection gets a new one),
// the size and count of header fields, the size of the body, and requests
// per connection.

#include "FormData.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarn::server {

struct WebRequest {
    std::string method; // "GET", "POST", ...
    std::string path;   // without the query, percent-decoded
    FormFields query;
    FormFields form;    // URL-encoded or multipart body fields
    bool formOk = true; // false when the body could not be read as a form
    std::string cookie; // the Cookie header
    std::uint32_t peer = 0;
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

using WebHandler = std::function<WebResponse(const WebRequest&)>;

struct WebLimits {
    std::size_t maxConnections = 1000;
    std::size_t perAddress = 16;
    std::chrono::milliseconds requestDeadline{10000};
    std::size_t headerBytes = 8192; // request line and header fields
    std::size_t headerCount = 64;
    std::size_t bodyBytes = 64 * 1024;
    unsigned requestsPerConnection = 100;
    unsigned workers = 4;
};

class WebServer {
public:
    // scheme: "https" or "http", for the log.
    WebServer(std::string scheme, WebHandler handler, WebLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // TLS 1.2 with ECDHE and AEAD suites only, in the server's order of
    // preference, and TLS 1.3. False (and why) when the files do not load.
    bool UseTls(const std::string& certPath, const std::string& keyPath, std::string* error);
    bool Bind(const std::string& address, int port, std::string* error);
    // Serves on a thread of its own until Stop().
    void Start();
    void Stop();

    std::size_t OpenConnections() const;

    struct Impl; // the connections' side, in WebServer.cpp

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tarn::server
