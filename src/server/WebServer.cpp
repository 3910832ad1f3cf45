/*
 * Serves a browser viewer for report archives through httplib, over HTTP or HTTPS: the page's own
 * files from Qt resources, and a JSON and PNG API under /api/ for folder lists, index searches,
 * report info, page images, page text, text finding and exports. Every request passes the
 * pre-routing handler first, which adds security headers, confines plain HTTP to the proxy and
 * loopback when a proxy is set, and requires a session cookie or HTTP Basic for /api/ other than
 * login and logout. start must succeed before run, which starts the optional indexing thread and
 * blocks listening until stop. Drawing and exporting go through heavy, which bounds each client's
 * share (ClientLoad) and the shared render queue.
 */
#include "server/WebServer.h"

#include "index/ArchiveIndexer.h"
#include "index/IndexStore.h"
#include "platform/FileStamp.h"
#include "platform/NativePath.h"
#include "server/ArchiveRoots.h"
#include "server/PageCache.h"
#include "server/ReportService.h"
#include "server/SessionTokens.h"
#include "server/UserFile.h"
#include "server/WorkQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// The cookie carrying a SessionTokens token: login sets it, logout clears it, sessionUser reads
// it.
const char *const CookieName = "qrpsession";
// Raised whenever what a page image or its text looks like may change for the same file.
const char *const DrawingVersion = "1";
// Longest query, in UTF-16 units, for search and find; longer ones get 400.
constexpr int MaxQuery = 500;
// Most matches asked of reportservice::find within one report.
constexpr int MaxFind = 200;
constexpr int HeavyPerClient = 2;   // drawings and exports of one client drawn at once
// So one client may have 2 heavy requests running and 6 waiting; ClientLoad::enter refuses the
// ninth with 429.
constexpr int WaitingPerClient = 6; // and waiting for their turn (a browser opens six connections)

void logLine(const QString &line)
{
    QTextStream(stderr) << "qrpconv: serve: " << line << "\n";
}

qint64 nowSecs()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string toStd(const QByteArray &b)
{
    // Copies by length, so NUL bytes in the data survive.
    return std::string(b.constData(), size_t(b.size()));
}

// Empty for a missing and for an empty parameter alike; callers that must tell them apart ask
// has_param first.
QByteArray param(const httplib::Request &req, const char *name)
{
    if (!req.has_param(name))
        return {};
    const std::string v = req.get_param_value(name);
    return QByteArray(v.data(), qsizetype(v.size()));
}

void sendJson(httplib::Response &res, int status, const QJsonObject &o)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(toStd(QJsonDocument(o).toJson(QJsonDocument::Compact)),
                    "application/json; charset=utf-8");
}

void sendError(httplib::Response &res, int status, const QString &message)
{
    sendJson(res, status, QJsonObject{{QStringLiteral("error"), message}});
}

void notFound(httplib::Response &res)
{
    sendError(res, 404, QStringLiteral("not found"));
}

// A name for the screen: UTF-8 as it is, foreign bytes as U+FFFD.
QString shown(const QByteArray &bytes)
{
    return displayPath(pathFromNative(bytes));
}

// The relative path as a request names it again, whatever its bytes.
QString ref(const QByteArray &relative)
{
    // Every byte outside the unreserved set except '/' is percent-encoded, e.g. a byte 0xE9
    // becomes "%E9" and a space "%20", so the browser can send the path back in a query and param
    // yields the same raw bytes.
    return QString::fromLatin1(relative.toPercentEncoding("/"));
}

// Searches every Cookie header and each ';'-separated pair; the '=' in the prefix keeps
// "qrpsessionX=" from matching. The first match wins; empty when there is none.
QByteArray cookieValue(const httplib::Request &req, const QByteArray &name)
{
    for (size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
        const std::string h = req.get_header_value("Cookie", i);
        for (const QByteArray &part : QByteArray(h.data(), qsizetype(h.size())).split(';')) {
            const QByteArray p = part.trimmed();
            if (p.startsWith(name + '='))
                return p.mid(name.size() + 1);
        }
    }
    return {};
}

QString etagOf(const QByteArray &what)
{
    // A strong ETag: the first 32 hex digits of the SHA-256 of what, in double quotes.
    return QLatin1Char('"') +
           QString::fromLatin1(QCryptographicHash::hash(what, QCryptographicHash::Sha256).toHex().left(32)) +
           QLatin1Char('"');
}

bool etagMatches(const httplib::Request &req, const QString &etag)
{
    if (!req.has_header("If-None-Match"))
        return false;
    const QString h = QString::fromStdString(req.get_header_value("If-None-Match"));
    // Weak tags match after dropping "W/", and "*" matches anything, as conditional GETs allow.
    for (const QString &t : h.split(QLatin1Char(','))) {
        QString tag = t.trimmed();
        if (tag.startsWith(QLatin1String("W/")))
            tag = tag.mid(2);
        if (tag == etag || tag == QLatin1String("*"))
            return true;
    }
    return false;
}

struct StaticFile {
    const char *url, *resource, *type;
};
// The page's files, compiled in as Qt resources registered by the constructor; "/" gives
// index.html.
const StaticFile kStatic[] = {
    {"/", ":/web/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/web/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/web/style.css", "text/css; charset=utf-8"},
    {"/favicon.svg", ":/web/favicon.svg", "image/svg+xml"},
};

