/*
 * Keeps the station's audit as a JSON Lines file of TAuditRecord, one compact object per line,
 * with a CSV report and a .sent list of confirmed ids beside it. Open rebuilds the records, the
 * done set and the ids in memory from the file. Append writes a line straight to the descriptor
 * and syncs it, and only then does Keep add it to memory, so memory holds nothing the file may
 * lack. AppendCsv reads those records when the report must be made whole, so it follows Append.
 * Unsent compares the records with the .sent ids loaded at Open.
 */
#include "station_audit.h"

#include "LuFiles.h"
#include "LuPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The header's column order; CsvRow lists its twenty fields in this same order.
const char *const CsvColumns[] = {"time",       "station",    "slot",      "port",      "imei",     "type",
                                  "hw_before",  "sw_before",  "hw_after",  "sw_after",  "job",      "job_sha256",
                                  "result",     "reason",     "keys",      "written",   "total_ms", "firmware_ms",
                                  "write_ms",   "verify_ms"};

QString DoneKey(const QString &imei, const QString &jobSha256) {
    // The same IMEI under another job hash is a separate key, so a tracker counts as done per job
    // content.
    return imei + u'\n' + jobSha256;
}

// A field as spreadsheets read it: quoted when it holds the separator, a quote or a line end. Text
// that a spreadsheet would take for a formula (an IMEI or type a tracker made up, a reason quoting
// one) starts with an apostrophe, which spreadsheets show as text and do not run.
QString CsvField(QString text) {
    // Example: the reason =SUM(A1) becomes '=SUM(A1). The apostrophe is added before the quoting
    // check, so it ends up inside any quotes.
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text[0]))
        text.prepend(u'\'');
    // Only ';' (the separator CsvReport and CsvLine use), quotes and line ends force quoting;
    // commas are left bare.
    if (!text.contains(u';') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    // Example: ab"c becomes "ab""c".
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

QString WrittenText(const QList<std::pair<QString, QString>> &written) {
    QStringList parts;
    for (const auto &[key, value] : written)
        parts << key + u'=' + value;
    // Example: the pairs (apn, x) and (pin, ***) give "apn=x, pin=***".
    return parts.join(QStringLiteral(", "));
}

QStringList CsvRow(const TAuditRecord &r) {
    return {r.time,
            r.station,
            r.slot,
            r.port,
            r.imei,
            r.type,
            QString::number(r.hwBefore),
            QString::number(r.swBefore),
            QString::number(r.hwAfter),
            QString::number(r.swAfter),
            r.job,
            r.jobSha256,
            r.result,
            r.reason,
            r.keys.join(u' '),
            WrittenText(r.written),
            QString::number(r.totalMs),
            QString::number(r.firmwareMs),
            QString::number(r.writeMs),
            QString::number(r.verifyMs)};
}

bool WriteAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write continues from where it stopped and EINTR retries; any other negative
        // return, or zero bytes, gives false.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QJsonObject TAuditRecord::ToJson() const {
    QJsonObject written;
    QJsonArray order;
    // A JSON object does not keep the order of its keys, so the written keys are also stored as an
    // array in their confirmed order; FromJson rebuilds the list from it.
    for (const auto &[key, value] : this->written) {
        written[key] = value;
        order.append(key);
    }
    return {{"id", id},
            {"time", time},
            {"station", station},
            {"slot", slot},
            {"port", port},
            {"imei", imei},
            {"type", type},
            {"hw_before", hwBefore},
            {"sw_before", swBefore},
            {"hw_after", hwAfter},
            {"sw_after", swAfter},
            {"job", job},
            {"job_sha256", jobSha256},
            {"result", result},
            {"reason", reason},
            {"keys", QJsonArray::fromStringList(keys)},
            {"written", written},
            {"written_order", order},
            {"total_ms", totalMs},
            {"firmware_ms", firmwareMs},
            {"write_ms", writeMs},
            {"verify_ms", verifyMs}};
}

