// The web face's JSON API over real HTTP on loopback: login and sessions, the 401s, a table
// of hostile paths and logins, search, pages with their ETags, exports, and a session
// carried from one server to another that shares the users, the key and the index.
#include "TestUtil.h"
#include "TextReport.h"

#include "server/ArchiveRoots.h"
#include "server/SessionTokens.h"
#include "server/UserFile.h"
#include "server/WebServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
using testutil::PlacedText;

const QByteArray Cp1251Name = "\xd1\xf7\xe5\xf2.qrp"; // "Счет.qrp" in code page 1251

// Builds the shared test tree: a root with a three-page report, a subfolder report, and a report
// whose name is raw bytes. It also makes a sibling folder outside the root holding one report.
// Links out of the root reach that outside folder both as a file and as a folder, so the refusal
// tests have something real to reach for. The byte name is set with ::rename on encoded bytes, so
// it reaches the file system exactly as Cp1251Name holds it rather than through a QString.
void writeArchive(const QString &root, const QString &outside)
{
    QDir().mkpath(root + "/letters");
    QDir().mkpath(outside);
    // Only page 2 carries the two lines that the search, text and find tests look for; every other
    // page gets one numbered line at (40, 40).
    testutil::writeTextReport(root + "/invoices.qrp", 3, [](int page) -> std::vector<PlacedText> {
        if (page == 2)
            return {{40, 40, QStringLiteral("Счет на оплату № 77")},
                    {40, 80, QStringLiteral("Покупатель: ООО Ромашка")}};
        return {{40, 40, QStringLiteral("Ведомость страница %1").arg(page)}};
    });
    testutil::writeTextReport(root + "/letters/note.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, QStringLiteral("Письмо Петрову")}};
    });
    // This report lies outside the root. link-out.qrp and dir-out point at it, and its text is
    // searched for later to show nothing outside the root is indexed.
    testutil::writeTextReport(outside + "/secret.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, QStringLiteral("Зарплата директора")}};
    });
    // A name in code page 1251, as Windows archives have them.
    testutil::writeTextReport(root + "/tmp-cp1251.qrp", 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, QStringLiteral("Кириллица в имени")}};
    });
    ::rename(QFile::encodeName(root + "/tmp-cp1251.qrp").constData(),
             (QFile::encodeName(root) + "/" + Cp1251Name).constData());
    // Links that lead out of the root, to a file and to a folder.
    ::symlink(QFile::encodeName(outside + "/secret.qrp").constData(),
              QFile::encodeName(root + "/link-out.qrp").constData());
    ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root + "/dir-out").constData());
    // A link that stays inside is fine.
    ::symlink("invoices.qrp", QFile::encodeName(root + "/link-in.qrp").constData());
}

// A failed request (a null Result) and a body that is not a JSON object both give an empty object,
// so chained lookups such as ["results"].toArray() yield an empty array instead of failing.
QJsonObject json(const httplib::Result &r)
{
    return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object() : QJsonObject();
}

// Percent-encodes raw bytes but keeps '/' literal, so relative paths still read as paths. It pairs
// with set_url_encode(false) in client(), which sends the target as written, so the bytes arrive
// unchanged.
std::string enc(const QByteArray &b)
{
    return b.toPercentEncoding("/").toStdString();
}

// One server, user file and archive serve every TEST_F in the suite. Files and users a test adds
// (a report under letters, a third user) stay for the tests that run after it.
class WebApi : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The directory is on the heap and held in a static so it lives until TearDownTestSuite
        // deletes it, after the server that reads from it has stopped.
        tmp = new QTemporaryDir;
        root = tmp->filePath("archive");
        writeArchive(root, tmp->filePath("outside"));
        usersFile = tmp->filePath("users");
        QString error;
        // In a static set-up, a failed ASSERT only returns from this function, so the rest of the
        // set-up, including starting the server, is skipped.
        ASSERT_TRUE(UserFile::setPassword(usersFile, "alice", "correct horse", &error))
            << error.toStdString();
        ASSERT_TRUE(UserFile::setPassword(usersFile, "bob", "battery staple", &error)) << error.toStdString();
        // Roots are byte paths; encodeName turns the temporary folder's name into the bytes the
        // server resolves against.
        config.roots = {QFile::encodeName(root)};
        config.database = tmp->filePath("index.sqlite");
        config.usersFile = usersFile;
        // Port 0 lets the system choose a free port; tests read the real one back through
        // server->port().
        config.port = 0;
        config.threads = 8;
        server = startServer(config, &thread);
        ASSERT_TRUE(server);
        // The index is built in the background on start.
        httplib::Client c = client();
        const std::string auth = basic("alice", "correct horse");
        // Polls up to 300 times, 50 ms apart, about 15 s in all, until a fixed search returns at
        // least one result; that shows the background index is ready. If it never does, the loop
        // just ends and the search tests fail on their own.
        for (int i = 0; i < 300; ++i) {
            auto r =
                c.Get("/api/search?q=%D0%BF%D0%B5%D1%82%D1%80%D0%BE%D0%B2%D1%83", {{"Authorization", auth}});
            // A 200 with an empty results array means the index is not built yet, so both the
            // status and a non-empty array are required.
            if (r && r->status == 200 && json(r)["results"].toArray().size() > 0)
                break;
            QThread::msleep(50);
        }
    }
    static void TearDownTestSuite()
    {
        // stop() lets run() return on its thread, and the join comes before the delete so that
        // thread never touches a freed server. The temporary folder goes last because the database
        // and users file live in it.
        server->stop();
        thread.join();
        delete server;
        delete tmp;
    }
    // start() runs on the caller's thread, so a refused configuration fails at once with its error
    // text; only the serving loop moves to a new thread stored in *t. On failure it returns null
    // and leaves *t unstarted, so callers check the pointer before joining. The caller owns the
    // server and must stop, join and delete it in that order.
    static WebServer *startServer(const ServerConfig &cfg, std::thread *t)
    {
        auto *s = new WebServer(cfg);
        QString error;
        if (!s->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            delete s;
            return nullptr;
        }
        *t = std::thread([s] { s->run(); });
        return s;
    }
    static httplib::Client client(int port = 0)
    {
        // Port 0 means the suite's server; the second-server test passes the other server's port
        // instead.
        httplib::Client c("127.0.0.1", port ? port : server->port());
        // With encoding off, the hostile-path table reaches the server exactly as written,
        // including %2E, %00 and the double-encoded %252E.
        c.set_url_encode(false);
        // Sixty seconds leaves room for slow renders and exports before a read is given up.
        c.set_read_timeout(60, 0);
        return c;
    }
    static std::string basic(const std::string &user, const std::string &password)
    {
        // The value is "Basic " plus the base64 of "user:password"; for example "a:b" gives "Basic
        // YTpi".
        return "Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString();
    }
    // Logs in; the session cookie ("qrpsession=...").
    static std::string login(httplib::Client &c, const std::string &user, const std::string &password)
    {
        // Sends form fields, while the cookie test sends JSON, so between them both login
        // encodings are covered.
        auto r = c.Post("/api/login", httplib::Params{{"user", user}, {"password", password}});
        // Any failure yields an empty string, which callers test with empty().
        if (!r || r->status != 200)
            return {};
        const std::string set = r->get_header_value("Set-Cookie");
        // Keeps only name=value before the first ';' and drops attributes such as HttpOnly. If
        // there is no ';', find gives npos and the whole header is kept.
        return set.substr(0, set.find(';'));
    }

    static QTemporaryDir *tmp;
    static QString root, usersFile;
    static ServerConfig config;
    static WebServer *server;
    static std::thread thread;
};
// Out-of-class definitions of the fixture's statics; the pointers start null until SetUpTestSuite
// fills them.
QTemporaryDir *WebApi::tmp = nullptr;
QString WebApi::root, WebApi::usersFile;
ServerConfig WebApi::config;
WebServer *WebApi::server = nullptr;
std::thread WebApi::thread;