// Failed logins slow down whoever fails. For a user name each failure doubles the wait
// before the next try (half a second after the first, up to a minute); a client address
// (an office behind one NAT has many users) gets the same after its first ten failures.
// A quarter of an hour without failures forgets them.
class LoginThrottle
{
public:
    // Seconds to wait before a try is taken, 0 when it may go on.
    int wait(const QString &client, const QString &user)
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 until = 0;
        // The "a:" and "u:" prefixes keep an address and a user name with the same text in
        // separate entries.
        for (const QString &k : {QStringLiteral("a:") + client, QStringLiteral("u:") + user}) {
            auto it = m_entries.find(k);
            if (it != m_entries.end())
                until = std::max(until, it->second.until);
        }
        // Rounded up to whole seconds: 1200 ms left gives (1200 + 999) / 1000 = 2.
        return until > now ? int((until - now + 999) / 1000) : 0;
    }
    void failed(const QString &client, const QString &user)
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The sweep runs only past 100000 entries and drops those whose last failure is over
        // Forget old.
        if (m_entries.size() > 100000) // forget old failures rather than grow without end
            for (auto it = m_entries.begin(); it != m_entries.end();)
                it = it->second.last + Forget < now ? m_entries.erase(it) : std::next(it);
        // The address gets ten free failures, the user name none.
        note(QStringLiteral("a:") + client, AddressFreeFailures, now);
        note(QStringLiteral("u:") + user, 0, now);
    }
    void succeeded(const QString &client, const QString &user)
    {
        std::lock_guard lock(m_mutex);
        m_entries.erase(QStringLiteral("u:") + user);
        (void)client; // the address keeps its count: one good login does not clear another's guesses
    }

private:
    static constexpr qint64 Forget = 15 * 60 * 1000;
    static constexpr int AddressFreeFailures = 10;
    struct Entry {
        int failures = 0;
        qint64 until = 0, last = 0;
    };
    void note(const QString &key, int free, qint64 now)
    {
        // operator[] makes a zeroed entry on a key's first failure.
        Entry &e = m_entries[key];
        if (e.last + Forget < now)
            e.failures = 0;
        // Capped at 1000 so the count stays bounded.
        e.failures = std::min(e.failures + 1, 1000);
        e.last = now;
        const int over = e.failures - free;
        // The wait is 500 ms << (over - 1) up to a minute: over 1 gives 0.5 s, 2 gives 1 s, 7
        // gives 32 s, and 8 would give 64 s, so 60 s. For an address, over is failures minus 10,
        // so its eleventh failure costs 0.5 s. Until over is positive, until is left as it was.
        if (over > 0)
            e.until = now + std::min<qint64>(60000, 500LL << std::min(over - 1, 7));
    }
    std::mutex m_mutex;
    std::map<QString, Entry> m_entries;
};

// The heavy requests (drawings, exports) of each client: a few run at once, a few more wait
// their turn (a browser asks for a page and its thumbnails together), the rest are refused.
// So one client's flood waits on itself and holds at most a few of the server's threads.
class ClientLoad
{
public:
    enum Result { Entered, Refused, TimedOut };
    Result enter(const QString &client, std::chrono::seconds patience)
    {
        std::unique_lock lock(m_mutex);
        // l stays valid across the wait: std::map references survive other insertions and
        // erasures, and no one erases this entry while its waiting count, held up by this call, is
        // above zero.
        Load &l = m_load[client];
        // At most 8 per client in all; the rest return at once.
        if (l.running + l.waiting >= HeavyPerClient + WaitingPerClient)
            return Refused;
        ++l.waiting;
        // leave wakes every waiter of every client, each of which rechecks only its own running
        // count; after patience without a free slot this gives up.
        const bool got = m_changed.wait_for(lock, patience, [&] { return l.running < HeavyPerClient; });
        --l.waiting;
        if (!got) {
            // An idle entry is removed so the map keeps only addresses with work.
            if (l.running == 0 && l.waiting == 0)
                m_load.erase(client);
            return TimedOut;
        }
        ++l.running;
        return Entered;
    }
    void leave(const QString &client)
    {
        {
            std::lock_guard lock(m_mutex);
            auto it = m_load.find(client);
            if (it != m_load.end() && --it->second.running <= 0 && it->second.waiting == 0)
                m_load.erase(it);
        }
        // Notified after the lock is released, so woken waiters can take it at once.
        m_changed.notify_all();
    }

private:
    struct Load {
        int running = 0, waiting = 0;
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, Load> m_load;
};
} // namespace

struct WebServer::Impl {
    explicit Impl(const ServerConfig &c)
        : config(c), users(c.usersFile), cache(qint64(c.cacheMegabytes) << 20), renders(c.renderJobs, 64)
    {
    }

    ServerConfig config;
    ArchiveRoots roots;
    UserFile users;
    SessionTokens tokens;
    PageCache cache;
    WorkQueue renders;
    LoginThrottle throttle;
    ClientLoad load;
    // An SSLServer or a plain Server, made by start.
    std::unique_ptr<httplib::Server> http;
    // 0 until start binds; with port 0 configured it is the port the system chose.
    int boundPort = 0;
    // Joined by the destructor, as its lambda uses this Impl.
    std::thread indexing;
    std::atomic<bool> cancelIndexing{false};
    std::atomic<bool> indexingRunning{false};
    // A few index connections kept for the searches: PostgreSQL's start-up costs more than a query.
    std::mutex storesMutex;
    std::vector<std::unique_ptr<IndexStore>> stores;
    // A kept connection if any, else a new one; the opening happens outside the lock so slow
    // connects do not block other searches.
    std::unique_ptr<IndexStore> takeStore()
    {
        {
            std::lock_guard lock(storesMutex);
            if (!stores.empty()) {
                std::unique_ptr<IndexStore> s = std::move(stores.back());
                stores.pop_back();
                return s;
            }
        }
        return IndexStore::open(config.database, true);
    }
    void giveBackStore(std::unique_ptr<IndexStore> s)
    {
        std::lock_guard lock(storesMutex);
        // At most four connections are kept; any beyond that closes as s goes out of scope.
        if (stores.size() < 4)
            stores.push_back(std::move(s));
    }
    std::mutex basicMutex;
    // Emptied whenever it grows past 10000.
    std::map<QByteArray, qint64> basicVerified; // digest of user:password -> valid until