bool TAuditRecord::FromJson(const QJsonObject &o, TAuditRecord &r) {
    // Only imei, result and job_sha256 must be strings; any other missing or mistyped field falls
    // to its empty or zero default, and the line is still kept.
    if (!o.value("imei").isString() || !o.value("result").isString() || !o.value("job_sha256").isString())
        return false;
    // Cleared first, so nothing of an earlier record survives in a reused output.
    r = {};
    r.time = o.value("time").toString();
    r.id = o.value("id").toString();
    r.station = o.value("station").toString();
    r.slot = o.value("slot").toString();
    r.port = o.value("port").toString();
    r.imei = o.value("imei").toString();
    r.type = o.value("type").toString();
    r.hwBefore = o.value("hw_before").toInt();
    r.swBefore = o.value("sw_before").toInt();
    r.hwAfter = o.value("hw_after").toInt();
    r.swAfter = o.value("sw_after").toInt();
    r.job = o.value("job").toString();
    r.jobSha256 = o.value("job_sha256").toString();
    r.result = o.value("result").toString();
    r.reason = o.value("reason").toString();
    for (const QJsonValue &key : o.value("keys").toArray())
        r.keys << key.toString();
    const QJsonObject written = o.value("written").toObject();
    // Only keys listed in written_order come back: a key in written but not in the order is
    // dropped, and one in the order but missing from written gets an empty value.
    for (const QJsonValue &key : o.value("written_order").toArray())
        r.written.append({key.toString(), written.value(key.toString()).toString()});
    r.totalMs = o.value("total_ms").toInteger();
    r.firmwareMs = o.value("firmware_ms").toInteger();
    r.writeMs = o.value("write_ms").toInteger();
    r.verifyMs = o.value("verify_ms").toInteger();
    return true;
}

bool TStationAudit::Open(const QString &fileName, QString &error) {
    // Every piece of state is reset, so Open can be called again on another file without mixing
    // two audits.
    ffile = fileName;
    frecords.clear();
    fdone.clear();
    fskipped = 0;
    fendsMidLine = false;
    fsent.clear();
    fids.clear();
    // A folder made for the audit is the station's own; a folder the user named is left as it is.
    const QString folder = QFileInfo(fileName).absolutePath();
    // An existing folder is used as it is; only a missing one is made.
    if (!(QFileInfo(folder).isDir() || ForcePrivateDirs(folder))) {
        error = QStringLiteral("cannot make the folder of the audit %1").arg(fileName);
        return false;
    }
    QFile sent(fileName + QStringLiteral(".sent"));
    // A missing or unreadable .sent file just means nothing has been confirmed yet.
    if (sent.open(QIODevice::ReadOnly))
        for (const QByteArray &line : sent.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                fsent.insert(QString::fromUtf8(line.trimmed()));
    QFile file(fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the audit %1: %2").arg(fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A file whose last byte is not a line end was cut mid-record; the flag makes the next Append
    // start with a line end, so its record does not join the broken one.
    fendsMidLine = !bytes.isEmpty() && !bytes.endsWith('\n');
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        TAuditRecord record;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // Lines that are not JSON objects or lack the required fields, such as a cut last line,
        // are dropped and counted in SkippedLines.
        if (!doc.isObject() || !TAuditRecord::FromJson(doc.object(), record)) {
            ++fskipped;
            continue;
        }
        Keep(record);
    }
    return true;
}

bool TStationAudit::Append(const TAuditRecord &record, QString &error) {
    QByteArray line = QJsonDocument(record.ToJson()).toJson(QJsonDocument::Compact) + '\n';
    // Example: a file ending in {"id":"a gets a line end, then the record and a line end, so the
    // cut text stays alone on its line and Open skips it.
    if (fendsMidLine)
        line.prepend('\n');
    // Checked before opening, because opening in Append mode creates the file.
    const bool created = !QFile::exists(ffile);
    QFile file(ffile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = QStringLiteral("cannot open the audit %1: %2").arg(ffile, file.errorString());
        return false;
    }
    // Unbuffered: the record goes to the system at once, and fsync waits until the disk has it (and
    // the folder's entry of a new file).
    if (created)
        MakeOwnerOnly(ffile);
    const int fd = file.handle();
    const bool written = WriteAll(fd, line);
    // Saved at once, because the later sync calls can overwrite errno before the message is built.
    const int writeError = errno;
    if (!written || !SyncDescriptor(fd) || (created && !SyncFolderOf(ffile))) {
        // Whatever part reached the file ends mid-line: the next record starts on a line of its own.
        fendsMidLine = true;
        error = QStringLiteral("cannot write the audit %1: %2")
                    .arg(ffile, QString::fromLocal8Bit(strerror(written ? errno : writeError)));
        return false;
    }
    // Keep runs only after the disk has the line, so DoneBefore and Unsent never report a record
    // the file may lack.
    fendsMidLine = false;
    Keep(record);
    return true;
}

void TStationAudit::Keep(const TAuditRecord &record) {
    frecords << record;
    fids.insert(record.id);
    // Only successes enter the done set; a refused or failed attempt leaves the tracker to be
    // tried again.
    if (record.result == u"done")
        fdone.insert(DoneKey(record.imei, record.jobSha256));
}

bool TStationAudit::DoneBefore(const QString &imei, const QString &jobSha256) const {
    return fdone.contains(DoneKey(imei, jobSha256));
}

QList<TAuditRecord> TStationAudit::Unsent() const {
    QList<TAuditRecord> unsent;
    for (const TAuditRecord &record : frecords)
        if (!record.id.isEmpty() && !fsent.contains(record.id))
            unsent << record;
    return unsent;
}

void TStationAudit::MarkSentIn(const QString &auditFile, const QString &id) {
    QFile file(auditFile + QStringLiteral(".sent"));
    // Each confirmation is one appended line, which Open reads into fsent on the next start; a
    // call that cannot open the file records nothing.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        MakeOwnerOnly(file.fileName());
        file.write(id.toUtf8() + '\n');
    }
}