// Every API route, an unknown one, and a path outside the root all get 401 without a login. A
// caller without a login therefore cannot tell an existing report from a missing one.
TEST_F(WebApi, EveryApiRequestWithoutALoginIs401)
{
    httplib::Client c = client();
    for (const char *target :
         {"/api/search?q=x", "/api/report?path=invoices.qrp", "/api/page?path=invoices.qrp&page=1&width=100",
          "/api/export?path=invoices.qrp&format=qrp", "/api/list", "/api/text?path=invoices.qrp&page=1",
          "/api/find?path=invoices.qrp&q=x", "/api/nothing-here", "/api/report?path=../outside/secret.qrp"}) {
        auto r = c.Get(target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 401) << target;
        // The body must hold no text from invoices.qrp, so a refused request shows no report
        // content.
        EXPECT_EQ(r->body.find("Ведомость"), std::string::npos);
        // A cookie that is not ours is no login either.
        r = c.Get(target, {{"Cookie", "qrpsession=YWxpY2U.9999999999.AAAA"}});
        EXPECT_EQ(r->status, 401) << target;
    }
    // The page itself (to log in) is served.
    auto r = c.Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The page must be HTML, checked by an "<html" tag in its body.
    EXPECT_NE(r->body.find("<html"), std::string::npos);
}

TEST_F(WebApi, LoginGivesAnHttpOnlySameSiteCookieThatOpensTheApi)
{
    httplib::Client c = client();
    // A JSON body here; login() sends form fields.
    auto r = c.Post("/api/login", R"({"user": "alice", "password": "correct horse"})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const std::string set = r->get_header_value("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos) << set;
    EXPECT_NE(set.find("SameSite=Strict"), std::string::npos) << set;
    // Only the proxy and TLS tests expect the Secure attribute; on plain HTTP it must be absent.
    EXPECT_EQ(set.find("Secure"), std::string::npos) << "plain HTTP on loopback: " << set;
    const std::string cookie = set.substr(0, set.find(';'));
    r = c.Get("/api/report?path=invoices.qrp", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200);
    const QJsonObject o = json(r);
    EXPECT_EQ(o["pages"].toInt(), 3);
    EXPECT_EQ(o["path"].toString(), QStringLiteral("invoices.qrp"));
    // Report metadata carries the page count, the path relative to the root, and a paper size with
    // a positive width.
    EXPECT_GT(o["paper"].toObject()["width"].toInt(), 0);
    // The form works as well as JSON.
    EXPECT_FALSE(login(c, "bob", "battery staple").empty());
}