    bool fromProxy(const httplib::Request &req) const
    {
        // An exact match of the peer address with the configured proxy address; with none
        // configured no peer counts as the proxy.
        return !config.behindProxy.isEmpty() && QString::fromStdString(req.remote_addr) == config.behindProxy;
    }
    QString client(const httplib::Request &req) const
    {
        if (fromProxy(req) && req.has_header("X-Forwarded-For")) {
            // The proxy appends the address it saw last; what comes before is the client's own say.
            const QString all = QString::fromStdString(req.get_header_value("X-Forwarded-For"));
            const QString last = all.section(QLatin1Char(','), -1).trimmed();
            if (!last.isEmpty())
                return last;
        }
        return QString::fromStdString(req.remote_addr);
    }
    bool secure(const httplib::Request &req) const
    {
        if (config.tls())
            return true;
        // Decides the cookie's Secure flag and whether Basic passwords are accepted off loopback.
        return fromProxy(req) && req.get_header_value("X-Forwarded-Proto") == "https";
    }

    QString sessionUser(const httplib::Request &req)
    {
        const QByteArray token = cookieValue(req, CookieName);
        if (!token.isEmpty()) {
            const QString u =
                tokens.check(token, nowSecs(), [&](const QString &name) { return users.hashOf(name); });
            if (!u.isEmpty())
                return u;
        }
        // Basic is taken only over TLS, the proxy's https or loopback, so passwords do not arrive
        // in clear from the network.
        if (req.has_header("Authorization") && (secure(req) || isLoopbackAddress(client(req))))
            return basicUser(req);
        return {};
    }

