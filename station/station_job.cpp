/*
 * Loads a job file and every file it names, checks them and computes one fingerprint of them.
 * LoadStationJob reads the job file as key=value entries and resolves config, table and firmware
 * against the job's folder. It parses the config and the table, checks their entries against the
 * parameter description, and feeds the job file, config, table and firmware, in that order, into
 * one SHA-256. It gathers every problem instead of stopping at the first, and the job counts as
 * loaded only when none were found. EntriesFor then gives a tracker the config with its table row
 * laid over it.
 */
#include "station_job.h"

#include "LuUtils.h"
#include "param_description.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace {

// Any line of a job, config or table file longer than this many characters refuses the whole file.
constexpr qsizetype MaxLineLength = 4096;
// The only keys a job file may hold; any other is reported as unknown.
const QStringList JobKeys{"name", "config", "table", "firmware", "firmware_version", "password", "verify"};

// The bytes of a file the job names; false, with the reason, when it cannot be read.
bool ReadBytes(const QString &path, const char *what, QByteArray &bytes, QStringList &problems) {
    QFile file(path);
    // A folder or anything else that is not a file is refused like a missing one, before open is
    // tried.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        problems << QStringLiteral("the %1 %2 cannot be read").arg(QLatin1String(what), path);
        return false;
    }
    bytes = file.readAll();
    return true;
}

// UTF-8 (with or without its mark) and no line longer than a person would write.
bool ReadText(const QString &path, const char *what, const QByteArray &bytes, QString &text, QStringList &problems) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    text = utf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (utf8.hasError()) {
        problems << QStringLiteral("the %1 %2 is not UTF-8 text").arg(QLatin1String(what), path);
        return false;
    }
    // CR LF, a lone CR and a lone LF each end a line, so the line numbers in problems match what
    // an editor shows.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].size() > MaxLineLength) {
            // Only the first over-long line is reported; i counts from zero, so the message adds
            // one.
            problems << QStringLiteral("%1 line %2: longer than %3 characters").arg(path).arg(i + 1).arg(MaxLineLength);
            return false;
        }
    return true;
}

QStringList SplitRow(const QString &line, QChar separator) {
    QStringList fields = line.split(separator);
    for (QString &field : fields)
        field = TrimText(field);
    return fields;
}

// IMEI;KEY;KEY... then one row per tracker, fields separated by ";" or "," as the header is.
void ParseTable(const QString &path, const QString &text, TStationJob &job, QList<TConfigEntry> &checked,
                QStringList &problems) {
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    qsizetype first = 0;
    // Blank lines before the header are skipped; a file of only blank lines has no header.
    while (first < lines.size() && TrimText(lines[first]).isEmpty())
        ++first;
    if (first == lines.size()) {
        problems << path + QStringLiteral(": no header line IMEI;KEY...");
        return;
    }
    // The header alone decides the separator: any ';' in it means ';', otherwise ','. Example:
    // "IMEI,apn;pin" splits into "IMEI,apn" and "pin" and then fails the IMEI check.
    const QChar separator = lines[first].contains(u';') ? u';' : u',';
    const QStringList header = SplitRow(lines[first], separator);
    // A header of IMEI alone names no keys and is refused as well.
    if (header.value(0).compare(QStringLiteral("IMEI"), Qt::CaseInsensitive) != 0 || header.size() < 2) {
        problems << QStringLiteral("%1 line %2: the header must be IMEI and the keys").arg(path).arg(first + 1);
        return;
    }
    job.tableKeys = header.mid(1);
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        if (TrimText(lines[i]).isEmpty())
            continue;
        const QStringList fields = SplitRow(lines[i], separator);
        const int line = int(i + 1);
        // A row with the wrong count is reported and skipped, and reading goes on, so every bad
        // row is listed in one pass.
        if (fields.size() != header.size()) {
            problems << QStringLiteral("%1 line %2: %3 fields, the header has %4")
                            .arg(path).arg(line).arg(fields.size()).arg(header.size());
            continue;
        }
        const QString &imei = fields[0];
        // An IMEI is exactly fifteen digits; fourteen or sixteen digits, or any other character,
        // fail.
        if (!QRegularExpression(QStringLiteral("^\\d{15}$")).match(imei).hasMatch()) {
            problems << QStringLiteral("%1 line %2: %3 is not an IMEI").arg(path).arg(line).arg(imei);
            continue;
        }
        // The first row of an IMEI is kept; a later duplicate is reported and not used.
        if (job.tableRows.contains(imei)) {
            problems << QStringLiteral("%1 line %2: IMEI %3 is in the table twice").arg(path).arg(line).arg(imei);
            continue;
        }
        job.tableRows.insert(imei, fields.mid(1));
        for (qsizetype k = 1; k < fields.size(); ++k)
            checked.append({line, header[k], fields[k]});
    }
}

