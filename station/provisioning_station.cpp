/*
 * Runs one provisioning job across the bench's serial ports. Start loads and checks the job, opens
 * its audit, then makes one slot per listed port, each with its own logs and the description's
 * secret keys. Slots call back through the host methods: DoneBefore asks the audit, and Record
 * stamps each outcome, appends it, adds it to the CSV report and tells the observer. NotRecorded
 * and SlotChanged update the counters that Summary reports. Start must come first, because Record
 * and DoneBefore read the job and audit it sets up.
 */
#include "provisioning_station.h"

#include "LuUtils.h"
#include "common.h"
#include "param_description.h"
#include "pcomm_sio.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

// A slot's own log beside the process's: log_dir/slots/<slot>/<name>.log, or none when the process
// keeps no such log.
QString SlotLog(const QString &processLog, const QString &folder, const char *name) {
    // Example: with a process command log set and folder .../slots/COM3, the name "cmd" gives
    // .../slots/COM3/cmd.log; an empty process log gives an empty path.
    return processLog.isEmpty() ? QString() : QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".log"));
}

TEngineLogs SlotLogs(const QString &slot) {
    const QString logDir = AppSettings ? AppSettings->GetVal(QStringLiteral("log_dir")) : QString();
    // Without a log_dir setting the slot folders go under the current working directory, e.g.
    // ./slots/COM3.
    const QString folder = QDir(logDir.isEmpty() ? QDir::currentPath() : logDir).filePath(QStringLiteral("slots/") + slot);
    // The folder is made before any engine opens a log in it.
    QDir().mkpath(folder);
    return {SlotLog(CmdLogFile, folder, "cmd"), SlotLog(DbgLogFile, folder, "dbg"), SlotLog(ComLogFile, folder, "com"),
            SlotLog(MainLogFile, folder, "main")};
}

QString Setting(const char *key) {
    // Trimmed, and empty when no settings are loaded, so callers fall back to their defaults in
    // either case.
    return AppSettings ? TrimText(AppSettings->GetVal(QString::fromLatin1(key))) : QString();
}

} // namespace

TLuHash StationDescription() {
    TLuHash description;
    const QString file = Setting("params");
    // An empty params setting searches the configurator's places; a named file is loaded on its
    // own.
    if (file.isEmpty())
        LoadParamsDescription(description, {ExeDir, ParentDir, ConfDirPrefix()});
    else
        description.Load(file, true);
    return description;
}

TProvisioningStation::TProvisioningStation(TStationObserver &observer) : fobserver(observer) {}

TProvisioningStation::~TProvisioningStation() {
    // Runs before the members are destroyed, so the slots stop while the job and audit they call
    // back into still exist.
    Stop();
}

