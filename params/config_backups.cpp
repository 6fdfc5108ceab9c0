/*
 * Keeps configuration backups for each tracker under "backups/" in the data folder, with one
 * subfolder per sanitized IMEI. WriteBackup makes both folders private and writes the
 * configuration as "key=value" lines under a timestamped name from FreeName. It then lists the
 * folder newest first through ListBackups and deletes every file past `keep`. OrderKey gives that
 * order, so that backups made within one millisecond sort by their number.
 */
#include "config_backups.h"

#include "LuFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Cuts the text to 64 characters and turns each character other than a letter, digit, "_" or "-"
// into "_", so "35 12/4" becomes "35_12_4". An empty text becomes "unknown".
QString SafeName(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString name = text.left(64);
    name.replace(unsafe, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

// The data folder is joined without a separator, so it must already end with one.
QString BackupsRoot(const QString &dataDir) {
    return dataDir + QStringLiteral("backups/");
}

// A name not taken yet: two backups within one millisecond get "-2", "-3" after the time.
QString FreeName(const QDir &folder, const QString &stamp, const QString &reason) {
    QString name = stamp + u'-' + reason + QStringLiteral(".cfg");
    for (int n = 2; folder.exists(name); ++n)
        name = stamp + u'-' + QString::number(n) + u'-' + reason + QStringLiteral(".cfg");
    return name;
}

// The order of backups by name: the time, then the number FreeName gave within one millisecond (none
// counts as 1). Plain name order would put "…-123-2-write" before "…-123-firmware" and "-10-" before "-9-".
QString OrderKey(const QString &name) {
    static const QRegularExpression stamped(QStringLiteral("^(\\d{8}-\\d{6}-\\d{3})-(?:(\\d{1,6})-)?"));
    const QRegularExpressionMatch match = stamped.match(name);
    if (!match.hasMatch())
        return name;
    // An absent number counts as 1 and is padded to six digits, so "-9-" gives "000009" and "-10-"
    // gives "000010", which sorts after it.
    const int number = match.captured(2).isEmpty() ? 1 : match.captured(2).toInt();
    return match.captured(1) + QStringLiteral("-%1").arg(number, 6, 10, QLatin1Char('0'));
}

} // namespace

QString BackupFolder(const QString &dataDir, const QString &imei) {
    return BackupsRoot(dataDir) + SafeName(imei) + u'/';
}

QStringList ListBackups(const QString &dataDir, const QString &imei) {
    const QDir folder(BackupFolder(dataDir, imei));
    QStringList paths;
    QStringList names = folder.entryList({QStringLiteral("*.cfg")}, QDir::Files);
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const QString keyA = OrderKey(a), keyB = OrderKey(b);
        // Descending, so the newest comes first. Equal keys, such as one stamp and number with
        // different reasons, fall back to descending names.
        return keyA != keyB ? keyA > keyB : a > b;
    });
    for (const QString &name : names)
        paths << folder.filePath(name);
    return paths;
}

QStringList BackupDevices(const QString &dataDir) {
    // The device subfolders in name order, that is, the sanitized IMEIs.
    return QDir(BackupsRoot(dataDir)).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString WriteBackup(const QString &dataDir, const QString &imei, const TLuHash &config, const QString &reason,
                    int keep, QString &error) {
    const QString folder = BackupFolder(dataDir, imei);
    // A tracker's configuration holds its passwords: readable by the user only.
    if (!ForcePrivateDirs(BackupsRoot(dataDir)) || !ForcePrivateDirs(folder)) {
        error = QStringLiteral("cannot create the folder ") + folder;
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString path = folder + FreeName(QDir(folder), stamp, SafeName(reason));
    if (!WriteTextFileWhole(path, config.AsText(QStringLiteral("="), QStringLiteral("\r\n")), error))
        return {};
    MakeOwnerOnly(path);
    const QStringList backups = ListBackups(dataDir, imei);
    // A `keep` of 0 or less still keeps one file, the newest.
    for (qsizetype i = qMax(keep, 1); i < backups.size(); ++i)
        QFile::remove(backups[i]);
    return path;
}
