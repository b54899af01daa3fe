/*
 * Serves HTTP or HTTPS with Boost.Beast: one thread runs io and does all accepting and socket I/O,
 * while a thread pool runs the request handler. Each accepted socket must pass Admit against a
 * total and a per-address cap, then becomes a Session kept alive only by the shared_ptrs in its
 * pending handlers; its destructor gives the slot back. A Session reads a request under size and
 * time limits, turns it into a WebRequest, posts it to a worker, and has the answer posted back to
 * the stream's executor for writing before reading the next one. Refused requests get a status
 * reply and a short drain before closing. UseTls and Bind come before Start; Stop closes the
 * acceptor, stops io and joins both the thread and the workers.
 */
#include "WebServer.h"

#include "Log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>

namespace tarn::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// TLS 1.2 suites: forward secrecy (ECDHE) and authenticated encryption only.
constexpr char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

} // namespace

struct WebServer::Impl {
    Impl(std::string s, WebHandler h, WebLimits l)
        : scheme(std::move(s)), handler(std::move(h)), limits(l), workers(l.workers) {}

    const std::string scheme;
    const WebHandler handler;
    const WebLimits limits;

    // Guards perAddress, total and lastRefusalLog, which the io thread and OpenConnections share.
    mutable std::mutex mutex;
    std::unordered_map<std::uint32_t, std::size_t> perAddress;
    std::size_t total = 0;
    std::chrono::steady_clock::time_point lastRefusalLog{};

    asio::thread_pool workers;
    // Concurrency hint 1 matches the single thread that runs io.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer retry{io};
    std::optional<asio::ssl::context> tls;
    std::thread thread;
    std::atomic<bool> stopping{false};

    bool Admit(std::uint32_t peer) {
        std::lock_guard lock(mutex);
        // operator[] adds a zero entry for a new peer; a refusal erases it again so refused peers
        // do not pile up in the map.
        std::size_t& n = perAddress[peer];
        if (total >= limits.maxConnections || n >= limits.perAddress) {
            if (n == 0)
                perAddress.erase(peer);
            const auto now = std::chrono::steady_clock::now();
            // Refusal logging is limited to one line per second; the default time point lets the
            // first refusal log.
            if (now - lastRefusalLog >= std::chrono::seconds(1)) {
                lastRefusalLog = now;
                Log(scheme + " connection from " + AddressText(peer) + " refused (" +
                    std::to_string(n) + " open from it, " + std::to_string(total) + " in all)");
            }
            return false;
        }
        ++n;
        ++total;
        return true;
    }

    void Release(std::uint32_t peer) {
        std::lock_guard lock(mutex);
        // Paired with a successful Admit through the Session destructor, so each admitted
        // connection releases once.
        if (auto it = perAddress.find(peer); it != perAddress.end() && --it->second == 0)
            perAddress.erase(it);
        --total;
    }

    void Accept();
};

namespace {

// Both stream types share the lowest-layer tcp_stream, so deadlines and socket shutdown use one
// code path.
template <class Stream> beast::tcp_stream& Tcp(Stream& s) {
    return beast::get_lowest_layer(s);
}

// One connection: reads a request within the deadline, has a worker answer
// it, writes the answer, and reads the next one while kept alive.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    // The flat_buffer's maximum is the header limit plus the body limit.
    Session(WebServer::Impl& server, tcp::socket&& socket, std::uint32_t peer)
        : server_(server), stream_(MakeStream(server, std::move(socket))), peer_(peer),
          buffer_(server.limits.headerBytes + server.limits.bodyBytes) {}
    // Runs when the last handler holding a shared_ptr finishes, which frees the admission slot.
    ~Session() { server_.Release(peer_); }

    void Start() {
        // The deadline also covers the TLS handshake.
        Tcp(stream_).expires_after(server_.limits.requestDeadline);
        if constexpr (kTls) {
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (ec)
                                            return self->Close();
                                        self->Read();
                                    });
        } else {
            Read();
        }
    }