// Hostile logins: each refused, and none of them opens the API.
TEST_F(WebApi, HostileLoginsAreRefused)
{
    httplib::Client c = client();
    // what labels failure messages, send makes the request when called, and status is the expected
    // answer.
    struct Case {
        const char *what;
        std::function<httplib::Result()> send;
        int status;
    };
    const std::string alice = login(c, "alice", "correct horse");
    ASSERT_FALSE(alice.empty());
    // The token is everything after "qrpsession=".
    const std::string token = alice.substr(alice.find('=') + 1);
    // The same token with another user name in front.
    const std::string forged = QByteArray("bob")
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                   .toStdString() +
                               token.substr(token.find('.'));
    const std::vector<Case> cases = {
        {"no user",
         [&] {
             return c.Post("/api/login", httplib::Params{{"password", "x"}});
         },
         401},
        {"unknown user",
         [&] {
             return c.Post("/api/login", httplib::Params{{"user", "mallory"}, {"password", "x"}});
         },
         401},
        {"NUL in the password",
         [&] {
             // %00 decodes to a NUL byte in the middle of the password.
             return c.Post("/api/login", std::string("user=carol&password=correct%00horse"),
                           "application/x-www-form-urlencoded");
         },
         401},
        {"login by GET", [&] { return c.Get("/api/login?user=alice&password=correct%20horse"); }, 404},
        {"another site's form",
         [&] {
             // The credentials here are correct, so the 403 can come only from the Origin check,
             // not from a bad password. The next case does the same for Sec-Fetch-Site.
             return c.Post("/api/login", {{"Origin", "https://evil.example"}},
                           "user=alice&password=correct+horse", "application/x-www-form-urlencoded");
         },
         403},
        {"cross-site fetch",
         [&] {
             return c.Post("/api/login", {{"Sec-Fetch-Site", "cross-site"}},
                           "user=alice&password=correct+horse", "application/x-www-form-urlencoded");
         },
         403},
        {"forged token",
         [&] {
             return c.Get("/api/list", {{"Cookie", "qrpsession=" + forged}});
         },
         401},
        {"token cut short",
         [&] {
             // Dropping the last three characters breaks the signature while the token keeps its
             // shape.
             return c.Get("/api/list", {{"Cookie", "qrpsession=" + token.substr(0, token.size() - 3)}});
         },
         401},
        {"wrong Basic password",
         [&] {
             return c.Get("/api/list", {{"Authorization", basic("bob", "wrong")}});
         },
         401},
        {"a body too large",
         [&] {
             // A 200 KiB body must be refused with 413, so login bodies are capped below that
             // size.
             return c.Post("/api/login", std::string(200 * 1024, 'a'), "application/x-www-form-urlencoded");
         },
         413},
    };
    for (const Case &k : cases) {
        auto r = k.send();
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(r->status, k.status) << k.what;
        // A refused request must either set no cookie or clear the session cookie, which shows as
        // an empty value at the start of the header.
        EXPECT_TRUE(r->get_header_value("Set-Cookie").empty() ||
                    r->get_header_value("Set-Cookie").find("qrpsession=;") == 0)
            << k.what;
    }
    // The right session still works; Basic works on loopback.
    EXPECT_EQ(c.Get("/api/list", {{"Cookie", alice}})->status, 200);
    // Basic is accepted here because the client is on loopback; the proxy test shows it refused
    // for a client forwarded from beyond loopback.
    EXPECT_EQ(c.Get("/api/list", {{"Authorization", basic("alice", "correct horse")}})->status, 200);
}

TEST_F(WebApi, FailedLoginsSlowDownTheOneWhoFails)
{
    httplib::Client c = client();
    // No user with this name exists, so the first try is a plain 401.
    auto r = c.Post("/api/login", httplib::Params{{"user", "erin"}, {"password", "guess1"}});
    EXPECT_EQ(r->status, 401);
    // Straight away again: made to wait, even with the right password of another try.
    r = c.Post("/api/login", httplib::Params{{"user", "erin"}, {"password", "guess2"}});
    EXPECT_EQ(r->status, 429);
    // The 429 must tell the client when to retry.
    EXPECT_FALSE(r->get_header_value("Retry-After").empty());
}

// Every path a request names is looked up below the root; everything else is 404, alike.
TEST_F(WebApi, PathsOutsideTheRootOrMissingAre404Alike)
{
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    ASSERT_FALSE(cookie.empty());
    // A real file's absolute path, percent-encoded. It must still be 404, because request paths
    // count only from the root.
    const std::string absolute = enc(QFile::encodeName(root + "/invoices.qrp"));
    // The cases cover plain, encoded and double-encoded traversal, absolute paths, links leading
    // out, NUL cut-offs, a missing file, a folder, an empty path, and dots without slashes. %252E
    // decodes once to %2E, not to a dot.
    const char *paths[] = {
        "../outside/secret.qrp",
        "..%2Foutside%2Fsecret.qrp",
        "%2E%2E/outside/secret.qrp",
        "letters/../../outside/secret.qrp",
        "/etc/passwd",
        "%2Fetc%2Fpasswd",
        "link-out.qrp",
        "dir-out/secret.qrp",
        "invoices.qrp%00.txt",
        "invoices.qrp%00",
        "missing.qrp",
        "letters",
        "",
        "%252E%252E/outside/secret.qrp",
        "invoices.qrp/..",
        "..",
        "....//outside/secret.qrp",
    };
    std::vector<std::string> all(std::begin(paths), std::end(paths));
    all.push_back(absolute);
    std::string body404;
    for (const std::string &p : all) {
        for (const std::string api : {"/api/report?path=", "/api/page?page=1&width=100&path=",
                                      "/api/export?format=qrp&path=", "/api/text?page=1&path="}) {
            auto r = c.Get(api + p, {{"Cookie", cookie}});
            ASSERT_TRUE(r) << api << p;
            EXPECT_EQ(r->status, 404) << api << p;
            // The first 404 body becomes the reference, and every later one must match it byte for
            // byte.
            if (body404.empty())
                body404 = r->body;
            EXPECT_EQ(r->body, body404) << "nothing said about what exists: " << api << p;
        }
    }
    // Listing is held to the same rule: folders outside the root, reached directly or through a
    // link, are 404.
    for (const char *p : {"../outside", "dir-out", "/tmp", "..%2F"})
        EXPECT_EQ(c.Get(std::string("/api/list?path=") + p, {{"Cookie", cookie}})->status, 404) << p;
    // A link that stays inside the root is followed; the folder lists no link leading out.
    EXPECT_EQ(c.Get("/api/report?path=link-in.qrp", {{"Cookie", cookie}})->status, 200);
    auto r = c.Get("/api/list", {{"Cookie", cookie}});
    QStringList names;
    // Names come from each entry's "name" field.
    for (const QJsonValue &e : json(r)["entries"].toArray())
        names << e.toObject()["name"].toString();
    EXPECT_TRUE(names.contains("invoices.qrp"));
    EXPECT_TRUE(names.contains("letters"));
    EXPECT_FALSE(names.contains("link-out.qrp"));
    EXPECT_FALSE(names.contains("dir-out"));
}