QString TStationAudit::CsvFileName() const {
    const QFileInfo info(ffile);
    // completeBaseName drops only the last suffix: audit/job.v2.jsonl gives audit/job.v2.csv.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".csv"));
}

QString TStationAudit::DefaultFileName(const QString &folder, const QString &jobName) {
    QString name = jobName;
    // Each run of characters other than word characters, dots and hyphens becomes one underscore.
    // Example: "Fleet A/2" gives audit/Fleet_A_2.jsonl, and ".hidden" gets "job" in front, giving
    // audit/job.hidden.jsonl.
    name.replace(QRegularExpression(QStringLiteral("[^\\w.-]+")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("job"));
    return QDir(folder).filePath(QStringLiteral("audit/") + name + QStringLiteral(".jsonl"));
}

QString TStationAudit::CsvReport(const QList<TAuditRecord> &records) {
    QStringList header;
    for (const char *column : CsvColumns)
        header << QString::fromLatin1(column);
    // Each row ends in CR LF, the line end used for CSV.
    QString text = header.join(u';') + QStringLiteral("\r\n");
    for (const TAuditRecord &record : records)
        text += CsvLine(record);
    return text;
}

QString TStationAudit::CsvLine(const TAuditRecord &record) {
    QStringList fields;
    for (const QString &field : CsvRow(record))
        fields << CsvField(field);
    return fields.join(u';') + QStringLiteral("\r\n");
}

// The report grows a line per record; a report that is missing (or was never made) is made whole
// from every record. Spreadsheets take a UTF-8 file for one only with its byte order mark.
bool TStationAudit::AppendCsv(const TAuditRecord &record, QString &error) const {
    const QString name = CsvFileName();
    // The size is 0 both for a missing file and for an empty one, so either is rebuilt from every
    // kept record, which after Append already includes this one.
    const bool whole = QFileInfo(name).size() == 0;
    // Only a whole report gets the mark and the header; an appended line gets neither.
    const QByteArray bytes = whole ? "\xEF\xBB\xBF" + CsvReport(frecords).toUtf8() : CsvLine(record).toUtf8();
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || !MakeOwnerOnly(name) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        error = QStringLiteral("cannot write the report %1: %2").arg(name, file.errorString());
        return false;
    }
    return true;
}