// `relative` leads to a place inside `folder` and no symbolic link lies on the way there.
bool InsideWithoutLinks(const QDir &folder, const QString &relative) {
    if (!IsOwnFolderPath(relative))
        return false;
    QString path = folder.absolutePath();
    // Each step of the path is tested in turn, so a link anywhere on the way, not only at the end,
    // is refused. Example: for "fw/img.bin" both <folder>/fw and <folder>/fw/img.bin are tested.
    for (const QString &part : QDir::cleanPath(relative).split(u'/')) {
        path += u'/' + part;
        if (QFileInfo(path).isSymLink())
            return false;
    }
    return true;
}

} // namespace

const QStringList &JobFileKeys() {
    static const QStringList keys{"config", "table", "firmware"};
    return keys;
}

bool IsOwnFolderPath(const QString &path) {
    // Backslashes, colons and absolute paths are refused on every platform.
    if (path.isEmpty() || path.contains(u'\\') || path.contains(u':') || QDir::isAbsolutePath(path))
        return false;
    const QStringList parts = path.split(u'/');
    // Any ".." part refuses the path even where it would resolve inside, and a path that cleans to
    // nothing or "." names no file. Example: "a/../b" is refused, while "./b" and "a//b" pass.
    return std::none_of(parts.begin(), parts.end(), [](const QString &part) { return part == u".."; }) &&
           !QDir::cleanPath(path).isEmpty() && QDir::cleanPath(path) != u".";
}