TEST_F(WebApi, SearchAnswersWithPathsRelativeToTheRoot)
{
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    // The query is lower case while the report text is capitalised, so a hit shows that matching
    // ignores case.
    auto r = c.Get("/api/search?q=" + enc("ромашка") + "&limit=10", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200) << r->body;
    QJsonArray results = json(r)["results"].toArray();
    // The report once: the link inside the root that names it too is the same file, one entry
    // in the index however it is reached.
    QStringList paths;
    for (const QJsonValue &v : results) {
        paths << v.toObject()["path"].toString();
        EXPECT_EQ(v.toObject()["page"].toInt(), 2);
        // The snippet marks the hit with square brackets around the word as the report writes it.
        EXPECT_TRUE(v.toObject()["snippet"].toString().contains(QStringLiteral("[Ромашка]")));
    }
    paths.sort();
    EXPECT_EQ(paths, QStringList({"invoices.qrp"}));
    // The file outside the root is not searched (it is not indexed by this server).
    r = c.Get("/api/search?q=" + enc("зарплата"), {{"Cookie", cookie}});
    EXPECT_EQ(json(r)["results"].toArray().size(), 0);
    // A name in code page 1251: shown with U+FFFD, named again by its ref.
    r = c.Get("/api/search?q=" + enc("кириллица"), {{"Cookie", cookie}});
    results = json(r)["results"].toArray();
    ASSERT_EQ(results.size(), 1);
    const QString ref = results[0].toObject()["ref"].toString();
    EXPECT_EQ(QByteArray::fromPercentEncoding(ref.toLatin1()), Cp1251Name);
    // The ref goes back unchanged as path=, so it must already be a valid target with no further
    // encoding.
    r = c.Get("/api/report?path=" + ref.toStdString(), {{"Cookie", cookie}});
    EXPECT_EQ(r->status, 200);
    // Bad queries and limits are the caller's error.
    EXPECT_EQ(c.Get("/api/search?q=" + std::string(600, 'a'), {{"Cookie", cookie}})->status, 400);
    EXPECT_EQ(c.Get("/api/search?q=%22open", {{"Cookie", cookie}})->status, 400);
    EXPECT_EQ(c.Get("/api/search?q=x&limit=0", {{"Cookie", cookie}})->status, 400);
    EXPECT_EQ(c.Get("/api/search?q=", {{"Cookie", cookie}})->status, 400);
}

TEST_F(WebApi, APageIsAPngOfTheWidthAskedWithAnETag)
{
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    auto r = c.Get("/api/page?path=invoices.qrp&page=2&width=600", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    const QImage img = QImage::fromData(QByteArray::fromStdString(r->body), "PNG");
    ASSERT_FALSE(img.isNull());
    // The width is exactly the one asked for.
    EXPECT_EQ(img.width(), 600);
    // The height follows the page's shape; for a 210 by 297 page, 600 wide gives 600 × 297 / 210 ≈
    // 849 high.
    EXPECT_NEAR(double(img.height()) / img.width(), 297.0 / 210, 0.01);
    const std::string etag = r->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    // "private" keeps shared caches from storing a logged-in user's page.
    EXPECT_NE(r->get_header_value("Cache-Control").find("private"), std::string::npos);
    // A second visit costs nothing.
    r = c.Get("/api/page?path=invoices.qrp&page=2&width=600", {{"Cookie", cookie}, {"If-None-Match", etag}});
    // The same URL with the tag just received must come back 304 with no body.
    EXPECT_EQ(r->status, 304);
    EXPECT_TRUE(r->body.empty());
    // Another width, another page: another tag.
    r = c.Get("/api/page?path=invoices.qrp&page=2&width=601", {{"Cookie", cookie}, {"If-None-Match", etag}});
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("ETag"), etag);
    // Page and width out of range.
    EXPECT_EQ(c.Get("/api/page?path=invoices.qrp&page=4&width=600", {{"Cookie", cookie}})->status, 404);
    for (const char *bad :
         {"page=0&width=600", "page=1&width=9000", "page=1&width=-5", "page=x&width=600", "page=1&width=1e9"})
        EXPECT_EQ(c.Get(std::string("/api/page?path=invoices.qrp&") + bad, {{"Cookie", cookie}})->status, 400)
            << bad;
}

TEST_F(WebApi, AtHighZoomThePageComesInTilesThatMatchTheWholePage)
{
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    auto whole = c.Get("/api/page?path=invoices.qrp&page=1&width=1000", {{"Cookie", cookie}});
    ASSERT_EQ(whole->status, 200);
    // Both images go to RGB32 so pixel() compares like with like.
    const QImage all =
        QImage::fromData(QByteArray::fromStdString(whole->body), "PNG").convertToFormat(QImage::Format_RGB32);
    // tile=x,y,w,h: a 400×200 window whose top-left corner is at (40, 30) on the 1000-wide page.
    auto r = c.Get("/api/page?path=invoices.qrp&page=1&width=1000&tile=40,30,400,200", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200) << r->body;
    const QImage tile =
        QImage::fromData(QByteArray::fromStdString(r->body), "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(tile.size(), QSize(400, 200));
    // The same pixels as that part of the whole page.
    qint64 diff = 0, ink = 0;
    // Each tile pixel is compared with the same spot on the whole page, shifted by the tile's (40,
    // 30) origin. Gray levels are summed as differences, and dark pixels are counted as ink.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb a = tile.pixel(x, y), b = all.pixel(x + 40, y + 30);
            diff += std::abs(qGray(a) - qGray(b));
            ink += qGray(a) < 128;
        }
    EXPECT_GT(ink, 50) << "the tile holds the first line's text";
    // The mean gray difference must stay under one level of 255, which allows for rendering noise
    // but not for a shifted or scaled window.
    EXPECT_LT(double(diff) / (400 * 200), 1.0);
    // A tile carries its own tag, distinct from the whole page's.
    EXPECT_NE(r->get_header_value("ETag"), whole->get_header_value("ETag"));
    // Wider than a whole page may be, in tiles only; a tile over the edge is cut to the page.
    EXPECT_EQ(c.Get("/api/page?path=invoices.qrp&page=1&width=20000", {{"Cookie", cookie}})->status, 400);
    // The tile starts 500 columns before the right edge (20000 − 19500 = 500), so the 1024-wide
    // tile is cut to 500 columns, while its 1024 rows fit.
    r = c.Get("/api/page?path=invoices.qrp&page=1&width=20000&tile=19500,0,1024,1024", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(r->body), "PNG").size(), QSize(500, 1024));
    // Refused tiles are 4096 wide (though 1024 is accepted), starting past the 20000 width, at a
    // negative x, of zero width, with three numbers, or with non-numbers.
    for (const char *bad : {"tile=0,0,4096,10", "tile=30000,0,100,100", "tile=-1,0,10,10", "tile=0,0,0,10",
                            "tile=1,2,3", "tile=a,b,c,d"})
        EXPECT_EQ(
            c.Get(std::string("/api/page?path=invoices.qrp&page=1&width=20000&") + bad, {{"Cookie", cookie}})
                ->status,
            400)
            << bad;
}