private:
    static Stream MakeStream(WebServer::Impl& server, tcp::socket&& socket) {
        if constexpr (kTls)
            return Stream(std::move(socket), *server.tls);
        else
            return Stream(std::move(socket));
    }

    void Read() {
        // A fresh parser per request, since a Beast parser handles one message.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        // One deadline for the whole request, however slowly it trickles in.
        Tcp(stream_).expires_after(server_.limits.requestDeadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             self->OnRead(ec);
                         });
    }

    void OnRead(beast::error_code ec) {
        if (ec == http::error::body_limit)
            return Refuse(413, "Request body too large.");
        if (ec == http::error::header_limit)
            return Refuse(431, "Request header too large.");
        // A timeout or the client ending the connection closes quietly with no reply.
        if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
            ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
            return Close();
        if (ec) {
            // A parse failure after some bytes arrived, and not a system-level error, gets a 400;
            // otherwise the connection just closes.
            if (parser_ && parser_->got_some() && !(ec.category() == asio::error::get_system_category()))
                return Refuse(400, "Bad request.");
            return Close();
        }
        const auto& req = parser_->get();
        // Every header field is counted, repeats included, against headerCount.
        std::size_t count = 0;
        for (auto it = req.begin(); it != req.end(); ++it)
            ++count;
        if (count > server_.limits.headerCount)
            return Refuse(431, "Too many header fields.");

        WebRequest w;
        w.method = std::string(req.method_string());
        w.peer = peer_;
        const std::string_view target(req.target().data(), req.target().size());
        // Splits at the first '?': "/a%20b?x=1" gives path "/a b" and query x=1; without '?' q is
        // npos and the whole target is the path.
        const std::size_t q = target.find('?');
        auto path = UrlDecode(target.substr(0, q));
        if (!path || (q != std::string_view::npos && !ParseUrlEncoded(target.substr(q + 1), &w.query)))
            return Refuse(400, "Bad request.");
        w.path = std::move(*path);
        w.cookie = std::string(req[http::field::cookie]);
        const auto typeField = req[http::field::content_type];
        const std::string_view type(typeField.data(), typeField.size());
        const std::string& body = req.body();
        if (!body.empty()) {
            // Prefix matches let parameters such as the multipart boundary follow; an empty body
            // leaves form and formOk untouched, and any other type marks formOk false.
            if (type.substr(0, 19) == "multipart/form-data")
                w.formOk = ParseMultipart(type, body, &w.form);
            else if (type.substr(0, 33) == "application/x-www-form-urlencoded")
                w.formOk = ParseUrlEncoded(body, &w.form);
            else
                w.formOk = false;
        }
        // ++served_ only runs when the client asked for keep-alive; with a limit of 100 the 100th
        // request's reply closes, so a connection serves at most requestsPerConnection requests.
        keepAlive_ = req.keep_alive() && ++served_ < server_.limits.requestsPerConnection;
        version_ = req.version();
        // Log fields are truncated (128, 64 and 16 characters) so a long target cannot bloat a log
        // line.
        logTarget_ = w.path.substr(0, 128);
        if (auto it = w.query.find("scriptname"); it != w.query.end())
            logTarget_ += "?scriptname=" + it->second.substr(0, 64);
        logMethod_ = w.method.substr(0, 16);

        // The handler runs on a worker so a slow one never blocks the io thread; its result is
        // posted back because the stream is only touched from io.
        asio::post(server_.workers, [self = this->shared_from_this(), w = std::move(w)]() {
            WebResponse r;
            try {
                r = self->server_.handler(w);
            } catch (const std::exception& e) {
                Log(self->server_.scheme + " handler error: " + e.what());
                // A std::exception from the handler becomes a 500 with a fixed text, and only the
                // log sees the message.
                r = WebResponse{500, "text/plain; charset=utf-8", "Internal error.", {}};
            }
            asio::post(self->stream_.get_executor(),
                       [self, r = std::move(r)]() mutable { self->Write(std::move(r)); });
        });
    }

    void Refuse(int status, const char* text) {
        // A refused request ends the connection through Linger rather than Read.
        keepAlive_ = false;
        linger_ = true;
        // Method and target are logged only when the header finished parsing; otherwise "-".
        logMethod_ = parser_ && parser_->is_header_done()
                         ? std::string(parser_->get().method_string()).substr(0, 16)
                         : "-";
        logTarget_ = parser_ && parser_->is_header_done()
                         ? std::string(parser_->get().target().substr(0, 128))
                         : "-";
        Write(WebResponse{status, "text/plain; charset=utf-8", text, {}});
    }

    void Write(WebResponse r) {
        // A version of 0 falls back to 11, HTTP/1.1.
        response_.emplace(static_cast<http::status>(r.status), version_ ? version_ : 11);
        response_->set(http::field::content_type, r.contentType);
        response_->set("X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : r.headers)
            response_->set(name, value);
        response_->body() = std::move(r.body);
        response_->keep_alive(keepAlive_);
        // Sets Content-Length from the body, after keep_alive so the connection header is final.
        response_->prepare_payload();
        Log(server_.scheme + " " + AddressText(peer_) + " " + logMethod_ + " " + logTarget_ + " " +
            std::to_string(r.status));
        Tcp(stream_).expires_after(server_.limits.requestDeadline);
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              // After a successful write: a refusal lingers, no keep-alive closes,
                              // otherwise the old response is dropped and the next request is
                              // read.
                              if (!ec && self->linger_)
                                  return self->Linger();
                              if (ec || !self->keepAlive_)
                                  return self->Close();
                              self->response_.reset();
                              self->Read();
                          });
    }

    // After refusing a request whose client may still be sending: stop
    // sending, read and drop what still comes for a moment, then close, so
    // the client reads the refusal instead of a reset.
    void Linger() {
        // The send side is shut and the 2-second deadline set only on the first call, so repeated
        // reads share one deadline; reads into scratch_ repeat until EOF, the deadline or an
        // error.
        if (!lingering_) {
            // One deadline for the whole drain.
            lingering_ = true;
            beast::error_code ignored;
            Tcp(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
            Tcp(stream_).expires_after(std::chrono::seconds(2));
        }
        Tcp(stream_).async_read_some(
            asio::buffer(scratch_),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->Close();
                self->Linger();
            });
    }

    void Close() {
        // Shutdown errors are ignored since the socket may already be dead; the Session is freed
        // once no handler still holds it.
        beast::error_code ignored;
        Tcp(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        Tcp(stream_).close();
    }

    WebServer::Impl& server_;
    Stream stream_;
    std::uint32_t peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> response_;
    bool keepAlive_ = false;
    bool linger_ = false;
    bool lingering_ = false;
    char scratch_[4096];
    unsigned served_ = 0;
    unsigned version_ = 11;
    std::string logMethod_ = "-", logTarget_ = "-";
};

} // namespace