    // HTTP Basic: the slow hash once, then a minute of remembering the digest of what was right.
    QString basicUser(const httplib::Request &req)
    {
        const std::string h = req.get_header_value("Authorization");
        // The scheme is matched case-sensitively, with its one trailing space.
        if (h.compare(0, 6, "Basic ") != 0)
            return {};
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(h.substr(6)).trimmed(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        const QByteArray pair = decoded.decoded;
        const int colon = pair.indexOf(':');
        // colon <= 0 refuses both a missing ':' and an empty user name.
        if (colon <= 0)
            return {};
        const QString user = QString::fromUtf8(pair.left(colon));
        const QByteArray password = pair.mid(colon + 1);
        // The digest covers user:password and the current stored hash, so after a password change
        // or a removed user the remembered entry no longer matches and the slow check runs again.
        const QByteArray digest =
            QCryptographicHash::hash(pair + '\n' + users.hashOf(user), QCryptographicHash::Sha256);
        {
            std::lock_guard lock(basicMutex);
            auto it = basicVerified.find(digest);
            if (it != basicVerified.end() && it->second > nowSecs())
                return user;
        }
        const QString c = client(req);
        // Only a remembered pair skips the throttle; a throttled Basic client gets no 429, just an
        // empty user and so a 401.
        if (throttle.wait(c, user) > 0)
            return {};
        if (!users.verify(user, password)) {
            throttle.failed(c, user);
            return {};
        }
        std::lock_guard lock(basicMutex);
        if (basicVerified.size() > 10000)
            basicVerified.clear();
        // Remembered for 60 seconds from this check.
        basicVerified[digest] = nowSecs() + 60;
        return user;
    }

    // A state-changing request must come from our own page (or a script, which sends no Origin).
    bool sameOrigin(const httplib::Request &req) const
    {
        // Browsers send Sec-Fetch-Site themselves; "cross-site" is refused even when Origin is
        // absent.
        if (req.get_header_value("Sec-Fetch-Site") == "cross-site")
            return false;
        if (!req.has_header("Origin"))
            return true;
        const QString origin = QString::fromStdString(req.get_header_value("Origin"));
        const QString host = QString::fromStdString(req.get_header_value("Host"));
        return origin == QStringLiteral("http://") + host || origin == QStringLiteral("https://") + host;
    }

    void setupRoutes();
    void login(const httplib::Request &req, httplib::Response &res);
    void logout(const httplib::Request &req, httplib::Response &res);
    void list(const httplib::Request &req, httplib::Response &res);
    void search(const httplib::Request &req, httplib::Response &res);
    void report(const httplib::Request &req, httplib::Response &res);
    void page(const httplib::Request &req, httplib::Response &res);
    void text(const httplib::Request &req, httplib::Response &res);
    void find(const httplib::Request &req, httplib::Response &res);
    void exportFile(const httplib::Request &req, httplib::Response &res);
    void status(const httplib::Request &req, httplib::Response &res);

    // The report file a request names, with its identity; false (404 sent) otherwise.
    bool reportFile(const httplib::Request &req, httplib::Response &res, ArchiveRoots::Resolved *file,
                    FileStamp *stamp)
    {
        const QByteArray rel = param(req, "path");
        // A failed resolve, a negative root, a name isReportName refuses and a file that is not
        // regular all get the same 404.
        if (!roots.resolve(rel, file) || file->root < 0 || !ArchiveIndexer::isReportName(file->real) ||
            !statRegularFile(file->real, stamp)) {
            notFound(res);
            return false;
        }
        return true;
    }
    QByteArray identity(const ArchiveRoots::Resolved &f, const FileStamp &s) const
    {
        // The real path, size, mtime in ns, inode and DrawingVersion, one per line; any change to
        // the file gives new cache keys and ETags.
        return f.real + '\n' + QByteArray::number(s.size) + '\n' + QByteArray::number(s.mtimeNs) + '\n' +
               QByteArray::number(s.inode) + '\n' + DrawingVersion;
    }

    // Runs heavy work under the server's queue of drawings and the client's share of it.
    template <typename Work> void heavy(const httplib::Request &req, httplib::Response &res, Work work)
    {
        // Callers find out about a refusal by res.status being 429 or 503 afterwards, so they must
        // not set either status before calling this.
        const QString c = client(req);
        const ClientLoad::Result entered = load.enter(c, std::chrono::seconds(30));
        if (entered != ClientLoad::Entered) {
            res.set_header("Retry-After", "2");
            sendError(res, entered == ClientLoad::Refused ? 429 : 503,
                      QStringLiteral("too many requests at once"));
            return;
        }
        WorkQueue::Result r;
        try {
            // Waits up to 30 s for the render queue; any result but Done becomes a 503.
            r = renders.run(work, std::chrono::seconds(30));
        } catch (...) {
            // The client's slot is given back before the exception goes on to the server's
            // exception handler, which answers 500.
            load.leave(c);
            throw;
        }
        load.leave(c);
        if (r != WorkQueue::Done) {
            res.set_header("Retry-After", "5");
            sendError(res, 503, QStringLiteral("busy"));
        }
    }

    void startIndexing()
    {
        if (!config.indexOnStart)
            return;
        // Set before the thread starts, so status and search see it at once; cleared at the
        // thread's end, also after an IndexError.
        indexingRunning = true;
        indexing = std::thread([this] {
            ArchiveIndexer indexer;
            indexer.jobs = std::max(1, config.renderJobs);
            // stop sets this flag so the update can end early.
            indexer.cancel = &cancelIndexing;
            indexer.onError = [](const QString &m) { logLine(QStringLiteral("index: ") + m); };
            QList<QByteArray> inputs;
            for (const ArchiveRoots::Root &r : roots.roots())
                inputs << r.path;
            try {
                const std::unique_ptr<IndexStore> store = IndexStore::open(config.database, false);
                indexer.update(*store, inputs);
                const ArchiveIndexer::Progress &p = indexer.progress();
                logLine(QStringLiteral("index: %1 files read, %2 unchanged, %3 removed, %4 failed")
                            .arg(p.filesRead)
                            .arg(p.filesUnchanged)
                            .arg(p.filesRemoved)
                            .arg(p.failed));
            } catch (const IndexError &e) {
                logLine(QStringLiteral("index: ") + e.message());
            }
            indexingRunning = false;
        });
    }
};

WebServer::WebServer(const ServerConfig &config) : d(std::make_unique<Impl>(config))
{
    // Registers the web resources that kStatic serves.
    Q_INIT_RESOURCE(web);
}

WebServer::~WebServer()
{
    // stop before join: cancelling makes the indexing thread end sooner.
    stop();
    if (d->indexing.joinable())
        d->indexing.join();
}

int WebServer::port() const
{
    return d->boundPort;
}

void WebServer::stop()
{
    d->cancelIndexing = true;
    if (d->http)
        d->http->stop();
}

bool WebServer::start(QString *error)
{
    // Order matters: the user file and the session key are read before any route can need them,
    // and routes are set before binding.
    if (!d->config.check(error))
        return false;
    QByteArray bad;
    if (!d->roots.set(d->config.roots, &bad)) {
        *error = QStringLiteral("%1 is not a folder").arg(shown(bad));
        return false;
    }
    if (!d->users.load(error))
        return false;
    if (!d->tokens.loadOrCreateKey(d->config.keyFile(), error))
        return false;
    if (d->config.database.isEmpty())
        d->config.database = IndexStore::defaultLocation();
    if (d->config.tls()) {
        auto ssl = std::make_unique<httplib::SSLServer>(QFile::encodeName(d->config.tlsCert).constData(),
                                                        QFile::encodeName(d->config.tlsKey).constData());
        if (!ssl->is_valid()) {
            *error = QStringLiteral("cannot use the TLS certificate %1 and key %2")
                         .arg(d->config.tlsCert, d->config.tlsKey);
            return false;
        }
        d->http = std::move(ssl);
    } else {
        d->http = std::make_unique<httplib::Server>();
    }
    const int threads = d->config.threads;
    // httplib calls this to make its worker pool, with the configured number of threads.
    d->http->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    // Request bodies over 64 KiB are refused; only login has one.
    d->http->set_payload_max_length(64 * 1024);
    d->http->set_read_timeout(10, 0);
    d->http->set_write_timeout(30, 0);
    d->http->set_keep_alive_max_count(200);
    d->http->set_keep_alive_timeout(10);
    d->setupRoutes();
    const std::string host = d->config.host.toStdString();
    if (d->config.port == 0) {
        // Port 0 lets the system choose; boundPort reports which.
        d->boundPort = d->http->bind_to_any_port(host);
        if (d->boundPort < 0) {
            *error = QStringLiteral("cannot listen on %1").arg(d->config.host);
            return false;
        }
    } else {
        if (!d->http->bind_to_port(host, d->config.port)) {
            *error = QStringLiteral("cannot listen on %1:%2").arg(d->config.host).arg(d->config.port);
            return false;
        }
        d->boundPort = d->config.port;
    }
    return true;
}

void WebServer::run()
{
    d->startIndexing();
    // Blocks until stop.
    d->http->listen_after_bind();
}

void WebServer::Impl::setupRoutes()
{
    httplib::Server &s = *http;
    // Runs before every route; Handled ends the request with res as set here, Unhandled goes on to
    // the route.
    s.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
                       "frame-ancestors 'none'; form-action 'self'");
        if (config.tls())
            res.set_header("Strict-Transport-Security", "max-age=31536000");
        // Plain HTTP beyond loopback is for the proxy alone.
        if (!config.tls() && !config.behindProxy.isEmpty() && !fromProxy(req) &&
            !isLoopbackAddress(QString::fromStdString(req.remote_addr))) {
            sendError(res, 403, QStringLiteral("only through the proxy"));
            return httplib::Server::HandlerResponse::Handled;
        }
        // All API routes but login and logout need a user; the user found here is not passed on,
        // so handlers that need it ask sessionUser again.
        if (req.path.rfind("/api/", 0) == 0 && req.path != "/api/login" && req.path != "/api/logout") {
            const QString user = sessionUser(req);
            if (user.isEmpty()) {
                // A Basic challenge would make the browser ask on its own over our page's login:
                // it goes to clients that use Basic.
                res.set_header("WWW-Authenticate", req.has_header("Authorization")
                                                       ? "Basic realm=\"qrpview\", charset=\"UTF-8\""
                                                       : "Session realm=\"qrpview\"");
                sendError(res, 401, QStringLiteral("login required"));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        // The reason goes to the log only; the client sees "internal error".
        QString what = QStringLiteral("unknown error");
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        logLine(what);
        sendError(res, 500, QStringLiteral("internal error"));
    });
    for (const StaticFile &f : kStatic) {
        s.Get(f.url, [f](const httplib::Request &req, httplib::Response &res) {
            QFile file(QString::fromLatin1(f.resource));
            if (!file.open(QIODevice::ReadOnly)) {
                notFound(res);
                return;
            }
            const QByteArray bytes = file.readAll();
            // The ETag is made from the bytes on each request; no-cache makes browsers ask every
            // time, and a match is answered with 304 and no body.
            const QString etag = etagOf(bytes);
            res.set_header("ETag", etag.toStdString());
            res.set_header("Cache-Control", "no-cache");
            if (etagMatches(req, etag)) {
                res.status = 304;
                return;
            }
            res.set_content(toStd(bytes), f.type);
        });
    }
    s.Post("/api/login", [this](const httplib::Request &req, httplib::Response &res) { login(req, res); });
    s.Post("/api/logout", [this](const httplib::Request &req, httplib::Response &res) { logout(req, res); });
    s.Get("/api/list", [this](const httplib::Request &req, httplib::Response &res) { list(req, res); });
    s.Get("/api/search", [this](const httplib::Request &req, httplib::Response &res) { search(req, res); });
    s.Get("/api/report", [this](const httplib::Request &req, httplib::Response &res) { report(req, res); });
    s.Get("/api/page", [this](const httplib::Request &req, httplib::Response &res) { page(req, res); });
    s.Get("/api/text", [this](const httplib::Request &req, httplib::Response &res) { text(req, res); });
    s.Get("/api/find", [this](const httplib::Request &req, httplib::Response &res) { find(req, res); });
    s.Get("/api/export",
          [this](const httplib::Request &req, httplib::Response &res) { exportFile(req, res); });
    s.Get("/api/status", [this](const httplib::Request &req, httplib::Response &res) { status(req, res); });
    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Fills a JSON body only for a bodyless 404 such as an unknown route, leaving other errors
        // as their handlers made them.
        if (res.status == 404 && res.body.empty())
            notFound(res);
    });
}