TEST_F(WebApi, AChangedFileGetsANewETag)
{
    const QString path = root + "/letters/changing.qrp";
    // The report is written while the server is running, under a folder that already exists.
    testutil::writeTextReport(path, 1, [](int) -> std::vector<PlacedText> { return {{40, 40, "one"}}; });
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    auto r = c.Get("/api/page?path=letters/changing.qrp&page=1&width=300", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200);
    const std::string etag = r->get_header_value("ETag");
    const std::string before = r->body;
    // The pause gives the rewritten file a later modification time than the first write.
    QThread::msleep(20);
    testutil::writeTextReport(path, 1, [](int) -> std::vector<PlacedText> {
        return {{40, 40, "two two two"}};
    });
    // The old tag is sent on purpose; changed content must not be answered with 304.
    r = c.Get("/api/page?path=letters/changing.qrp&page=1&width=300",
              {{"Cookie", cookie}, {"If-None-Match", etag}});
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("ETag"), etag);
    EXPECT_NE(r->body, before);
}

TEST_F(WebApi, TextAndFindPlaceTheRunsOnThePage)
{
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    auto r = c.Get("/api/text?path=invoices.qrp&page=2", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200);
    // Each line is an array of runs, and each run has text and a position.
    const QJsonArray lines = json(r)["lines"].toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toArray()[0].toObject()["text"].toString(), QStringLiteral("Счет на оплату № 77"));
    // The first line has the smaller y, so lines come in reading order down the page.
    EXPECT_LT(lines[0].toArray()[0].toObject()["y"].toDouble(),
              lines[1].toArray()[0].toObject()["y"].toDouble());
    // An upper-case query, so find also ignores case.
    r = c.Get("/api/find?path=invoices.qrp&q=" + enc("РОМАШКА"), {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200);
    const QJsonArray hits = json(r)["hits"].toArray();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].toObject()["page"].toInt(), 2);
    // The first box of the first hit is an array whose first two numbers are x and y.
    const QJsonArray box = hits[0].toObject()["boxes"].toArray()[0].toArray()[0].toArray();
    const QJsonObject run = lines[1].toArray()[0].toObject();
    EXPECT_GT(box[0].toDouble(), run["x"].toDouble()); // inside the run, not at its start
    // The box lies on the run's line, within half a unit of its y.
    EXPECT_NEAR(box[1].toDouble(), run["y"].toDouble(), 0.5);
}

TEST_F(WebApi, ExportsAreTheFormatsAsked)
{
    httplib::Client c = client();
    const std::string cookie = login(c, "alice", "correct horse");
    auto r = c.Get("/api/export?path=invoices.qrp&format=qrp", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200);
    // The qrp export is the file's bytes, unchanged.
    EXPECT_EQ(QByteArray::fromStdString(r->body), testutil::readFile(root + "/invoices.qrp"));
    EXPECT_NE(r->get_header_value("Content-Disposition").find("invoices.qrp"), std::string::npos);
    r = c.Get("/api/export?path=invoices.qrp&format=pdf", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200) << r->body;
    // A PDF body begins with the "%PDF-" header.
    EXPECT_EQ(r->body.substr(0, 5), "%PDF-");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
    r = c.Get("/api/export?path=invoices.qrp&format=xlsx", {{"Cookie", cookie}});
    ASSERT_EQ(r->status, 200) << r->body;
    // An xlsx file is a zip container, and zip data begins with "PK".
    EXPECT_EQ(r->body.substr(0, 2), "PK");
    // The download name swaps the report's extension for the format asked.
    EXPECT_NE(r->get_header_value("Content-Disposition").find("invoices.xlsx"), std::string::npos);
    EXPECT_EQ(c.Get("/api/export?path=invoices.qrp&format=exe", {{"Cookie", cookie}})->status, 400);
    // Nothing was written into the archive.
    EXPECT_EQ(QDir(root).entryList(QDir::Files).filter(".pdf").size() +
                  QDir(root).entryList(QDir::Files).filter(".xlsx").size(),
              0);
}

TEST_F(WebApi, ASessionWorksOnASecondServerWithTheSameUsersKeyAndIndex)
{
    // The copy shares the users file, database and roots with the suite's server. Port 0 gives it
    // a port of its own.
    ServerConfig second = config;
    second.indexOnStart = false; // the first server keeps the index
    std::thread t;
    // The second server has its own thread; the test stops, joins and deletes it at the end.
    WebServer *other = startServer(second, &t);
    ASSERT_TRUE(other);
    httplib::Client first = client();
    const std::string cookie = login(first, "alice", "correct horse");
    httplib::Client c2 = client(other->port());
    // The second server answers from the index the first one built, with one result.
    auto r = c2.Get("/api/search?q=" + enc("ромашка"), {{"Cookie", cookie}});
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json(r)["results"].toArray().size(), 1);
    r = c2.Get("/api/page?path=invoices.qrp&page=1&width=200", {{"Cookie", cookie}});
    EXPECT_EQ(r->status, 200);
    // The same page has the same tag on both.
    auto r1 = first.Get("/api/page?path=invoices.qrp&page=1&width=200", {{"Cookie", cookie}});
    // Equal tags for the same page and width on both servers mean a tag depends on the file and
    // the request, not on the server process.
    EXPECT_EQ(r1->get_header_value("ETag"), r->get_header_value("ETag"));
    other->stop();
    t.join();
    delete other;
}