QString TProvisioningStation::StationName() {
    const QString name = Setting("station");
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

QList<int> TProvisioningStation::StationPorts() {
    QString detail;
    const TLuStringList ports = TVeltraCommander::ListComPorts(detail);
    QList<int> result;
    // Entries that DecToInt turns into no positive number are dropped, and a repeated port keeps
    // only its first place: entries 3, 3, 5 give ports 3 and 5.
    for (int i = 0; i < ports.Count(); ++i) {
        const int port = int(DecToInt(ports[i], 0));
        if (port > 0 && !result.contains(port))
            result << port;
    }
    return result;
}

QString TProvisioningStation::AuditFileName(const QString &jobName) {
    const QString setting = Setting("audit");
    return setting.isEmpty() ? TStationAudit::DefaultFileName(AppDataDir, jobName) : setting;
}

bool TProvisioningStation::Start(const QString &jobFile, const TLuHash &description, QStringList &problems) {
    if (!LoadStationJob(jobFile, description, fjob, problems))
        return false;
    QString error;
    const QString audit = AuditFileName(fjob.name);
    // The report's name is the audit's base name with .csv, so an audit named x.csv would be its
    // own report; it is refused before anything is opened.
    if (QFileInfo(audit).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
        problems << QStringLiteral("audit=%1: the report is written beside the audit under the same name with .csv, "
                                   "which would overwrite it: name the audit .jsonl").arg(audit);
        return false;
    }
    // Opening reads the earlier records, so DoneBefore knows the trackers finished in a previous
    // run.
    if (!faudit.Open(audit, error)) {
        problems << error;
        return false;
    }
    const QList<int> ports = StationPorts();
    if (ports.isEmpty()) {
        problems << QStringLiteral("no ports: list the bench's ports in com_ports and map each with comN=PATH");
        return false;
    }
    // Set only once every check has passed; a refused Start creates no slot.
    fname = StationName();
    fsecrets = SecretParams(description);
    fstarted.start();
    // Every slot's logs and port are settled here; the engines only read the settings afterwards.
    for (int port : ports) {
        const QString slot = QStringLiteral("COM%1").arg(port);
        fslots.push_back(std::make_unique<TStationSlot>(*this, slot, port, sio_PortPath(port), SlotLogs(slot)));
        fslots.back()->Session().SetSecretKeys(fsecrets);
        AppLog(TAG, QStringLiteral("Slot %1: %2").arg(slot, sio_PortPath(port)), -1);
    }
    return true;
}

void TProvisioningStation::Stop() {
    for (const auto &slot : fslots)
        slot->Stop();
}

bool TProvisioningStation::DoneBefore(const QString &imei) const {
    // Keyed on the IMEI and the job's hash, so the same tracker under a job whose content changed
    // is not counted as done.
    return faudit.DoneBefore(imei, fjob.sha256);
}

bool TProvisioningStation::Record(TAuditRecord &record, QString &error) {
    record.time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    record.station = fname;
    // Example: station bench1 and slot COM3 give the id bench1/<time>/COM3, with the UTC time in
    // milliseconds.
    record.id = fname + u'/' + record.time + u'/' + record.slot;
    record.job = fjob.name;
    record.jobSha256 = fjob.sha256;
    // A secret is recorded as written and verified, never by its value.
    for (auto &[key, value] : record.written)
        if (fsecrets.contains(key))
            value = QStringLiteral("***");
    // Counters change only after the audit holds the record; a failed append returns false without
    // counting it.
    if (!faudit.Append(record, error))
        return false;
    (record.result == u"done" ? fdone : ffailed)++;
    AppLog(TAG, QStringLiteral("%1 %2 %3 (%4 written)%5")
                    .arg(record.slot, record.imei, record.result)
                    .arg(record.written.size())
                    .arg(record.reason.isEmpty() ? QString() : QStringLiteral(": ") + record.reason),
           -1);
    QString csvError;
    // A report failure only warns; the record is already in the audit and still counts as kept.
    if (!faudit.AppendCsv(record, csvError))
        fobserver.Warning(csvError);
    fobserver.Recorded(record);
    return true;
}

void TProvisioningStation::NotRecorded(const TAuditRecord &record, const QString &error) {
    ++ffailed;
    AppLog(TAG, QStringLiteral("%1 %2 %3 NOT RECORDED: %4").arg(record.slot, record.imei, record.result, error), -1);
    fobserver.NotRecorded(record, error);
}

void TProvisioningStation::SlotChanged(const TSlotState &state) {
    if (state.stage == TSlotStage::Skipped)
        ++fskipped;
    fobserver.SlotChanged(state);
}

TStationSummary TProvisioningStation::Summary() const {
    TStationSummary summary;
    summary.done = fdone;
    summary.failed = ffailed;
    summary.skipped = fskipped;
    for (const auto &slot : fslots) {
        // An active stage counts as in progress and Waiting as waiting; any other stage counts in
        // neither.
        if (StageActive(slot->State().stage))
            ++summary.inProgress;
        else if (slot->State().stage == TSlotStage::Waiting)
            ++summary.waiting;
    }
    // Example: 30 done after 5,400,000 ms gives 1.5 hours and 20 per hour. Before Start the timer
    // is invalid, so hours is 0 and the rate is 0 rather than a division by zero.
    const double hours = double(fstarted.isValid() ? fstarted.elapsed() : 0) / 3'600'000.0;
    summary.perHour = hours > 0 ? fdone / hours : 0;
    return summary;
}
