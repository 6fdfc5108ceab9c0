// The records a station still owes the office, from every audit it keeps. A record counts as
// delivered only when the office says it has stored it (its acknowledgement names the record's id),
// never because the broker took it: a broker that loses its queue, an office whose session expired
// or was taken over, cost a resend, not a record. The confirmed ids are kept beside each audit
// (<audit>.sent), so that a restarted station sends only what is missing.
//
// A bounded number of records is in flight at a time; the next go as the office confirms, and all
// that are unconfirmed go again when the link is new or a collector at the office has started.
#pragma once

#include "station_audit.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

class TStationOutbox {
public:
    TStationOutbox(const QString &station, int window) : fstation(station), fwindow(window) {}

    // Reads the unconfirmed records of these audits that this station made (an audit may hold another
    // name's, from before a rename; the office would never confirm those). Records already known stay
    // as they are.
    void Load(const QStringList &auditFiles);
    // A record just appended to `auditFile` (none: its confirmation is kept nowhere).
    void Add(const TAuditRecord &record, const QString &auditFile);
    // The next records to send, oldest first, as many as the window has room for; they count as in
    // flight until confirmed or until Resend.
    QList<TAuditRecord> Next();
    // The office has stored these; ids that are not owed are ignored.
    void Confirmed(const QStringList &ids);
    // Nothing is in flight any more: the next call of Next starts again with the oldest.
    void Resend() { finFlight.clear(); }

    int Owed() const { return int(fowed.size()); }
    int InFlight() const { return int(finFlight.size()); }

private:
    struct TOwed {
        TAuditRecord record;
        QString auditFile;
    };
    const QString fstation;
    const int fwindow;
    QMap<QString, TOwed> fowed; // by id: station/time/slot sorts oldest first
    QSet<QString> finFlight;
};