TEST_F(WebApi, AChangedPasswordEndsTheUsersSessions)
{
    QString error;
    // The user is added while the server runs, so logging in shows the server rereads the users
    // file.
    ASSERT_TRUE(UserFile::setPassword(usersFile, "dave", "first", &error));
    httplib::Client c = client();
    const std::string cookie = login(c, "dave", "first");
    ASSERT_FALSE(cookie.empty());
    EXPECT_EQ(c.Get("/api/list", {{"Cookie", cookie}})->status, 200);
    QThread::msleep(20); // another modification time
    ASSERT_TRUE(UserFile::setPassword(usersFile, "dave", "second", &error));
    // After the hash changes, the old cookie is 401. A token is checked against the user's current
    // hash, as in the SessionTokens test.
    EXPECT_EQ(c.Get("/api/list", {{"Cookie", cookie}})->status, 401);
    // The new password works at once.
    EXPECT_FALSE(login(c, "dave", "second").empty());
}

TEST(SessionTokens, ExpiredForeignOrAlteredTokensAreRefused)
{
    // issue(user, hash, expiry) makes a token; check(token, now, hashOf) returns the user name or
    // an empty string. hashOf gives a user's current stored hash.
    SessionTokens tokens;
    tokens.setKey(QByteArray(32, 'k'));
    const QByteArray hash = "$y$hash";
    auto hashOf = [&](const QString &u) { return u == QLatin1String("alice") ? hash : QByteArray(); };
    const qint64 now = 1000000;
    const QByteArray t = tokens.issue("alice", hash, now + 60);
    EXPECT_EQ(tokens.check(t, now, hashOf), QStringLiteral("alice"));
    // The expiry is now + 60 = 1000060; checking at 1000061 is past it, so the token is refused.
    EXPECT_TRUE(tokens.check(t, now + 61, hashOf).isEmpty()); // expired
    QByteArray longer = t;
    // Rewrites the expiry digits inside the token from 1000060 to 1006000, leaving the rest
    // unchanged; the token must then be refused.
    longer.replace(QByteArray::number(now + 60), QByteArray::number(now + 6000));
    EXPECT_TRUE(tokens.check(longer, now, hashOf).isEmpty()); // lifetime stretched
    SessionTokens other;
    other.setKey(QByteArray(32, 'x'));
    EXPECT_TRUE(other.check(t, now, hashOf).isEmpty()); // another office's key
    // The hashOf here reports another hash for the user, as after a password change, so the token
    // no longer matches.
    EXPECT_TRUE(tokens.check(t, now, [](const QString &) { return QByteArray("$y$other"); }).isEmpty());
    // The malformed inputs are empty, bare dots, three parts that do not match, 5000 bytes, and a
    // valid token with an extra part.
    for (const QByteArray &bad : {QByteArray(), QByteArray("."), QByteArray(".."), QByteArray("a.b.c"),
                                  QByteArray(5000, 'a'), t + ".x"})
        EXPECT_TRUE(tokens.check(bad, now, hashOf).isEmpty()) << bad.left(20).constData();
}

TEST(UserFile, PasswordsAreStoredAsYescryptHashesOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("users");
    QString error;
    ASSERT_TRUE(UserFile::setPassword(path, "alice", "s3cret", &error));
    ASSERT_TRUE(UserFile::setPassword(path, "bob", "other", &error));
    // Setting the first user again replaces that line, so two users give two lines.
    ASSERT_TRUE(UserFile::setPassword(path, "alice", "changed", &error));
    const QByteArray bytes = testutil::readFile(path);
    EXPECT_FALSE(bytes.contains("s3cret"));
    EXPECT_FALSE(bytes.contains("changed"));
    EXPECT_EQ(bytes.count('\n'), 2);
    // Each line is "name:" followed by the hash, here with the "$y$" prefix.
    EXPECT_TRUE(bytes.startsWith("alice:$y$"));
    // The file grants no read permission to group or others.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), 0);
    UserFile users(path);
    ASSERT_TRUE(users.load(&error));
    EXPECT_TRUE(users.verify("alice", "changed"));
    EXPECT_FALSE(users.verify("alice", "s3cret"));
    EXPECT_TRUE(users.verify("bob", "other"));
    EXPECT_FALSE(users.verify("carol", "other"));
    // Names that are empty or contain ':', a space, a newline or a tab are refused, as is an empty
    // password.
    for (const char *bad : {"", "a:b", "a b", "a\nb", "a\tb"})
        EXPECT_FALSE(UserFile::setPassword(path, QString::fromUtf8(bad), "x", &error)) << bad;
    EXPECT_FALSE(UserFile::setPassword(path, "eve", "", &error));
}

TEST(ServerConfig, PlainHttpOnlyOnLoopbackUnlessBehindAProxy)
{
    struct Case {
        const char *listen, *tls, *proxy;
        bool ok;
    };
    // Plain HTTP is accepted on loopback (any 127.x address, ::1, localhost). A wildcard or LAN
    // address needs a TLS certificate or a proxy given as an IP address; a proxy given by host
    // name is refused.
    const Case cases[] = {
        {"127.0.0.1:8080", "", "", true},       {"[::1]:8080", "", "", true},
        {"localhost:80", "", "", true},         {"127.9.9.9:1", "", "", true},
        {"0.0.0.0:8080", "", "", false},        {"192.168.1.5:8080", "", "", false},
        {"[::]:8080", "", "", false},           {"0.0.0.0:8443", "cert", "", true},
        {"0.0.0.0:8080", "", "10.0.0.1", true}, {"0.0.0.0:8080", "", "proxy.lan", false},
    };
    for (const Case &k : cases) {
        ServerConfig c;
        c.roots = {"/tmp"};
        c.usersFile = "/tmp/users";
        QString error;
        ASSERT_TRUE(c.setListen(QString::fromLatin1(k.listen), &error)) << k.listen;
        // A non-empty tls column sets both a certificate and a key.
        if (*k.tls) {
            c.tlsCert = "c.pem";
            c.tlsKey = "k.pem";
        }
        c.behindProxy = QString::fromLatin1(k.proxy);
        EXPECT_EQ(c.check(&error), k.ok)
            << k.listen << " " << k.tls << " " << k.proxy << ": " << error.toStdString();
    }
}

} // namespace

