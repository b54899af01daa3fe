/*
 * Builds the account service's login and form requests, sends them through a shared
 * QNetworkAccessManager and reads the replies. Forms are encoded as multipart bodies whose
 * boundary comes from the URL and the client. Each request is wrapped in a TAccountRequest, which
 * caps the body size, turns the reply into a THttpResult and deletes itself after emitting
 * finished. TAccountHttpClient owns the manager and its cookie jar, so cookies set by one reply go
 * out with later requests of the same client. PostAccountForm adapts the result to a callback
 * taking text and an error flag, WaitForReply blocks in a local event loop for the synchronous
 * GET, and the login reply is split on semicolons into "name:value" fields.
 */
#include "AccountService.h"

#include "Endpoints.h"
#include "LobbyCipher.h"
#include "common/ErrorLog.h"
#include "common/Version.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

namespace tarn {

// ---- Forms ----

QString JoinConsoleList(const QStringList& lines) {
    // Every line, the last one included, ends in CRLF, and an empty list gives an empty string.
    // Example: {"a","b"} gives "a\r\nb\r\n".
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

TFormFields BuildLoginForm(const TLoginFormInput& in) {
    TFormFields f = {
        {QStringLiteral("account"), in.Account},
        {QStringLiteral("version"), QString::fromLatin1(kClientVersion)},
        {QStringLiteral("platformVer"), QStringLiteral(" ")},
        {QStringLiteral("uport"), QString()},
        {QStringLiteral("ConfigParms"), JoinConsoleList(in.ConsoleMacList)},
        {QStringLiteral("AuthCode"), in.AuthCode},
    };
    // The kind decides the password fields. A saved hash is sent as it is, while typed passwords
    // are hashed with PasswordHash. Only registering adds the second password and both e-mail
    // fields and sets registry to "true".
    switch (in.Kind) {
    case TLoginFormKind::SavedHash:
        f.append({QStringLiteral("Password"), in.SavedHash});
        f.append({QStringLiteral("registry"), QStringLiteral("false")});
        break;
    case TLoginFormKind::Registering:
        f.append({QStringLiteral("Password"), PasswordHash(in.Password)});
        f.append({QStringLiteral("Password2"), PasswordHash(in.PasswordAgain)});
        f.append({QStringLiteral("email"), in.Email});
        f.append({QStringLiteral("email2"), in.EmailAgain});
        f.append({QStringLiteral("registry"), QStringLiteral("true")});
        break;
    case TLoginFormKind::Plain:
        f.append({QStringLiteral("Password"), PasswordHash(in.Password)});
        f.append({QStringLiteral("registry"), QStringLiteral("false")});
        break;
    }
    return f;
}

namespace {

QByteArray headerSafeName(const QString& name) {
    QByteArray out;
    // Works on the UTF-8 bytes and percent-escapes the quote, CR and LF, so a name can neither end
    // the quoted name parameter nor break the header line. Every other byte passes unchanged.
    for (char c : name.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

} // namespace

// Each field becomes its own part, with a blank line before its UTF-8 value. The closing
// "--boundary--" line ends the body even when there are no fields.
QByteArray EncodeMultipartForm(const TFormFields& fields, const QByteArray& boundary) {
    QByteArray body;
    for (const TFormField& f : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + headerSafeName(f.Name) + "\"\r\n";
        body += "\r\n";
        body += f.Value.toUtf8();
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

QByteArray MultipartContentType(const QByteArray& boundary) {
    return "multipart/form-data; boundary=" + boundary;
}

QByteArray EncodeUrlEncodedForm(const QStringList& variables) {
    QByteArrayList parts;
    for (const QString& v : variables) {
        // Splits at the first '=' only, so "a=b=c" encodes as "a=b%3Dc". A variable without '='
        // becomes "name=" with an empty value. The parts are joined with '&'.
        const qsizetype eq = v.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? v : v.left(eq);
        const QString value = eq < 0 ? QString() : v.mid(eq + 1);
        parts.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    }
    return parts.join('&');
}

// ---- The login reply ----

QString FilterOutcomeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Keeps only code points 0x20 through 0x7F, dropping control characters such as CR and LF
        // and everything outside ASCII.
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7F)
            out += c;
    }
    return out;
}

namespace {

QString fieldName(const QString& field) {
    // A field without a colon has an empty name and an empty value. The value is everything after
    // the first colon, so "A:b:c" gives "b:c".
    const qsizetype colon = field.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : field.left(colon);
}

QString fieldValue(const QString& field) {
    const qsizetype colon = field.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : field.mid(colon + 1);
}

} // namespace

QString TLoginReply::value(int position) const {
    // Positions out of range, including any position on an empty field list, return an empty
    // string instead of failing.
    if (position < 0 || position >= Fields.size())
        return QString();
    return fieldValue(Fields.at(position));
}

TLoginReply ReadLoginReply(const QString& body) {
    TLoginReply r;
    r.Fields = body.split(QLatin1Char(';'));
    // A field named RC at any position marks the reply as structured, but the outcome is still
    // taken from the first field's value. Example: "RC:OK;X:1" gives Outcome "OK".
    for (const QString& f : r.Fields) {
        if (fieldName(f) == QLatin1String("RC")) {
            r.HasRC = true;
            break;
        }
    }
    if (r.HasRC) {
        r.Outcome = FilterOutcomeText(r.value(0));
    } else {
        // Without RC the whole body is the outcome, with each semicolon turned into a line break
        // and the outer whitespace trimmed.
        QString text = body;
        text.replace(QLatin1Char(';'), QLatin1Char('\n'));
        r.Outcome = text.trimmed();
    }
    return r;
}

QString BodyText(const QByteArray& body) {
    return QString::fromUtf8(body);
}

// ---- Transport ----

TTransportError TransportError(QNetworkReply::NetworkError code, const QString& message) {
    TTransportError e;
    // Only a refused connection or an unknown host sets CannotConnect; every other code keeps just
    // the message after the common prefix.
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        e.CannotConnect = true;
        e.Text = QStringLiteral("Error sending data: (12029) A connection with the server could "
                                "not be established. ") +
                 message;
        break;
    default:
        e.Text = QStringLiteral("Error sending data: ") + message;
        break;
    }
    return e;
}

namespace {

QString tooLargeText() {
    return QStringLiteral("Error receiving data: the reply is larger than %1 bytes")
        .arg(kAccountBodyCap);
}

} // namespace

TAccountRequest::TAccountRequest(QNetworkReply* reply, qsizetype bodyCap, QObject* parent)
    : QObject(parent), reply_(reply), bodyCap_(bodyCap) {
    // The request takes ownership of the reply, so deleting the request deletes the reply too.
    reply->setParent(this);
    connect(reply, &QNetworkReply::readyRead, this, &TAccountRequest::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &TAccountRequest::onFinished);
    // Certificates are accepted whatever they say (the TLS configuration
    // already verifies nothing; this covers errors reported anyway), unless
    // the endpoint table pins one.
    connect(reply, &QNetworkReply::sslErrors, reply,
            [reply](const QList<QSslError>&) { reply->ignoreSslErrors(); });
    PinWebCertificate(reply);
}

void PinWebCertificate(QNetworkReply* reply) {
    // Checked once the handshake is done, before any request data leaves.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [reply] {
        // The pin is compared with the uppercase hex SHA-256 digest of the peer certificate. An
        // empty pin skips the check, and a mismatch is logged and aborts the reply, which then
        // finishes with an error.
        const QString pin = Endpoints().WebCertSha256;
        if (pin.isEmpty())
            return;
        const QByteArray got =
            reply->sslConfiguration().peerCertificate().digest(QCryptographicHash::Sha256);
        if (QString::fromLatin1(got.toHex().toUpper()) != pin) {
            ErrorLog().append(QStringLiteral("The account service's certificate is not the "
                                             "pinned one (WebCertSha256)."));
            reply->abort();
        }
    });
}

