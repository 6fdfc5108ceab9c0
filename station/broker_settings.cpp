// The broker settings and the topics every station and the office agree on: the same with or without
// a broker link in the build.
#include "broker_link.h"

#include "LuFiles.h"
#include "LuUtils.h"

#include <QFile>
#include <QUrl>

// The argument is read through the same TLuHash Assign as settings are, so its key matching alone
// decides whether broker_pass is named; an index of 0 or more means it is.
bool SetsBrokerPassword(const QString &argument) {
    TLuHash setting;
    setting.Assign(argument, true);
    return setting.KeyIndex(QStringLiteral("broker_pass")) >= 0;
}

QString BrokerPasswordRefusal(const QString &settingsFile) {
    return QStringLiteral("broker_pass= is not taken from the command line (every user can read it in the process "
                          "list): put it in %1 or give broker_pass_file=FILE")
        .arg(settingsFile);
}

bool ParseBrokerSettings(const TLuHash &settings, TBrokerSettings &broker, QString &error) {
    // Reset first, so clientId and cleanSession always come back at their defaults whatever broker
    // held before.
    broker = {};
    const QString address = TrimText(settings.GetVal(QStringLiteral("broker")));
    const QUrl url(address);
    // Only mqtt and mqtts addresses with a host pass; anything else, an empty setting included, is
    // refused with the accepted forms.
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"mqtts" && url.scheme() != u"mqtt")) {
        error = QStringLiteral("broker=%1: give mqtts://HOST[:PORT] (TLS), or mqtt://HOST[:PORT] for plain text")
                    .arg(address);
        return false;
    }
    broker.tls = url.scheme() == u"mqtts";
    broker.host = url.host();
    // An address without a port gets 8883 for mqtts or 1883 for mqtt; a port written in the
    // address wins.
    broker.port = url.port(broker.tls ? 8883 : 1883);
    broker.user = TrimText(settings.GetVal(QStringLiteral("broker_user")));
    // The password is taken untrimmed, spaces kept; broker_pass_file, when given, replaces it.
    broker.password = settings.GetVal(QStringLiteral("broker_pass"));
    const QString passFile = TrimText(settings.GetVal(QStringLiteral("broker_pass_file")));
    if (!passFile.isEmpty()) {
        QFile file(passFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("broker_pass_file=%1 cannot be read").arg(passFile);
            return false;
        }
        // Only the file's first line counts, trimmed; an empty file gives an empty password, which
        // the link then sends as no password.
        broker.password = QString::fromUtf8(file.readAll()).section(u'\n', 0, 0).trimmed();
    }
    broker.ca = TrimText(settings.GetVal(QStringLiteral("broker_ca")));
    broker.cert = TrimText(settings.GetVal(QStringLiteral("broker_cert")));
    broker.key = TrimText(settings.GetVal(QStringLiteral("broker_key")));
    // A client certificate and its key are given both or neither.
    if (broker.cert.isEmpty() != broker.key.isEmpty()) {
        error = QStringLiteral("broker_cert and broker_key go together");
        return false;
    }
    // Only existence is checked here; an unreadable file surfaces when the link sets up TLS.
    for (const QString &file : {broker.ca, broker.cert, broker.key})
        if (!file.isEmpty() && !QFile::exists(file)) {
            error = QStringLiteral("no such file: ") + file;
            return false;
        }
    return true;
}

namespace BrokerTopics {
QString Level(QString name) {
    // Each '/', '+' and '#' becomes '_', so "a/b+#" gives "a_b__".
    for (QChar &c : name)
        if (c == u'/' || c == u'+' || c == u'#')
            c = u'_';
    return name;
}
QString Presence(const QString &station) {
    // Names go in as given; callers apply Level to them first when needed.
    return QStringLiteral("veltra/station/%1/presence").arg(station);
}
QString Slot(const QString &station, const QString &slot) {
    return QStringLiteral("veltra/station/%1/slot/%2").arg(station, slot);
}
QString Records(const QString &station) {
    return QStringLiteral("veltra/records/%1").arg(station);
}
QString Acks(const QString &station) {
    return QStringLiteral("veltra/acks/%1").arg(station);
}
QString OfficeOnline() {
    return QStringLiteral("veltra/office/online");
}
QString StationJob(const QString &station, const QString &job) {
    return QStringLiteral("veltra/jobs/station/%1/%2").arg(station, job);
}
QString GroupJob(const QString &group, const QString &job) {
    return QStringLiteral("veltra/jobs/group/%1/%2").arg(group, job);
}
} // namespace BrokerTopics