namespace
{
// A server of its own for the tests that need other settings.
struct OwnServer {
    // The folder is declared first, so it is destroyed last; the destructor has already stopped
    // the server and joined its thread by then.
    QTemporaryDir dir;
    ServerConfig config;
    std::unique_ptr<WebServer> server;
    std::thread thread;
    explicit OwnServer(const std::function<void(ServerConfig &)> &adjust)
    {
        const QString root = dir.filePath("archive");
        QDir().mkpath(root);
        testutil::writeTextReport(root + "/r.qrp", 1, [](int) -> std::vector<PlacedText> {
            return {{40, 40, "x"}};
        });
        QString error;
        UserFile::setPassword(dir.filePath("users"), "alice", "pw", &error);
        config.roots = {QFile::encodeName(root)};
        config.database = dir.filePath("index.sqlite");
        config.usersFile = dir.filePath("users");
        config.port = 0;
        // No index is built at start; these tests only log in and list.
        config.indexOnStart = false;
        // The caller's changes come after the defaults and before start(), so they can override
        // any of them.
        adjust(config);
        server = std::make_unique<WebServer>(config);
        if (!server->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            // On a failed start the server is dropped and no thread is started, so the
            // destructor's check skips stop and join.
            server.reset();
            return;
        }
        thread = std::thread([this] { server->run(); });
    }
    ~OwnServer()
    {
        if (server) {
            server->stop();
            thread.join();
        }
    }
};

// Same as the fixture's basic(), for tests without the fixture.
std::string basicAuth(const char *user, const char *password)
{
    return "Basic " + QByteArray(QByteArray(user) + ':' + password).toBase64().toStdString();
}
} // namespace

// Forwarded headers count from the proxy named, and from no one else.
TEST(WebProxy, ForwardedHeadersAreTrustedFromTheProxyOnly)
{
    OwnServer proxied([](ServerConfig &cfg) { cfg.behindProxy = "127.0.0.1"; });
    ASSERT_TRUE(proxied.server);
    httplib::Client c("127.0.0.1", proxied.server->port());
    auto r = c.Post("/api/login", {{"X-Forwarded-Proto", "https"}, {"X-Forwarded-For", "10.0.0.9"}},
                    "user=alice&password=pw", "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 200);
    // Secure comes from the proxy's report of HTTPS, not from the connection, which is plain HTTP.
    EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
    // Basic over plain HTTP from a client beyond loopback is refused; over the proxy's HTTPS it is fine.
    EXPECT_EQ(
        c.Get("/api/list", {{"X-Forwarded-For", "10.0.0.9"}, {"Authorization", basicAuth("alice", "pw")}})
            ->status,
        401);
    EXPECT_EQ(c.Get("/api/list", {{"X-Forwarded-For", "10.0.0.9"},
                                  {"X-Forwarded-Proto", "https"},
                                  {"Authorization", basicAuth("alice", "pw")}})
                  ->status,
              200);
    // Failed logins slow down the client the proxy names, not everyone behind it.
    c.Post("/api/login", {{"X-Forwarded-For", "10.0.0.7"}}, "user=mallory&password=x",
           "application/x-www-form-urlencoded");
    for (int i = 0; i < 12; ++i)
        c.Post("/api/login", {{"X-Forwarded-For", "10.0.0.7"}}, "user=m" + std::to_string(i) + "&password=x",
               "application/x-www-form-urlencoded");
    EXPECT_EQ(c.Post("/api/login", {{"X-Forwarded-For", "10.0.0.7"}}, "user=alice&password=pw",
                     "application/x-www-form-urlencoded")
                  ->status,
              429);
    EXPECT_EQ(c.Post("/api/login", {{"X-Forwarded-For", "10.0.0.8"}}, "user=alice&password=pw",
                     "application/x-www-form-urlencoded")
                  ->status,
              200);

    OwnServer direct([](ServerConfig &cfg) { cfg.behindProxy = "127.0.0.2"; });
    ASSERT_TRUE(direct.server);
    httplib::Client d("127.0.0.1", direct.server->port());
    r = d.Post("/api/login", {{"X-Forwarded-Proto", "https"}}, "user=alice&password=pw",
               "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Set-Cookie").find("Secure"), std::string::npos)
        << "a client cannot claim HTTPS";
    // A client cannot claim to be someone else either: it is on loopback, Basic stays allowed.
    EXPECT_EQ(
        d.Get("/api/list", {{"X-Forwarded-For", "10.0.0.9"}, {"Authorization", basicAuth("alice", "pw")}})
            ->status,
        200);
}

