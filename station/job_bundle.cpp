/*
 * Packs a station job and the files it names into one compact JSON message, with each file's
 * contents in base64 and the job's SHA-256, and unpacks such a message into a folder of the
 * station. Unpacking goes ReadBundle (size, shape, paths, base64), then CheckContent (hash rebuilt
 * from what the job file names), then WriteFiles into a ".part" folder that is renamed into place.
 * Last, the job is loaded back from disk and its hash compared again. Withdrawal messages and the
 * pruning of old job folders share the same JSON shape and the ".part" suffix.
 */
#include "job_bundle.h"

#include "LuFiles.h"
#include "param_description.h"
#include "station_job.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <algorithm>

namespace {

// A refused job's reasons travel to the office: enough of them to act on, never an unbounded list.
constexpr int MaxReasonLines = 10;
// Names repeated in a reason are cut to this many characters.
constexpr qsizetype MaxShownPath = 80;
// UnpackJobBundle writes into folder + this suffix, and RemoveOldJobFolders deletes any folder
// ending in it whatever its age or keep entry.
const QString PartSuffix = QStringLiteral(".part");

// False only when the file cannot be opened; bytes is left untouched then.
bool ReadAll(const QString &path, QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

// A name from the message as it may be repeated in a reason: short and on one line.
QString Shown(const QString &text) {
    QString shown = text.left(MaxShownPath);
    // Control characters such as a newline or tab become '?', so a name from the message cannot
    // add lines of its own to a reason.
    std::replace_if(shown.begin(), shown.end(), [](QChar c) { return c.category() == QChar::Other_Control; }, u'?');
    return shown;
}

// The bundle's files, decoded and checked, before anything is written.
struct TBundle {
    QString name, jobPath, sha256, published;
    QHash<QString, QByteArray> files; // by clean relative path
};

// The size limit is checked before any JSON is parsed, so an oversized message costs no decoding.
bool ReadBundle(const QByteArray &message, qint64 maxBytes, TBundle &bundle, QString &error) {
    if (message.size() > maxBytes) {
        error = QStringLiteral("the job is %1 bytes, over the limit of %2 (setting job_max_mb)")
                    .arg(message.size())
                    .arg(maxBytes);
        return false;
    }
    // A message that is not a JSON object gives an empty object here, which the format check below
    // refuses with the generic "not a job" reason.
    const QJsonObject o = QJsonDocument::fromJson(message).object();
    bundle.name = o.value("name").toString();
    bundle.jobPath = QDir::cleanPath(o.value("job").toString());
    bundle.sha256 = o.value("sha256").toString();
    bundle.published = o.value("published").toString().left(40);
    const QJsonObject files = o.value("files").toObject();
    // The hash is checked only for its length of 64 here; CheckContent compares its value.
    if (o.value("format").toInt() != 1 || o.value("job").toString().isEmpty() || bundle.sha256.size() != 64) {
        error = QStringLiteral("not a job: the message lacks its job file, name or SHA-256");
        return false;
    }
    if (files.size() > MaxBundleFiles) {
        error = QStringLiteral("the job carries %1 files; a job has at most %2 (itself, a configuration, a table and a "
                               "firmware image)")
                    .arg(files.size())
                    .arg(MaxBundleFiles);
        return false;
    }
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = QDir::cleanPath(it.key());
        // Keys are compared after cleaning, so "cfg/x.ini" and "cfg//x.ini" both become
        // "cfg/x.ini" and the second is refused as a duplicate.
        if (!IsOwnFolderPath(it.key()) || bundle.files.contains(path)) {
            error = QStringLiteral("the job names a file outside its folder: ") + Shown(it.key());
            return false;
        }
        auto decoded = QByteArray::fromBase64Encoding(it.value().toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            error = QStringLiteral("the job's file %1 is damaged (not base64)").arg(Shown(it.key()));
            return false;
        }
        bundle.files.insert(path, std::move(*decoded));
    }
    // jobPath was cleaned the same way as the keys, so "./job.ini" still finds "job.ini".
    if (!bundle.files.contains(bundle.jobPath)) {
        error = QStringLiteral("not a job: the message lacks its job file, name or SHA-256");
        return false;
    }
    return true;
}

// The files the job file names, each one the bundle carries, hashed in the station's order; false
// when the job names a file the bundle lacks, the bundle carries one its job does not name, or the
// content does not match the hash the office computed.
bool CheckContent(const TBundle &bundle, QString &error) {
    // The decoder keeps its error state across the call, which hasError reads below.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QByteArray &jobBytes = bundle.files.value(bundle.jobPath);
    // The three leading marker bytes are dropped only for the text; the hash below still takes
    // jobBytes whole, marker included.
    const QString jobText = utf8(jobBytes.startsWith("\xEF\xBB\xBF") ? jobBytes.mid(3) : jobBytes);
    if (utf8.hasError()) {
        error = QStringLiteral("the job file is not UTF-8 text");
        return false;
    }
    // For a job at the bundle's top this is ".", and cleanPath("./cfg.ini") gives "cfg.ini",
    // matching the bundle's keys.
    const QString jobFolder = QFileInfo(bundle.jobPath).path();
    const QList<TConfigEntry> entries = ConfigEntries(jobText);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(jobBytes);
    QSet<QString> named{bundle.jobPath};
    // The hash takes the job file, then each named file in JobFileKeys order; keys absent or empty
    // in the job are skipped and add nothing.
    for (const QString &key : JobFileKeys()) {
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const TConfigEntry &e) { return e.key == key; });
        if (entry == entries.end() || entry->value.isEmpty())
            continue;
        const QString path = QDir::cleanPath(jobFolder + u'/' + entry->value);
        if (!IsOwnFolderPath(entry->value) || !bundle.files.contains(path)) {
            error = QStringLiteral("the job's %1 is not one of the files it carries").arg(key);
            return false;
        }
        named.insert(path);
        hash.addData(bundle.files.value(path));
    }
    // named holds the job file and every distinct path it names; a bundle of 3 files whose job
    // names 1 gives 2 here and is refused.
    if (named.size() != bundle.files.size()) {
        error = QStringLiteral("the job carries a file its job file does not name");
        return false;
    }
    // toHex gives lowercase digits, so the message's hash must be lowercase to match.
    if (QString::fromLatin1(hash.result().toHex()) != bundle.sha256) {
        error = QStringLiteral("the job's content does not match its SHA-256 (changed or damaged on the way)");
        return false;
    }
    return true;
}

