#include "station_runner.h"

#include "common.h"
#include "job_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Earlier jobs kept besides those at work and waiting, for a person who wants to see what came.
constexpr int KeptJobFolders = 3;

} // namespace

TStationRunner::TStationRunner(const TLuHash &description, TFront front)
    : fdescription(description), ffront(std::move(front)) {}

TStationRunner::~TStationRunner() {
    Stop();
}

bool TStationRunner::JoinBroker(QString &error) {
    TStationUplink::TSetup setup;
    if (!ParseBrokerSettings(*AppSettings, setup.broker, error))
        return false;
    setup.station = TProvisioningStation::StationName();
    setup.group = AppSettings->GetVal(QStringLiteral("station_group")).trimmed();
    // The same id after a restart takes the old connection over; a station under another's name (and
    // so another user) does not push the real one off.
    setup.broker.clientId = QStringLiteral("veltra-station-%1-%2").arg(setup.station, setup.broker.user);
    setup.jobsFolder = fjobsFolder = AppDataDir + QStringLiteral("jobs");
    const qint64 maxMb = AppSettings->GetVal(QStringLiteral("job_max_mb")).toLongLong();
    setup.maxJobBytes = maxMb > 0 ? maxMb * 1024 * 1024 : DefaultMaxBundleBytes;
    setup.description = fdescription;
    // The audits of every job this station has worked: the one the settings name, and each job's own.
    setup.audits = [] {
        QStringList files;
        const QString named = AppSettings->GetVal(QStringLiteral("audit")).trimmed();
        if (!named.isEmpty())
            files << named;
        const QDir folder(QFileInfo(TStationAudit::DefaultFileName(AppDataDir, QStringLiteral("x"))).absolutePath());
        for (const QString &name : folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files))
            files << folder.filePath(name);
        return files;
    };
    setup.next = ffront.observer;
    // Started by the front end's next tick, not inside the broker's notification: a dialog there
    // would hold the network thread.
    // One rule decides which job is current when the broker keeps several for this station (its own
    // and its group's): the one published last. Every reconnection delivers them all again, in no
    // order that means anything, so the others are passed over, not started in turn.
    setup.jobArrived = [this](const TReceivedJob &job) {
        if ((fstation && fstation->Job().file == job.file) || fpending.file == job.file)
            return;
        const QString &latest = fpending.file.isEmpty() ? fcurrentPublished : fpending.published;
        if ((fstation || !fpending.file.isEmpty()) && job.published < latest) {
            ffront.say(QStringLiteral("Job %1 passed over: a job published later is current").arg(job.name));
            return;
        }
        ffront.say(QStringLiteral("Job %1 received").arg(job.name));
        fpending = job;
        // Jobs that are no longer current go; the one at work, the one waiting and the last few stay.
        QSet<QString> inUse{JobFolderOf(job.file)};
        if (fstation)
            inUse << JobFolderOf(fstation->Job().file);
        RemoveOldJobFolders(fjobsFolder, inUse, KeptJobFolders);
        if (!Idle())
            ffront.say(QStringLiteral("Job %1 waits until the slots at work have finished").arg(job.name));
    };
    // A withdrawal stays on the broker and comes again at every reconnection: it stops a job of its
    // name published before it, never one published again after it.
    setup.jobWithdrawn = [this](const QString &name, const QString &withdrawnAt) {
        const auto concerns = [&](const QString &jobName, const QString &published) {
            return BrokerTopics::Level(jobName) == name &&
                   (withdrawnAt.isEmpty() || (!published.isEmpty() && published <= withdrawnAt));
        };
        if (!fpending.file.isEmpty() && concerns(fpending.name, fpending.published)) {
            ffront.say(QStringLiteral("Job %1 withdrawn before it started").arg(fpending.name));
            fpending = {};
        }
        if (fstation && concerns(fstation->Job().name, fcurrentPublished)) {
            ffront.say(QStringLiteral("Job %1 withdrawn: the slots stop").arg(fstation->Job().name));
            StopStation();
        }
    };
    setup.say = ffront.say;
    fuplink = std::make_unique<TStationUplink>(setup);
    return fuplink->Start(error);
}

// The folder a received job was unpacked into (its job file may lie deeper in it); empty for a job
// that did not come from the broker.
QString TStationRunner::JobFolderOf(const QString &jobFile) const {
    const QString relative = QDir(fjobsFolder).relativeFilePath(jobFile);
    return relative.startsWith(QStringLiteral("..")) ? QString() : QDir(fjobsFolder).absoluteFilePath(relative.section(u'/', 0, 0));
}

TStationObserver &TStationRunner::Observer() {
    return fuplink ? static_cast<TStationObserver &>(*fuplink) : *ffront.observer;
}

bool TStationRunner::StartJob(const QString &file) {
    StopStation();
    fcurrentPublished.clear();
    fstation = std::make_unique<TProvisioningStation>(Observer());
    QStringList problems;
    if (!fstation->Start(file, fdescription, problems)) {
        fstation.reset();
        ffront.refused(problems);
        return false;
    }
    if (fuplink)
        fuplink->SetStation(fstation.get());
    ffront.started(*fstation);
    return true;
}

void TStationRunner::StartPendingWhenIdle() {
    if (fpending.file.isEmpty() || !Idle())
        return;
    const TReceivedJob job = std::exchange(fpending, {});
    if (StartJob(job.file))
        fcurrentPublished = job.published;
}

void TStationRunner::StopStation() {
    if (!fstation)
        return;
    fstation->Stop();
    fsummary = fstation->Summary();
    fauditFile = fstation->Audit().FileName();
    freportFile = fstation->Audit().CsvFileName();
    if (fuplink)
        fuplink->SetStation(nullptr);
    fstation.reset();
}

void TStationRunner::Stop() {
    StopStation();
    if (fuplink)
        fuplink->Stop();
    fuplink.reset();
}