void WebServer::Impl::Accept() {
    // Each completion queues the next accept, so accepting continues until stopping is set.
    acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
        if (stopping)
            return;
        if (ec) {
            // Out of descriptors, most likely: try again a little later
            // rather than spin.
            retry.expires_after(std::chrono::milliseconds(50));
            // The retry is dropped once stopping is set, so a cancelled timer does not restart
            // accepting.
            retry.async_wait([this](beast::error_code) {
                if (!stopping)
                    Accept();
            });
            return;
        }
        beast::error_code peerError;
        const auto remote = socket.remote_endpoint(peerError);
        // Non-IPv4 peers all get address 0 and so share one per-address count.
        const std::uint32_t peer =
            !peerError && remote.address().is_v4() ? remote.address().to_v4().to_uint() : 0;
        // Refused or unreadable sockets are closed at once without a reply.
        if (peerError || !Admit(peer)) {
            socket.close(peerError);
        } else if (tls) {
            std::make_shared<Session<TlsStream>>(*this, std::move(socket), peer)->Start();
        } else {
            std::make_shared<Session<beast::tcp_stream>>(*this, std::move(socket), peer)->Start();
        }
        Accept();
    });
}

WebServer::WebServer(std::string scheme, WebHandler handler, WebLimits limits)
    : impl_(std::make_unique<Impl>(std::move(scheme), std::move(handler), limits)) {}

WebServer::~WebServer() {
    Stop();
}

bool WebServer::UseTls(const std::string& certPath, const std::string& keyPath,
                       std::string* error) {
    try {
        // The settings below allow TLS 1.2 or later, keep the server's suite order, and turn off
        // renegotiation and compression; the cipher list governs TLS 1.2 suites only.
        asio::ssl::context ctx(asio::ssl::context::tls_server);
        SSL_CTX* native = ctx.native_handle();
        SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
        SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION |
                                        SSL_OP_NO_COMPRESSION);
        if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1) {
            *error = "no usable TLS 1.2 cipher suites";
            return false;
        }
        // Certificate or key errors throw into the catch below; tls is set only on full success,
        // so a failed call leaves the server on plain TCP.
        ctx.use_certificate_chain_file(certPath);
        ctx.use_private_key_file(keyPath, asio::ssl::context::pem);
        impl_->tls.emplace(std::move(ctx));
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

bool WebServer::Bind(const std::string& address, int port, std::string* error) {
    beast::error_code ec;
    const auto addr = asio::ip::make_address(address, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    const tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    tcp::acceptor& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec)
        a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        a.bind(ep, ec);
    if (!ec)
        a.listen(1024, ec);
    if (ec) {
        *error = ec.message();
        a.close(ec);
        return false;
    }
    return true;
}

void WebServer::Start() {
    // Accept is queued before the thread starts so io.run has work and does not return at once.
    impl_->Accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

void WebServer::Stop() {
    // exchange makes only the first call do the work, so the destructor calling Stop again returns
    // at once.
    if (!impl_ || impl_->stopping.exchange(true))
        return;
    asio::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->retry.cancel();
    });
    impl_->io.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_->workers.join();
}

std::size_t WebServer::OpenConnections() const {
    // Counts connections admitted whose Session has not yet been destroyed.
    std::lock_guard lock(impl_->mutex);
    return impl_->total;
}

} // namespace tarn::server