// Writes every file under `folder`, which must not exist yet; readable by the owner only.
bool WriteFiles(const TBundle &bundle, const QString &folder, QString &error) {
    if (!ForcePrivateDirs(folder)) {
        error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    for (auto it = bundle.files.begin(); it != bundle.files.end(); ++it) {
        const QString path = QDir(folder).filePath(it.key());
        QFile file(path);
        // NewOnly makes a file that already exists an error, and MakeOwnerOnly runs right after
        // the file is created, before any content is written; a short write or a failed flush also
        // fails.
        if (!ForcePrivateDirs(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !MakeOwnerOnly(path) || file.write(*it) != it->size() || !file.flush()) {
            error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    return true;
}

} // namespace

bool PackJobBundle(const QString &jobFile, const TLuHash &description, QByteArray &bundle, QString &name,
                   QString &error) {
    TStationJob job;
    QStringList problems;
    if (!LoadStationJob(jobFile, description, job, problems, TJobFiles::OwnFolderOnly)) {
        error = problems.join(u'\n');
        // The hint is added only when a problem is about a file outside the job's folder.
        if (error.contains(QStringLiteral("must name a file of the job's own folder")))
            error += QStringLiteral("\na published job carries only files beside or below its job file, named by "
                                    "relative paths");
        return false;
    }
    const QDir folder = QFileInfo(job.file).dir();
    QJsonObject files;
    // At most four files: the job itself and whichever of its configuration, table and firmware it
    // names; empty paths are skipped.
    for (const QString &path : {job.file, job.configFile, job.tableFile, job.firmwareFile}) {
        if (path.isEmpty())
            continue;
        QByteArray bytes;
        if (!ReadAll(path, bytes)) {
            error = QStringLiteral("%1 cannot be read").arg(path);
            return false;
        }
        // Paths are stored relative to the job's folder; OwnFolderOnly above keeps them beside or
        // below it.
        files.insert(folder.relativeFilePath(path), QString::fromLatin1(bytes.toBase64()));
    }
    name = job.name;
    // The keys written here are the ones ReadBundle reads back, with "format" 1.
    bundle = QJsonDocument(QJsonObject{{"format", 1},
                                       {"name", job.name},
                                       {"published", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                                       {"sha256", job.sha256},
                                       {"job", folder.relativeFilePath(job.file)},
                                       {"files", files}})
                 .toJson(QJsonDocument::Compact);
    return true;
}

bool UnpackJobBundle(const QByteArray &message, const QString &folder, const TLuHash &description, qint64 maxBytes,
                     TReceivedJob &received, QString &error) {
    TBundle bundle;
    const bool read = ReadBundle(message, maxBytes, bundle, error);
    // Name and published time are filled even when reading fails, so a refusal can still name the
    // job; file stays empty until the job is on disk.
    received = {QString(), Shown(bundle.name), Shown(bundle.published)};
    if (!read || !CheckContent(bundle, error))
        return false;
    // An existing folder is not rewritten; the reload below still compares the hash of what it
    // holds.
    const bool created = !QFileInfo(folder).isDir();
    if (created) {
        // Written aside and moved into place whole: a station killed meanwhile leaves no half job.
        const QString part = folder + PartSuffix;
        // A ".part" left by an earlier run that stopped midway is removed before writing afresh.
        QDir(part).removeRecursively();
        if (!ForcePrivateDirs(QFileInfo(folder).absolutePath()) || !WriteFiles(bundle, part, error) ||
            !QDir().rename(part, folder)) {
            // WriteFiles sets its own reason; a failed parent folder or rename leaves error empty
            // and gets this one.
            if (error.isEmpty())
                error = QStringLiteral("cannot move the job into %1").arg(folder);
            QDir(part).removeRecursively();
            return false;
        }
    }
    received.file = QDir(folder).filePath(bundle.jobPath);
    TStationJob job;
    QStringList problems;
    if (!LoadStationJob(received.file, description, job, problems, TJobFiles::OwnFolderOnly) ||
        job.sha256 != bundle.sha256) {
        // With 13 problems the reason keeps the first 10 and adds "(3 more)".
        if (problems.size() > MaxReasonLines)
            problems = problems.mid(0, MaxReasonLines) << QStringLiteral("(%1 more)").arg(problems.size() - MaxReasonLines);
        // Reasons name the job's own files by their place in the job, not by the station's folders.
        error = problems.isEmpty() ? QStringLiteral("the job's content does not match its SHA-256")
                                   : problems.join(u'\n').replace(QDir(folder).absolutePath() + u'/', QString());
        // A folder this bundle had made before may be the job at work: it stays.
        if (created)
            QDir(folder).removeRecursively();
        return false;
    }
    return true;
}

QByteArray WithdrawalMessage() {
    return QJsonDocument(QJsonObject{{"format", 1}, {"withdrawn", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}})
        .toJson(QJsonDocument::Compact);
}

// A JSON object carrying "withdrawn" also counts; any other message is a job.
bool IsWithdrawal(const QByteArray &message) {
    // An empty message is how offices withdrew a job before: the broker then forgets the job.
    return message.isEmpty() || QJsonDocument::fromJson(message).object().contains(QStringLiteral("withdrawn"));
}

QString WithdrawalTime(const QByteArray &message) {
    // Empty when the message has no "withdrawn" string; cut to 40 characters like "published".
    return QJsonDocument::fromJson(message).object().value(QStringLiteral("withdrawn")).toString().left(40);
}

void RemoveOldJobFolders(const QString &root, const QSet<QString> &keep, int newest) {
    // QDir::Time lists the newest folders first, so the ones kept by count are the most recent.
    const QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    int kept = 0;
    for (const QFileInfo &info : folders) {
        const bool part = info.fileName().endsWith(PartSuffix);
        // Folders in keep are not counted against newest: with newest 2 and folders A (kept), B,
        // C, D, the folders A, B and C stay and D goes. keep must hold absolute paths to match.
        if (!part && (keep.contains(info.absoluteFilePath()) || kept++ < newest))
            continue;
        QDir(info.absoluteFilePath()).removeRecursively();
    }
}
