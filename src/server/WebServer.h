#pragma once
#include "server/ServerConfig.h"

#include <QString>

#include <memory>

// The web face of the archive: the page (HTML, CSS, JavaScript compiled into the program)
// and its JSON API over HTTP or HTTPS (cpp-httplib), behind a login. Reads the archive,
// never writes it; indexes the roots in the background into the index qrpconv index keeps.
class WebServer
{
public:
    explicit WebServer(const ServerConfig &config);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Reads the users and the session key, binds the address; false with a one-line reason.
    bool start(QString *error);
    // The port bound (the one asked for, or the one the system gave for port 0).
    int port() const;
    // Serves until stop(); starts the background indexing first when configured.
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
