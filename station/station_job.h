// A provisioning job as the station reads it: a key/value file naming the configuration every tracker
// gets, an optional table of each tracker's own values (by IMEI), an optional firmware image with the
// version it carries, the password and whether to verify by reading back. It is loaded and checked
// as a whole before any tracker is touched: a job the description refuses, or a file or table that
// cannot be read as meant, does not start, and every reason is said.
#pragma once

#include "LuHash.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

struct TStationJob {
    QString file, name;
    QString configFile, tableFile, firmwareFile, firmwareVersion, password;
    bool verify = true;
    QList<std::pair<QString, QString>> config; // the entries every tracker gets, in the file's order
    QStringList tableKeys;                      // the per-tracker keys, in the table's column order
    QHash<QString, QStringList> tableRows;      // values by IMEI, in tableKeys' order
    QString sha256;                             // of the job's whole content: its file and every file it names

    // The entries one tracker gets: the configuration with its own values over it. False, with the
    // reason, when the job has per-tracker keys and the tracker is not in the table.
    bool EntriesFor(const QString &imei, QList<std::pair<QString, QString>> &entries, QString &why) const;
};

// Where the files a job names may lie. A job written on this machine may name any file; a job that
// came over the network may name only files of its own folder (relative paths without "..", and no
// symbolic link on the way), so that it can never make the station read anything else.
enum class TJobFiles { Anywhere, OwnFolderOnly };

// Loads and checks `fileName` against the parameter description. False, with one reason a line, when
// the job may not start. A reason never quotes the value of a secret parameter.
bool LoadStationJob(const QString &fileName, const TLuHash &description, TStationJob &job, QStringList &problems,
                    TJobFiles files = TJobFiles::Anywhere);

// The keys a job names files with, in the order their contents enter the job's SHA-256.
const QStringList &JobFileKeys();
// A path as a job received over the network may give it: relative, and never above its folder.
bool IsOwnFolderPath(const QString &path);
