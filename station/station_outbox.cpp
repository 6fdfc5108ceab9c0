/*
 * Tracks the records this station still owes the office, keyed by id so that the map's order puts
 * the oldest first. Load and Add fill it, Next hands out records up to the window, and Confirmed
 * marks each stored record as sent in its audit and drops it.
 */
#include "station_outbox.h"

void TStationOutbox::Load(const QStringList &auditFiles) {
    for (const QString &file : auditFiles) {
        TStationAudit audit;
        QString error;
        // An audit that cannot be opened is skipped, so its records are not owed.
        if (!audit.Open(file, error))
            continue;
        for (const TAuditRecord &record : audit.Unsent())
            if (record.id.startsWith(fstation + u'/') && !fowed.contains(record.id))
                fowed.insert(record.id, {record, file});
    }
}

void TStationOutbox::Add(const TAuditRecord &record, const QString &auditFile) {
    if (!record.id.isEmpty())
        fowed.insert(record.id, {record, auditFile});
}

QList<TAuditRecord> TStationOutbox::Next() {
    QList<TAuditRecord> next;
    // With a window of 4 and 3 records already in flight, at most one more record goes out.
    for (auto it = fowed.cbegin(); it != fowed.cend() && finFlight.size() < fwindow; ++it)
        if (!finFlight.contains(it.key())) {
            finFlight.insert(it.key());
            next << it->record;
        }
    return next;
}

void TStationOutbox::Confirmed(const QStringList &ids) {
    for (const QString &id : ids) {
        const auto owed = fowed.find(id);
        if (owed == fowed.end())
            continue;
        // A record added without an audit file is dropped, but its confirmation is kept nowhere.
        if (!owed->auditFile.isEmpty())
            TStationAudit::MarkSentIn(owed->auditFile, id);
        finFlight.remove(id);
        fowed.erase(owed);
    }
}
