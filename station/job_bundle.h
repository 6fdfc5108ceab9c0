// A job as one message: the job file and every file it names (configuration, table, firmware image),
// each under the path the job gives it, with the SHA-256 of the job's whole content as the station
// computes it (the job file, then the configuration, the table and the image). The office packs it,
// a station unpacks it into a folder of its own and refuses it when the hash does not match.
//
// A station takes nothing from a bundle on trust: its size and file count are limited before it is
// decoded, every path is one of the job's own folder, the hash is checked before anything is written
// or parsed, and a bundle refused for any reason leaves nothing on disk.
#pragma once

#include "LuHash.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// The job file, its configuration, table and firmware image: a bundle never carries more.
constexpr int MaxBundleFiles = 4;
// A firmware image is at most a few megabytes; base64 and the rest stay well below this (the broker
// configuration shipped takes no larger message).
constexpr qint64 DefaultMaxBundleBytes = 16LL * 1024 * 1024;

// Packs `jobFile` after checking it as a station would; false, with the reasons, when it may not go.
bool PackJobBundle(const QString &jobFile, const TLuHash &description, QByteArray &bundle, QString &name,
                   QString &error);

// A job as a station received it: its file once unpacked, its name, and when the office published it
// (UTC, ISO 8601; empty from an office that did not say).
struct TReceivedJob {
    QString file, name, published;
};

// Unpacks into `folder` (made readable by its owner only). False, with the reason, when the bundle is
// larger than `maxBytes`, is not one, names a path outside the folder or a file its job does not use,
// its content does not match its hash, or the job it holds may not start; nothing is left on disk
// then (the name is filled as far as the bundle tells it). A folder already holding this bundle is
// reused.
bool UnpackJobBundle(const QByteArray &bundle, const QString &folder, const TLuHash &description, qint64 maxBytes,
                     TReceivedJob &job, QString &error);

// A withdrawal as the office publishes it, kept by the broker in the job's place: a station that was
// away when the job was withdrawn hears of it when it comes back.
QByteArray WithdrawalMessage();
bool IsWithdrawal(const QByteArray &message);
// When the withdrawal was made (UTC, ISO 8601); empty for an empty message. A withdrawal older than a
// job published again under the same name does not concern that job.
QString WithdrawalTime(const QByteArray &message);

// Removes the job folders under `root` that are not in `keep`, except the `newest` most recent ones,
// and every unpacking that was cut short.
void RemoveOldJobFolders(const QString &root, const QSet<QString> &keep, int newest);
