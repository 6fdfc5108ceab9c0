// A station's link to the broker: jobs come in (published for the station's name or its group, each
// checked against its SHA-256), each slot's state and the station's presence go out retained (the
// last will says "offline"), and every audit record goes out with QoS 1 under its id. The audits are
// the outbox: a record is owed until the office says it has stored it, and what is owed goes again
// when the link is new and when a collector at the office starts.
#pragma once

#include "broker_link.h"
#include "job_bundle.h"
#include "provisioning_station.h"
#include "station_outbox.h"

#include <QHash>
#include <functional>
#include <memory>

class TStationUplink : public TStationObserver {
public:
    struct TSetup {
        TBrokerSettings broker;
        QString station, group;
        QString jobsFolder;             // where published jobs are unpacked
        qint64 maxJobBytes = 0;         // a published job larger than this is refused unread
        TLuHash description;            // the jobs are checked against it
        TStationObserver *next = nullptr; // the front end: every event goes on to it
        std::function<QStringList()> audits; // every audit file whose records the office may still lack
        std::function<void(const TReceivedJob &job)> jobArrived;
        std::function<void(const QString &name, const QString &withdrawnAt)> jobWithdrawn;
        std::function<void(const QString &text)> say; // for a person: refused jobs, the broker's state
    };

    explicit TStationUplink(TSetup setup);
    ~TStationUplink() override;

    bool Start(QString &error);
    void Stop();
    // The station whose audit is the outbox (it changes with the job).
    void SetStation(TProvisioningStation *station);
    bool Connected() const { return flink && flink->Connected(); }

    void SlotChanged(const TSlotState &state) override;
    void Recorded(const TAuditRecord &record) override;
    void Warning(const QString &text) override;
    void NotRecorded(const TAuditRecord &record, const QString &error) override;

    // The state of a slot and a record as they travel.
    static QByteArray SlotPayload(const TSlotState &state);
    // Records sent and not yet confirmed by the office, at most.
    static constexpr int RecordsInFlight = 16;

private:
    void Connected_();
    void Message(const QString &topic, const QByteArray &payload, bool retained);
    void JobMessage(const QString &topic, const QByteArray &payload);
    void OfficeConfirmed(const QByteArray &payload);
    void OfficeStarted(bool retained);
    void SendOwed();
    void ReportJob(const QString &name, const QString &state, const QString &reason);

    TSetup fsetup;
    TProvisioningStation *fstation = nullptr;
    bool frefusedSaid = false;
    QString flastLoss; // the reason last said for not being connected
    bool fonline = false; // the connection's start has been handled
    bool fstopping = false;
    TStationOutbox foutbox;
    std::unique_ptr<TBrokerLink> flink;
};