void WebServer::Impl::login(const httplib::Request &req, httplib::Response &res)
{
    // Checked before any credential is read.
    if (!sameOrigin(req)) {
        sendError(res, 403, QStringLiteral("cross-site request refused"));
        return;
    }
    QString user;
    QByteArray password;
    const std::string type = req.get_header_value("Content-Type");
    // JSON when Content-Type says so, else form or query parameters.
    if (type.rfind("application/json", 0) == 0) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        user = o.value(QStringLiteral("user")).toString();
        password = o.value(QStringLiteral("password")).toString().toUtf8();
    } else {
        user = QString::fromUtf8(param(req, "user"));
        password = param(req, "password");
    }
    const QString c = client(req);
    // Checked before verify, so a blocked client costs no slow hash.
    if (const int wait = throttle.wait(c, user)) {
        res.set_header("Retry-After", std::to_string(wait));
        sendError(res, 429, QStringLiteral("too many failed logins: wait %1 s").arg(wait));
        return;
    }
    // Empty or invalid names count as failures too, and unknown users and wrong passwords get one
    // message.
    if (user.isEmpty() || password.isEmpty() || !UserFile::validName(user) || !users.verify(user, password)) {
        throttle.failed(c, user);
        sendError(res, 401, QStringLiteral("wrong user name or password"));
        return;
    }
    throttle.succeeded(c, user);
    const qint64 maxAge = qint64(config.sessionHours) * 3600;
    // The token is tied to the current hash; with sessionHours 12 it lasts 43200 s, the same as
    // the cookie's Max-Age.
    const QByteArray token = tokens.issue(user, users.hashOf(user), nowSecs() + maxAge);
    std::string cookie = std::string(CookieName) + "=" + toStd(token) +
                         "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge);
    if (secure(req))
        cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
    sendJson(res, 200, QJsonObject{{QStringLiteral("user"), user}});
}