TEST(WebTls, OverTlsTheCookieIsSecure)
{
    QTemporaryDir keys;
    const QString cert = keys.filePath("cert.pem"), key = keys.filePath("key.pem");
    QProcess openssl;
    // Makes a throwaway self-signed certificate and key valid for one day; the test is skipped if
    // openssl cannot.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=localhost", "-keyout", key, "-out", cert});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl cannot make a test certificate";
    OwnServer tls([&](ServerConfig &cfg) {
        cfg.tlsCert = cert;
        cfg.tlsKey = key;
    });
    ASSERT_TRUE(tls.server);
    httplib::SSLClient c("127.0.0.1", tls.server->port());
    // The certificate is self-signed, so verification is switched off.
    c.enable_server_certificate_verification(false);
    auto r = c.Post("/api/login", "user=alice&password=pw", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
    // Over TLS the response also carries Strict-Transport-Security.
    EXPECT_FALSE(r->get_header_value("Strict-Transport-Security").empty());
    // Plain HTTP to the TLS port gets nothing.
    httplib::Client plain("127.0.0.1", tls.server->port());
    // A five-second timeout, so a TLS port that never answers plain HTTP does not hold the test
    // for the full default.
    plain.set_read_timeout(5, 0);
    auto p = plain.Get("/api/list");
    // Either no response at all or any status other than 200.
    EXPECT_TRUE(!p || p->status != 200);
}

// The commands as scripts and the service call them.
TEST(WebCommands, ServeRefusesPlainHttpBeyondLoopbackAndPasswdReadsStdin)
{
    QTemporaryDir dir;
    // QRP_BIN_DIR is a build-time macro naming the folder that holds the qrpconv program.
    const QString conv = QStringLiteral(QRP_BIN_DIR "/qrpconv");
    QProcess passwd;
    passwd.start(conv, {"passwd", "--users", dir.filePath("users"), "alice"});
    // The password comes on stdin; the trailing newline is not part of it, as the verify call
    // shows.
    passwd.write("from stdin\n");
    passwd.closeWriteChannel();
    ASSERT_TRUE(passwd.waitForFinished(30000));
    EXPECT_EQ(passwd.exitCode(), 0) << passwd.readAllStandardError().toStdString();
    UserFile users(dir.filePath("users"));
    QString error;
    ASSERT_TRUE(users.load(&error));
    EXPECT_TRUE(users.verify("alice", "from stdin"));

    struct Case {
        QStringList args;
        int code;
        const char *says;
    };
    // Refused settings exit with code 1, a port that is not a number in range exits with 2, and
    // stderr must contain the given words.
    const Case cases[] = {
        {{"--listen", "0.0.0.0:0"}, 1, "refusing to listen on 0.0.0.0 without TLS"},
        {{"--listen", "[::]:0"}, 1, "without TLS"},
        {{"--tls-cert", "x.pem"}, 1, "both --tls-cert and --tls-key"},
        {{"--listen", "127.0.0.1:99999"}, 2, "not a port"},
        {{"--behind-proxy", "proxy.example"}, 1, "IP address"},
        {{"--root", dir.filePath("missing")}, 1, "is not a folder"},
        {{"--config", dir.filePath("missing.conf")}, 1, "cannot read"},
    };
    for (const Case &k : cases) {
        QProcess p;
        // Each run gets the same --root and --users, with the case's arguments appended after
        // them.
        p.start(conv, QStringList{"serve", "--root", dir.path(), "--users", dir.filePath("users")} + k.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << k.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), k.code) << k.args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8(k.says)))
            << k.args.join(' ').toStdString();
    }
}

TEST(ArchiveRoots, SeveralRootsAreNamedByTheirFoldersAndKeptApart)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("one/archive/sub"));
    QDir().mkpath(dir.filePath("two/archive"));
    // A temporary QFile opened for writing creates an empty file and closes it when the statement
    // ends.
    QFile(dir.filePath("one/archive/sub/a.qrp")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("two/archive/b.qrp")).open(QIODevice::WriteOnly);
    // A link from the second root into the first leads out of the second.
    ::symlink(QFile::encodeName(dir.filePath("one/archive/sub/a.qrp")).constData(),
              QFile::encodeName(dir.filePath("two/archive/link.qrp")).constData());
    ArchiveRoots roots;
    QByteArray bad;
    // The second root has a trailing slash; it must still be named by its folder.
    ASSERT_TRUE(roots.set(
        {QFile::encodeName(dir.filePath("one/archive")), QFile::encodeName(dir.filePath("two/archive/"))},
        &bad));
    QList<ArchiveRoots::Entry> top;
    ASSERT_TRUE(roots.list("", &top));
    ASSERT_EQ(top.size(), 2);
    // Both roots are folders named "archive"; the second is listed as "archive-2" so top-level
    // names stay unique.
    EXPECT_EQ(top[0].relative, QByteArray("archive"));
    EXPECT_EQ(top[1].relative, QByteArray("archive-2"));
    ArchiveRoots::Resolved r;
    // resolve maps "name/rest" to the root's index and its full byte path.
    EXPECT_TRUE(roots.resolve("archive/sub/a.qrp", &r));
    EXPECT_EQ(r.root, 0);
    EXPECT_TRUE(roots.resolve("archive-2/b.qrp", &r));
    EXPECT_EQ(r.root, 1);
    EXPECT_EQ(r.path, QFile::encodeName(dir.filePath("two/archive/b.qrp")));
    // Refused: a link that leads into the other root, an unknown root name, a ".." that crosses
    // roots, a path with no root name, and a file of the first root asked for under the second
    // root's name.
    for (const char *refused : {"archive-2/link.qrp", "archive-3/b.qrp", "archive-2/../archive/sub/a.qrp",
                                "b.qrp", "archive-2/sub/a.qrp"})
        EXPECT_FALSE(roots.resolve(refused, &r)) << refused;
    // The index's paths map back to the root they are below.
    EXPECT_EQ(roots.relativeOf(QFile::encodeName(dir.filePath("two/archive/b.qrp"))),
              QByteArray("archive-2/b.qrp"));
    EXPECT_EQ(roots.relativeOf(QFile::encodeName(dir.filePath("one/archive/sub/a.qrp"))),
              QByteArray("archive/sub/a.qrp"));
    // relativeOf is empty for the link, because its target lies outside that root, and for a file
    // below no root.
    EXPECT_TRUE(roots.relativeOf(QFile::encodeName(dir.filePath("two/archive/link.qrp"))).isEmpty());
    EXPECT_TRUE(roots.relativeOf(QFile::encodeName(dir.filePath("one/other.qrp"))).isEmpty());
    // A root that is not a folder is refused.
    EXPECT_FALSE(roots.set({QFile::encodeName(dir.filePath("one/archive/sub/a.qrp"))}, &bad));
}
