// A Mosquitto broker of a test's (or a benchmark's) own on 127.0.0.1 and a free port: a CA and the
// broker's certificate made with openssl, a password per user, the access list the package ships,
// persistence in the folder given.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

const QString AclFile = QStringLiteral(VELTRA_SOURCE_DIR "/packaging/broker/veltra.acl");

// Polls `done` and runs the event loop between checks, so process output and signals still arrive.
// It sleeps 10 ms per round and gives up once more than `ms` have passed. With ms=5000 that is at
// most about 500 checks.
inline bool WaitFor(const std::function<bool()> &done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

// Binding to port 0 on loopback lets the kernel pick a free port. getsockname reads that port
// back, and the socket is closed before the number is returned.
inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// True only when the program finishes within 60 s with a normal exit and code 0. A program that
// never starts also gives false, because waitForFinished fails.
inline bool Run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A broker of the test's own: a CA, the broker's certificate for 127.0.0.1, a password per user.
class TBroker {
public:
    // Both ports are chosen here, so Url() stays the same across Stop and Start. Each step after
    // the first runs only while `ready` is still true, because of the && chain. The second CA is
    // never trusted by the broker; a client that is given it must fail verification.
    explicit TBroker(const QString &folder) : fdir(folder), fport(FreePort()), fcertPort(FreePort()) {
        const auto path = [&](const char *name) { return QDir(fdir).filePath(QString::fromLatin1(name)); };
        const QString openssl = QStringLiteral("openssl");
        ready = Run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"), "-out",
                              path("ca.crt"), "-days", "2", "-subj", "/CN=Veltra test CA"}) &&
                Run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("other-ca.key"), "-out",
                              path("other-ca.crt"), "-days", "2", "-subj", "/CN=Another CA"}) &&
                Run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("broker.key"), "-out",
                              path("broker.csr"), "-subj", "/CN=127.0.0.1"});
        QFile ext(path("ext.cnf"));
        ready = ready && ext.open(QIODevice::WriteOnly) && ext.write("subjectAltName=IP:127.0.0.1\n") > 0;
        ext.close();
        ready = ready && Run(openssl, {"x509", "-req", "-in", path("broker.csr"), "-CA", path("ca.crt"), "-CAkey",
                                       path("ca.key"), "-CAcreateserial", "-out", path("broker.crt"), "-days", "2",
                                       "-extfile", path("ext.cnf")});
        // bench-2's client certificate: its name is its user name on the second listener.
        ready = ready &&
                Run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("bench-2.key"), "-out",
                              path("bench-2.csr"), "-subj", "/CN=bench-2"}) &&
                Run(openssl, {"x509", "-req", "-in", path("bench-2.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                              "-CAcreateserial", "-out", path("bench-2.crt"), "-days", "2"});
        // The password file is created empty before mosquitto_passwd -b adds each user to it.
        QFile(path("passwd")).open(QIODevice::WriteOnly);
        for (const auto &[user, password] : Users)
            ready = ready && Run("mosquitto_passwd", {"-b", path("passwd"), user, password});
        QDir().mkpath(path("data"));
        QFile conf(path("broker.conf"));
        ready = ready && conf.open(QIODevice::WriteOnly);
        // The chained arg calls fill the lowest remaining markers in turn. The first pair fills %1
        // and %2, fport fills %3, the next five fill %4 to %8, and fcertPort fills %9. With
        // per_listener_settings false, the password file and ACL apply to both listeners. The
        // second listener takes the certificate's name as the user. The "user root" line keeps
        // mosquitto from switching user when it runs as root.
        conf.write(QStringLiteral("per_listener_settings false\nallow_anonymous false\npassword_file %1\nacl_file %2\n"
                                  "listener %3 127.0.0.1\ncafile %4\ncertfile %5\nkeyfile %6\ntls_version tlsv1.2\n"
                                  "persistence true\npersistence_location %7/\nmax_queued_messages 0\n%8"
                                  "listener %9 127.0.0.1\ncafile %4\ncertfile %5\nkeyfile %6\n"
                                  "require_certificate true\nuse_identity_as_username true\n")
                       .arg(path("passwd"), AclFile)
                       .arg(fport)
                       .arg(path("ca.crt"), path("broker.crt"), path("broker.key"), path("data"),
                            ::geteuid() == 0 ? QStringLiteral("user root\n") : QString())
                       .arg(fcertPort)
                       .toUtf8());
        conf.close();
        // As() passes these files as broker_pass_file. A test can overwrite one to log in with a
        // wrong password.
        for (const auto &[user, password] : Users) {
            QFile file(path(qPrintable(QStringLiteral("%1.pw").arg(user))));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(password) + '\n');
        }
    }
    ~TBroker() { Stop(); }

    // A new process each time, so Start works again after Stop or Kill. Persistence in data/
    // carries across. Channels are merged so that LogHas sees the broker's own output.
    bool Start() {
        fprocess = std::make_unique<QProcess>();
        fprocess->setProcessChannelMode(QProcess::MergedChannels);
        fprocess->start(QStringLiteral("mosquitto"), {"-c", QDir(fdir).filePath("broker.conf")});
        return fprocess->waitForStarted(5000) &&
               WaitFor([&] { return LogHas("running"); }, 5000);
    }
    // terminate lets mosquitto save its persistence before it exits. Its last output is kept in
    // flog before the process goes.
    void Stop() {
        if (!fprocess)
            return;
        fprocess->terminate();
        fprocess->waitForFinished(5000);
        flog += fprocess->readAll();
        fprocess.reset();
    }
    // As a machine losing its power would: nothing saved that was not saved already.
    void Kill() {
        if (!fprocess)
            return;
        fprocess->kill();
        fprocess->waitForFinished(5000);
        flog += fprocess->readAll();
        fprocess.reset();
    }
    // flog grows over every run of the broker, so text logged by an earlier run also matches.
    bool LogHas(const char *text) {
        if (fprocess)
            flog += fprocess->readAll();
        return flog.contains(text);
    }
    QString Log() const { return QString::fromUtf8(flog); }
    // This is the password listener. Tests take its port with section(':', -1).
    QString Url() const { return QStringLiteral("mqtts://127.0.0.1:%1").arg(fport); }
    QString File(const QString &name) const { return QDir(fdir).filePath(name); }
    // A client certificate instead of a password, on the listener that asks for one.
    QStringList WithCertificate(const QString &user) const {
        return {QStringLiteral("broker=mqtts://127.0.0.1:%1").arg(fcertPort), "broker_cert=" + File(user + ".crt"),
                "broker_key=" + File(user + ".key"), "broker_ca=" + File("ca.crt")};
    }
    // Passing "other-ca.crt" as `ca` makes the client distrust the broker's certificate.
    QStringList As(const QString &user, const QString &ca = QStringLiteral("ca.crt")) const {
        return {"broker=" + Url(), "broker_user=" + user, "broker_pass_file=" + File(user + ".pw"),
                "broker_ca=" + File(ca)};
    }

    // True only when every openssl and mosquitto_passwd run and the opening of the config file
    // succeeded.
    bool ready = false;
    // Tests also scan the logs for these passwords.
    static constexpr std::pair<const char *, const char *> Users[] = {
        {"office", "office-secret"}, {"bench-1", "bench-1-secret"}, {"bench-2", "bench-2-secret"}};

private:
    QString fdir;
    int fport, fcertPort;
    QByteArray flog;
    std::unique_ptr<QProcess> fprocess;
};