bool LoadStationJob(const QString &fileName, const TLuHash &description, TStationJob &job, QStringList &problems,
                    TJobFiles files) {
    // The job and the problems are reset, so a failed load never keeps values from an earlier one.
    job = TStationJob();
    job.file = QFileInfo(fileName).absoluteFilePath();
    problems.clear();
    QByteArray jobBytes;
    QString jobText;
    // Without a readable UTF-8 job file nothing else can be known, so this is the only early
    // return.
    if (!ReadBytes(job.file, "job file", jobBytes, problems) || !ReadText(job.file, "job file", jobBytes, jobText, problems))
        return false;
    TLuHash settings;
    for (const TConfigEntry &entry : ConfigEntries(jobText)) {
        // An unknown or repeated key is reported; for a repeated key the first value is kept.
        if (!JobKeys.contains(entry.key))
            problems << QStringLiteral("%1 line %2: unknown key %3").arg(job.file).arg(entry.line).arg(entry.key);
        else if (settings.KeyIndex(entry.key) >= 0)
            problems << QStringLiteral("%1 line %2: %3 given twice").arg(job.file).arg(entry.line).arg(entry.key);
        else
            settings.SetVal(entry.key, entry.value);
    }
    const QDir folder = QFileInfo(job.file).dir();
    // An empty value gives an empty path. With OwnFolderOnly, a value outside the job's folder is
    // reported and also gives an empty path, so a later check such as "names no config" may add a
    // second problem.
    const auto path = [&](const char *key) {
        const QString value = settings.GetVal(QString::fromLatin1(key));
        if (value.isEmpty())
            return QString();
        if (files == TJobFiles::OwnFolderOnly && !InsideWithoutLinks(folder, value)) {
            problems << QStringLiteral("%1: %2 must name a file of the job's own folder").arg(job.file, QLatin1String(key));
            return QString();
        }
        // A relative value resolves against the job file's folder, not the working directory.
        return QDir::cleanPath(folder.absoluteFilePath(value));
    };
    job.name = settings.GetVal(QStringLiteral("name"));
    job.configFile = path("config");
    job.tableFile = path("table");
    job.firmwareFile = path("firmware");
    job.firmwareVersion = settings.GetVal(QStringLiteral("firmware_version"));
    job.password = settings.GetVal(QStringLiteral("password"));
    const QString verify = settings.GetVal(QStringLiteral("verify"));
    // verify defaults to on: empty or "1" means on, "0" off, and any other value is reported and
    // leaves it off.
    job.verify = verify.isEmpty() || verify == u"1";
    if (!verify.isEmpty() && verify != u"0" && verify != u"1")
        problems << job.file + QStringLiteral(": verify is 0 or 1, not ") + verify;
    if (job.name.isEmpty())
        problems << job.file + QStringLiteral(": the job has no name");
    if (job.configFile.isEmpty())
        problems << job.file + QStringLiteral(": the job names no config file");
    if (!job.firmwareFile.isEmpty() && job.firmwareVersion.isEmpty())
        problems << job.file + QStringLiteral(": firmware without firmware_version (the version the image carries)");
    bool versionIsNumber = false;
    // Example: "1207" passes while "1.2" and "v12" fail; an empty version is not reported here.
    job.firmwareVersion.toUInt(&versionIsNumber);
    if (!job.firmwareVersion.isEmpty() && !versionIsNumber)
        problems << job.file + QStringLiteral(": firmware_version is the software version as the tracker reports it "
                                              "(a whole number), not ") + job.firmwareVersion;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The job file's own bytes go in first, then each named file in the order below; a file that
    // is not named or cannot be read adds nothing.
    hash.addData(jobBytes);
    QList<TConfigEntry> checked;
    QByteArray bytes;
    QString text;
    if (!job.configFile.isEmpty() && ReadBytes(job.configFile, "config file", bytes, problems) &&
        ReadText(job.configFile, "config file", bytes, text, problems)) {
        hash.addData(bytes);
        for (const TConfigEntry &entry : ConfigEntries(text))
            if (WrittenByLoad(entry.key, entry.value)) {
                job.config.append({entry.key, entry.value});
                checked.append(entry);
            }
    }
    // Checks the queued entries and then clears them, so config and table problems are each
    // reported under their own file.
    const auto problemsOf = [&](const QString &file) {
        for (const TConfigProblem &p : CheckConfigEntries(checked, description))
            problems << QStringLiteral("%1 line %2: %3=%4: %5")
                            .arg(file)
                            .arg(p.entry.line)
                            .arg(p.entry.key, ShownValue(description, p.entry.key, p.entry.value), p.reason);
        checked.clear();
    };
    // The config is checked before the table is parsed, so the queue then holds only the table's
    // cells.
    problemsOf(job.configFile);
    if (!job.tableFile.isEmpty() && ReadBytes(job.tableFile, "table", bytes, problems) &&
        ReadText(job.tableFile, "table", bytes, text, problems)) {
        hash.addData(bytes);
        ParseTable(job.tableFile, text, job, checked, problems);
        problemsOf(job.tableFile);
    }
    // The image is hashed as raw bytes and never read as text, so no UTF-8 or line-length limit
    // applies to it.
    if (!job.firmwareFile.isEmpty() && ReadBytes(job.firmwareFile, "firmware image", bytes, problems))
        hash.addData(bytes);
    // The digest as hex: 64 lower-case characters.
    job.sha256 = QString::fromLatin1(hash.result().toHex());
    // The hash is filled in even when problems were found.
    return problems.isEmpty();
}

bool TStationJob::EntriesFor(const QString &imei, QList<std::pair<QString, QString>> &entries, QString &why) const {
    // Starts from the config; a job without a table gives every IMEI just the config.
    entries = config;
    if (tableKeys.isEmpty())
        return true;
    // With a table, an IMEI that is not in it is refused, and why names the table.
    const auto row = tableRows.constFind(imei);
    if (row == tableRows.constEnd()) {
        why = QStringLiteral("IMEI %1 is not in the table %2").arg(imei, tableFile);
        return false;
    }
    for (qsizetype k = 0; k < tableKeys.size(); ++k) {
        // A table key already in the config replaces that value where it stands; a new key is
        // appended. Example: config apn=a, pin=1 and a table column pin=7 give apn=a, pin=7.
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == tableKeys[k]; });
        if (same != entries.end())
            same->second = row->value(k);
        else
            entries.append({tableKeys[k], row->value(k)});
    }
    return true;
}