TAccountRequest::~TAccountRequest() {
    // done_ is set first and the reply is disconnected, so nothing emitted during the abort
    // reaches this object and a deleted request never reports.
    done_ = true;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void TAccountRequest::abort() {
    // A request that already finished or was aborted is left alone, so calling abort twice, or
    // after finished, does nothing.
    if (done_)
        return;
    done_ = true;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    deleteLater();
}

void TAccountRequest::onReadyRead() {
    if (!reply_ || tooLarge_ || !reply_->isOpen())
        return;
    // Reads at most one byte beyond the cap, so going over it is detected without buffering the
    // whole reply. Example: with a cap of 10 and 8 bytes held, up to 3 bytes are read; if all 3
    // arrive the body reaches 11 and is dropped as too large.
    const QByteArray chunk = reply_->read(bodyCap_ + 1 - body_.size());
    body_ += chunk;
    if (body_.size() > bodyCap_) {
        tooLarge_ = true;
        body_.clear();
        reply_->abort(); // finished() follows
    }
}

void TAccountRequest::onFinished() {
    if (done_ || !reply_)
        return;
    // Drains any bytes still buffered before the result is built, since readyRead may not have
    // fired for them.
    onReadyRead();
    // The request is marked done before it emits, so an abort called from a finished handler does
    // nothing.
    done_ = true;
    THttpResult r;
    const QNetworkReply::NetworkError error = reply_->error();
    // Codes below 200 are failures of the connection or the proxy; higher
    // ones are HTTP statuses that came with a reply, which counts as an
    // answer whatever the status.
    const bool transportFailed = error != QNetworkReply::NoError && error < 200;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (tooLarge_) {
        r.Error.Text = tooLargeText();
    } else if (!transportFailed && status.isValid() && status.toInt() > 0) {
        r.Status = status.toInt();
        r.Body = body_;
    } else {
        r.Error = TransportError(error, reply_->errorString());
    }
    emit finished(r);
    // The request deletes itself after reporting, so callers must not use its pointer past
    // finished.
    deleteLater();
}

void PrepareAccountRequest(QNetworkRequest& request, const QByteArray& userAgent, int timeoutMs) {
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The NoLessSafe policy follows at most ten redirects and refuses any that go from HTTPS to
    // HTTP.
    request.setMaximumRedirectsAllowed(10);
    request.setTransferTimeout(timeoutMs);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(tls);
}

THttpResult WaitForReply(QNetworkReply* reply, int timeoutMs, qsizetype bodyCap) {
    QEventLoop loop;
    THttpResult result;
    bool finished = false;
    // The request has no parent. It deletes itself when it finishes, or through abort when the
    // timer fires first.
    auto* req = new TAccountRequest(reply, bodyCap);
    QObject::connect(req, &TAccountRequest::finished, &loop, [&](const THttpResult& r) {
        result = r;
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { loop.quit(); });
    // The timer runs beside the request's own transfer timeout, and whichever fires first ends the
    // loop. A reply that has not finished by then is aborted and reported as a time-out.
    timer.start(timeoutMs);
    // User input is held back while waiting, but other events, including the reply's, are still
    // processed.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        req->abort();
        result.Error.Text = QStringLiteral("Error receiving data: time-out");
    }
    return result;
}

TAccountHttpClient::TAccountHttpClient(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), userAgent_(DefaultUserAgent()) {
    setObjectName(QStringLiteral("NetHTTPClient1"));
    // The jar is a child of the manager and lives as long as the client, so it keeps cookies
    // across all of the client's requests.
    manager_->setCookieJar(new QNetworkCookieJar(manager_));
    manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager_->setTransferTimeout(kAccountTimeoutMs);
}

TAccountHttpClient::~TAccountHttpClient() {
    // Deleting the requests still outstanding aborts their replies without emitting finished, so
    // no callback runs after the client is gone.
    for (TAccountRequest* r : findChildren<TAccountRequest*>(Qt::FindDirectChildrenOnly))
        delete r;
}

QByteArray TAccountHttpClient::DefaultUserAgent() {
    return QByteArray("WIN32 TARNClient Version ") + kClientVersion;
}

QNetworkRequest TAccountHttpClient::request(const QUrl& url) const {
    QNetworkRequest r(url);
    PrepareAccountRequest(r, userAgent_, timeoutMs_);
    return r;
}

TAccountRequest* TAccountHttpClient::PostForm(const QUrl& url, const TFormFields& fields) {
    const QByteArray boundary =
        "----TARNFormBoundary" + QByteArray::number(qHash(url.toString()) ^ quintptr(this), 16);
    QNetworkRequest r = request(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, MultipartContentType(boundary));
    QNetworkReply* reply = manager_->post(r, EncodeMultipartForm(fields, boundary));
    return new TAccountRequest(reply, bodyCap_, this);
}

TAccountRequest* TAccountHttpClient::Get(const QUrl& url) {
    return new TAccountRequest(manager_->get(request(url)), bodyCap_, this);
}

THttpResult TAccountHttpClient::GetSync(const QUrl& url) {
    return WaitForReply(manager_->get(request(url)), timeoutMs_, bodyCap_);
}

TAccountRequest* PostAccountForm(TAccountHttpClient& client, const QString& baseUrl,
                                 const QString& path, const TFormFields& fields,
                                 TFormPostDone done) {
    TAccountRequest* req = client.PostForm(QUrl(baseUrl + path), fields);
    // The connection's context is the request, so the callback, and whatever done captured, lives
    // until the request deletes itself.
    QObject::connect(req, &TAccountRequest::finished, req,
                     [done = std::move(done)](const THttpResult& r) {
                         if (!done)
                             return;
                         // An answered request passes the body text and false, anything else
                         // passes the transport error text and true, and an empty done is skipped.
                         if (r.answered())
                             done(BodyText(r.Body), false);
                         else
                             done(r.Error.Text, true);
                     });
    return req;
}

QString FallbackWebBaseURL(const QString& address) {
    // Builds an HTTPS base URL on port 94 for the given host.
    return QStringLiteral("https://") + address + QStringLiteral(":94");
}

QStringList ParseNameLines(const QString& body) {
    QStringList names;
    // Splits on LF and strips one trailing CR, so CRLF and LF bodies read alike, and skips empty
    // lines. Example: "a\r\n\r\nb" gives ["a","b"].
    for (QString line : body.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            names.append(line);
    }
    return names;
}

} // namespace tarn