void WebServer::Impl::logout(const httplib::Request &req, httplib::Response &res)
{
    if (!sameOrigin(req)) {
        sendError(res, 403, QStringLiteral("cross-site request refused"));
        return;
    }
    // Only the browser's cookie is removed; the server keeps no sessions to end.
    std::string cookie = std::string(CookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
    if (secure(req))
        cookie += "; Secure";
    res.set_header("Set-Cookie", cookie);
    sendJson(res, 200, QJsonObject{});
}

void WebServer::Impl::status(const httplib::Request &req, httplib::Response &res)
{
    // indexingRunning is what startIndexing's thread sets and clears.
    sendJson(res, 200,
             QJsonObject{{QStringLiteral("user"), sessionUser(req)},
                         {QStringLiteral("indexing"), bool(indexingRunning)},
                         {QStringLiteral("roots"), int(roots.roots().size())}});
}

void WebServer::Impl::list(const httplib::Request &req, httplib::Response &res)
{
    QByteArray rel = param(req, "path");
    // "a/b//" becomes "a/b".
    while (rel.endsWith('/'))
        rel.chop(1);
    QList<ArchiveRoots::Entry> entries;
    if (!roots.list(rel, &entries)) {
        notFound(res);
        return;
    }
    QJsonArray items;
    for (const ArchiveRoots::Entry &e : entries)
        items.append(QJsonObject{{QStringLiteral("name"), shown(e.name)},
                                 {QStringLiteral("path"), shown(e.relative)},
                                 {QStringLiteral("ref"), ref(e.relative)},
                                 {QStringLiteral("folder"), e.folder},
                                 {QStringLiteral("size"), e.size},
                                 {QStringLiteral("modified"), e.mtimeSecs}});
    sendJson(res, 200,
             QJsonObject{{QStringLiteral("path"), shown(rel)},
                         {QStringLiteral("ref"), ref(rel)},
                         {QStringLiteral("entries"), items}});
}

void WebServer::Impl::search(const httplib::Request &req, httplib::Response &res)
{
    const QString query = QString::fromUtf8(param(req, "q"));
    // A query of blanks only is refused as empty.
    if (query.trimmed().isEmpty() || query.size() > MaxQuery) {
        sendError(res, 400, QStringLiteral("a query of 1 to %1 characters").arg(MaxQuery));
        return;
    }
    int limit = 100;
    if (req.has_param("limit")) {
        bool ok = false;
        limit = QString::fromUtf8(param(req, "limit")).toInt(&ok);
        if (!ok || limit < 1 || limit > 1000) {
            sendError(res, 400, QStringLiteral("limit takes 1 to 1000"));
            return;
        }
    }
    QVector<IndexHit> hits;
    std::unique_ptr<IndexStore> store;
    try {
        store = takeStore();
        // Each root is asked for up to limit hits under its own path, so up to roots × limit are
        // gathered and cut to limit below, in root order.
        for (const ArchiveRoots::Root &r : roots.roots()) {
            const QVector<IndexHit> some = store->search(query, limit, r.path + '/');
            hits += some;
        }
    } catch (const QueryError &e) {
        // The page shows the reason in its own language, as the window does.
        sendJson(res, 400,
                 QJsonObject{{QStringLiteral("error"),
                              QStringLiteral("cannot read the query: %1").arg(e.message().simplified())},
                             {QStringLiteral("error_ru"), e.russian().simplified()}});
        return;
    } catch (const IndexError &e) {
        // Also reached when takeStore itself cannot connect.
        store.reset(); // a connection that failed is not kept
        logLine(QStringLiteral("search: ") + e.message());
        sendError(res, 503,
                  indexingRunning ? QStringLiteral("the index is being built")
                                  : QStringLiteral("the index cannot be read"));
        return;
    }
    giveBackStore(std::move(store));
    QJsonArray results;
    for (const IndexHit &h : hits) {
        if (results.size() >= limit)
            break;
        // Hits outside every root are skipped.
        const QByteArray rel = roots.relativeOf(h.path);
        if (rel.isEmpty())
            continue;
        QString snippet = h.snippet;
        QJsonArray parts; // the snippet cut at its hits: [text, hit?]...
        QString plain;
        bool inHit = false;
        QString piece;
        // 0x02 opens a hit and 0x03 closes it: "ab\x02cd\x03e" gives parts ["ab",false],
        // ["cd",true], ["e",false] and plain "ab[cd]e".
        for (QChar ch : h.snippet) {
            if (ch == QChar(0x02) || ch == QChar(0x03)) {
                if (!piece.isEmpty())
                    parts.append(QJsonArray{piece, inHit});
                piece.clear();
                inHit = ch == QChar(0x02);
                plain += inHit ? QLatin1Char('[') : QLatin1Char(']');
            } else {
                piece += ch;
                plain += ch;
            }
        }
        if (!piece.isEmpty())
            parts.append(QJsonArray{piece, inHit});
        results.append(QJsonObject{{QStringLiteral("path"), shown(rel)},
                                   {QStringLiteral("ref"), ref(rel)},
                                   {QStringLiteral("page"), h.page},
                                   {QStringLiteral("snippet"), plain},
                                   {QStringLiteral("parts"), parts},
                                   {QStringLiteral("hit"), h.hitText}});
    }
    sendJson(res, 200, QJsonObject{{QStringLiteral("results"), results}});
}

void WebServer::Impl::report(const httplib::Request &req, httplib::Response &res)
{
    ArchiveRoots::Resolved f;
    FileStamp stamp;
    if (!reportFile(req, res, &f, &stamp))
        return;
    QJsonObject o;
    QString error;
    if (!reportservice::info(f.real, &o, &error)) {
        sendError(res, 422, error);
        return;
    }
    // The root-relative path when there is one, else the path as requested.
    const QByteArray rel = roots.relativeOf(f.path).isEmpty() ? param(req, "path") : roots.relativeOf(f.path);
    o.insert(QStringLiteral("path"), shown(rel));
    o.insert(QStringLiteral("ref"), ref(rel));
    o.insert(QStringLiteral("name"), shown(f.path.mid(f.path.lastIndexOf('/') + 1)));
    o.insert(QStringLiteral("size"), stamp.size);
    // Seconds from nanoseconds.
    o.insert(QStringLiteral("modified"), stamp.mtimeNs / 1000000000);
    sendJson(res, 200, o);
}

void WebServer::Impl::page(const httplib::Request &req, httplib::Response &res)
{
    ArchiveRoots::Resolved f;
    FileStamp stamp;
    if (!reportFile(req, res, &f, &stamp))
        return;
    // ok2 starts true so a missing width passes and takes 800.
    bool ok1 = false, ok2 = true;
    const int n = QString::fromUtf8(param(req, "page")).toInt(&ok1);
    const int width = req.has_param("width") ? QString::fromUtf8(param(req, "width")).toInt(&ok2) : 800;
    // tile=X,Y,W,H: a part of the page image of that width (high zoom).
    QRect tile;
    if (req.has_param("tile")) {
        const QList<QByteArray> t = param(req, "tile").split(',');
        int v[4] = {0, 0, 0, 0};
        bool good = t.size() == 4;
        for (int i = 0; good && i < 4; ++i)
            v[i] = t[i].toInt(&good);
        // Four integers, x and y from 0, width and height from 1; anything else is a 400.
        if (!good || v[0] < 0 || v[1] < 0 || v[2] < 1 || v[3] < 1)
            ok2 = false;
        else
            tile = QRect(v[0], v[1], v[2], v[3]);
    }
    const int maxWidth = tile.isNull() ? reportservice::MaxWidth : reportservice::MaxTiledWidth;
    if (!ok1 || !ok2 || n < 1 || width < reportservice::MinWidth || width > maxWidth) {
        sendError(res, 400,
                  QStringLiteral("page from 1, width %1 to %2 (to %3 in tiles)")
                      .arg(reportservice::MinWidth)
                      .arg(reportservice::MaxWidth)
                      .arg(reportservice::MaxTiledWidth));
        return;
    }
    // E.g. identity then "\npage 3 800 tile 0,0,512,512"; the same key names the cached image and
    // makes its ETag.
    QByteArray key = identity(f, stamp) + "\npage " + QByteArray::number(n) + ' ' + QByteArray::number(width);
    if (!tile.isNull())
        key += QStringLiteral(" tile %1,%2,%3,%4")
                   .arg(tile.x())
                   .arg(tile.y())
                   .arg(tile.width())
                   .arg(tile.height())
                   .toLatin1();
    const QString etag = etagOf(key);
    res.set_header("ETag", etag.toStdString());
    res.set_header("Cache-Control", "private, max-age=86400");
    // An unchanged file asked for the same way gets 304 without drawing.
    if (etagMatches(req, etag)) {
        res.status = 304;
        return;
    }
    PageCache::Item item;
    if (!cache.get(key, &item)) {
        reportservice::Fault fault = reportservice::Fault::None;
        QString error;
        bool drawn = false;
        heavy(req, res, [&] {
            // Another request may have drawn it while this one waited.
            if (cache.get(key, &item)) {
                drawn = true;
                return;
            }
            PlayLimits limits;
            // Drawing one page may take 10 s at most.
            limits.deadline = QDeadlineTimer(10000);
            reportservice::Png png;
            if (reportservice::renderPage(f.real, n, width, tile, limits, &png, &error, &fault)) {
                item = PageCache::Item{png.bytes, png.cutNote};
                cache.put(key, item);
                drawn = true;
            }
        });
        if (res.status == 429 || res.status == 503) {
            // The ETag is dropped so this refusal is not stored as the image.
            res.headers.erase("ETag");
            return;
        }
        if (!drawn) {
            // Neither header stays, so a browser does not keep the error for a day; NoPage gives
            // 404, BadSize 400, the rest 422.
            res.headers.erase("ETag");
            res.headers.erase("Cache-Control");
            if (fault == reportservice::Fault::NoPage)
                notFound(res);
            else
                sendError(res, fault == reportservice::Fault::BadSize ? 400 : 422, error);
            return;
        }
    }
    if (!item.cutNote.isEmpty())
        res.set_header("X-Page-Cut", item.cutNote.toUtf8().toPercentEncoding(" ").toStdString());
    res.set_content(toStd(item.png), "image/png");
}

void WebServer::Impl::text(const httplib::Request &req, httplib::Response &res)
{
    ArchiveRoots::Resolved f;
    FileStamp stamp;
    if (!reportFile(req, res, &f, &stamp))
        return;
    bool ok = false;
    const int n = QString::fromUtf8(param(req, "page")).toInt(&ok);
    if (!ok || n < 1) {
        sendError(res, 400, QStringLiteral("page from 1"));
        return;
    }
    // Made from the file's identity and the page, so an unchanged file gets 304 without reading
    // it.
    const QString etag = etagOf(identity(f, stamp) + "\ntext " + QByteArray::number(n));
    if (etagMatches(req, etag)) {
        res.set_header("ETag", etag.toStdString());
        res.status = 304;
        return;
    }
    QJsonObject o;
    QString error;
    bool missing = false;
    if (!reportservice::pageText(f.real, n, &o, &error, &missing)) {
        // missing marks a page the report does not have.
        if (missing)
            notFound(res);
        else
            sendError(res, 422, error);
        return;
    }
    sendJson(res, 200, o);
    // Set after sendJson, only on success.
    res.set_header("ETag", etag.toStdString());
    res.set_header("Cache-Control", "private, max-age=86400");
}

void WebServer::Impl::find(const httplib::Request &req, httplib::Response &res)
{
    ArchiveRoots::Resolved f;
    FileStamp stamp;
    if (!reportFile(req, res, &f, &stamp))
        return;
    const QString q = QString::fromUtf8(param(req, "q"));
    // Unlike search, blanks count as text here.
    if (q.isEmpty() || q.size() > MaxQuery) {
        sendError(res, 400, QStringLiteral("a text of 1 to %1 characters").arg(MaxQuery));
        return;
    }
    QJsonObject o;
    QString error;
    bool ok = false;
    // Runs under heavy, since reading through a report costs as much as drawing.
    heavy(req, res, [&] { ok = reportservice::find(f.real, q, MaxFind, &o, &error); });
    if (res.status == 429 || res.status == 503)
        return;
    if (!ok)
        sendError(res, 422, error);
    else
        sendJson(res, 200, o);
}

void WebServer::Impl::exportFile(const httplib::Request &req, httplib::Response &res)
{
    ArchiveRoots::Resolved f;
    FileStamp stamp;
    if (!reportFile(req, res, &f, &stamp))
        return;
    // Lowercased, so "PDF" works too.
    const QString format = QString::fromUtf8(param(req, "format")).toLower();
    const QByteArray base = f.real.mid(f.real.lastIndexOf('/') + 1);
    // Only the last extension goes: "a.b.qrp" gives "a.b".
    const QByteArray stem = base.contains('.') ? base.left(base.lastIndexOf('.')) : base;
    QByteArray fileName;
    QString file; // what is sent
    std::shared_ptr<QTemporaryDir> tmp;
    const char *type = "application/octet-stream";
    if (format == QLatin1String("qrp")) {
        // The report itself is sent with no conversion and no heavy.
        file = pathFromNative(f.real);
        fileName = base;
    } else if (format == QLatin1String("pdf") || format == QLatin1String("xlsx")) {
        // Shared with the content provider's lambdas, so the directory and its export live until
        // sending ends and go away with the last copy.
        tmp = std::make_shared<QTemporaryDir>();
        if (!tmp->isValid()) {
            sendError(res, 500, QStringLiteral("no room for the export"));
            return;
        }
        file = tmp->filePath(QStringLiteral("export.") + format);
        fileName = stem + '.' + format.toLatin1();
        type = format == QLatin1String("pdf")
                   ? "application/pdf"
                   : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        QString error;
        bool ok = false;
        heavy(req, res, [&] { ok = reportservice::exportReport(f.real, format, file, &error); });
        if (res.status == 429 || res.status == 503)
            return;
        if (!ok) {
            sendError(res, 422, error);
            return;
        }
    } else {
        sendError(res, 400, QStringLiteral("format is pdf, xlsx or qrp"));
        return;
    }
    auto in = std::make_shared<QFile>();
    if (!openNativeFile(*in, file, QIODevice::ReadOnly)) {
        notFound(res);
        return;
    }
    // Names from Windows archives are not UTF-8: the download gets the name as shown.
    const QString shownName = shown(fileName);
    QByteArray ascii;
    // An ASCII fallback name: each character outside 0x20–0x7E, and '"' and '\\', becomes '_', so
    // "отчёт.pdf" gives "_____.pdf"; filename* carries the full name as percent-encoded UTF-8.
    for (QChar ch : shownName)
        ascii +=
            (ch.unicode() >= 0x20 && ch.unicode() < 0x7F && ch != QLatin1Char('"') && ch != QLatin1Char('\\'))
                ? char(ch.unicode())
                : '_';
    res.set_header("Content-Disposition", "attachment; filename=\"" + toStd(ascii) + "\"; filename*=UTF-8''" +
                                              toStd(shownName.toUtf8().toPercentEncoding()));
    res.set_header("Cache-Control", "private, no-cache");
    const size_t size = size_t(in->size());
    res.set_content_provider(
        size, type,
        [in, tmp](size_t offset, size_t length, httplib::DataSink &sink) {
            // httplib asks for each range by offset; the file is sought there and read at most 256
            // KiB at a time, and returning false ends the answer.
            if (!in->seek(qint64(offset)))
                return false;
            const QByteArray chunk = in->read(qint64(std::min<size_t>(length, 256 * 1024)));
            if (chunk.isEmpty())
                return false;
            sink.write(chunk.constData(), size_t(chunk.size()));
            return true;
        },
        [in, tmp](bool) { in->close(); });
}
