#include "station_uplink.h"

#include "job_bundle.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TStationUplink::TStationUplink(TSetup setup)
    : fsetup(std::move(setup)), foutbox(fsetup.station, RecordsInFlight) {}

TStationUplink::~TStationUplink() {
    Stop();
}

bool TStationUplink::Start(QString &error) {
    TBrokerLink::TEvents events;
    events.connected = [this] { Connected_(); };
    // Said once for each new reason, not at every attempt while the broker stays away or refuses us.
    events.lost = [this](const QString &why) {
        fonline = false;
        if (std::exchange(flastLoss, why) != why)
            fsetup.say(QStringLiteral("Broker: ") + why);
    };
    events.message = [this](const QString &topic, const QByteArray &payload, bool retained) {
        Message(topic, payload, retained);
    };
    events.refused = [this](const QString &topic) {
        fsetup.say(QStringLiteral("Broker: the access list refuses %1 to this user: is station=%2 this station's own "
                                  "name, and station_group=%3 its group?")
                       .arg(topic, fsetup.station, fsetup.group));
    };
    // A record refused stays owed; the person is told once a connection.
    events.publishRefused = [this](int) {
        if (!std::exchange(frefusedSaid, true))
            fsetup.say(QStringLiteral("Broker: the access list refuses this station's name: user %1 may not speak as "
                                      "station %2 (each station logs in with its own name)")
                           .arg(fsetup.broker.user, fsetup.station));
    };
    flink = std::make_unique<TBrokerLink>(fsetup.broker, events);
    return flink->Start(BrokerTopics::Presence(fsetup.station), "offline", error);
}

void TStationUplink::Stop() {
    // What the broker still delivers while the line closes starts nothing new.
    fstopping = true;
    if (flink)
        flink->Stop(BrokerTopics::Presence(fsetup.station), "offline");
    flink.reset();
}

void TStationUplink::SetStation(TProvisioningStation *station) {
    fstation = station;
    QStringList audits = fsetup.audits ? fsetup.audits() : QStringList();
    if (fstation)
        audits << fstation->Audit().FileName();
    foutbox.Load(audits);
    SendOwed();
}

void TStationUplink::Connected_() {
    fsetup.say(QStringLiteral("Broker: connected as station %1").arg(fsetup.station));
    flastLoss.clear();
    frefusedSaid = false;
    flink->Publish(BrokerTopics::Presence(fsetup.station), "online", 1, true);
    flink->Subscribe(BrokerTopics::StationJob(fsetup.station, QStringLiteral("+")));
    if (!fsetup.group.isEmpty())
        flink->Subscribe(BrokerTopics::GroupJob(fsetup.group, QStringLiteral("+")));
    flink->Subscribe(BrokerTopics::Acks(fsetup.station));
    flink->Subscribe(BrokerTopics::OfficeOnline());
    // Whatever the office has not confirmed goes again: the broker may have lost it with its queue.
    fonline = true;
    foutbox.Resend();
    SendOwed();
}

void TStationUplink::Message(const QString &topic, const QByteArray &payload, bool retained) {
    if (fstopping)
        return;
    if (topic == BrokerTopics::Acks(fsetup.station))
        OfficeConfirmed(payload);
    else if (topic == BrokerTopics::OfficeOnline())
        OfficeStarted(retained);
    else
        JobMessage(topic, payload);
}

void TStationUplink::OfficeConfirmed(const QByteArray &payload) {
    QStringList ids;
    for (const QJsonValue &id : QJsonDocument::fromJson(payload).object().value("ids").toArray())
        ids << id.toString();
    foutbox.Confirmed(ids);
    SendOwed();
}

// A collector that starts may have lost what the broker kept for it (a session expired, reset or
// taken over): everything owed goes again. The start the broker kept from before this link is no
// news: the link's own start has sent everything already.
void TStationUplink::OfficeStarted(bool retained) {
    if (retained)
        return;
    foutbox.Resend();
    SendOwed();
}

void TStationUplink::JobMessage(const QString &topic, const QByteArray &payload) {
    const QString name = topic.section(u'/', -1);
    if (IsWithdrawal(payload)) {
        fsetup.jobWithdrawn(name, WithdrawalTime(payload));
        return;
    }
    // Each job content in a folder of its own: a job being worked is never overwritten under a slot.
    const QString folder = QDir(fsetup.jobsFolder)
                               .filePath(QString::fromLatin1(QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex().left(16)));
    TReceivedJob job;
    QString error;
    if (!UnpackJobBundle(payload, folder, fsetup.description, fsetup.maxJobBytes, job, error)) {
        const QString shownName = job.name.isEmpty() ? name : job.name;
        fsetup.say(QStringLiteral("Job %1 refused: %2").arg(shownName, error));
        ReportJob(shownName, QStringLiteral("refused"), error);
        return;
    }
    ReportJob(job.name, QStringLiteral("received"), QString());
    fsetup.jobArrived(job);
}

void TStationUplink::ReportJob(const QString &name, const QString &state, const QString &reason) {
    const QByteArray payload = QJsonDocument(QJsonObject{{"job", name}, {"state", state}, {"reason", reason}})
                                   .toJson(QJsonDocument::Compact);
    flink->Publish(QStringLiteral("veltra/station/%1/job").arg(fsetup.station), payload, 1, true);
}

QByteArray TStationUplink::SlotPayload(const TSlotState &s) {
    return QJsonDocument(QJsonObject{{"slot", s.name},
                                     {"port", s.path},
                                     {"stage", StageName(s.stage)},
                                     {"imei", s.imei},
                                     {"detail", s.detail},
                                     {"written", s.written},
                                     {"to_write", s.toWrite},
                                     {"percent", s.percent}})
        .toJson(QJsonDocument::Compact);
}

void TStationUplink::SlotChanged(const TSlotState &state) {
    if (flink)
        flink->Publish(BrokerTopics::Slot(fsetup.station, state.name), SlotPayload(state), 1, true);
    if (fsetup.next)
        fsetup.next->SlotChanged(state);
}

void TStationUplink::Recorded(const TAuditRecord &record) {
    foutbox.Add(record, fstation ? fstation->Audit().FileName() : QString());
    SendOwed();
    if (fsetup.next)
        fsetup.next->Recorded(record);
}

void TStationUplink::Warning(const QString &text) {
    if (fsetup.next)
        fsetup.next->Warning(text);
}

void TStationUplink::NotRecorded(const TAuditRecord &record, const QString &error) {
    if (fsetup.next)
        fsetup.next->NotRecorded(record, error);
}

// Only once this side has seen the connection: the library says it is up a moment before, and what
// went out then would go again at the connection's own resend.
void TStationUplink::SendOwed() {
    if (!fonline || !Connected())
        return;
    for (const TAuditRecord &record : foutbox.Next())
        flink->Publish(BrokerTopics::Records(fsetup.station), QJsonDocument(record.ToJson()).toJson(QJsonDocument::Compact),
                       1, false);
}
