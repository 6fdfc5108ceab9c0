/*
 * Sits between one command engine and a listener. HandleDetailed dispatches the engine's progress
 * and application notifications; each command result goes through CommandAnswered, which routes
 * reads, writes and the internal markers to their handlers and then always calls CommandDone.
 * Three stores are kept: fvalues for the front end, freported for what the device last reported or
 * confirmed, and fexact for the same values as raw answer text. fhaveReport and fbackedUp decide
 * whether BackupBefore has to save freported, which Write and UpdateFirmware call before they
 * queue anything. fsecrets masks values in every log line.
 */
#include "veltra_session.h"

#include "LuSecrets.h"
#include "LuUtils.h"
#include "common.h"
#include "config_backups.h"

namespace {


// An answer's text after the command's name and its separator, as the tracker sent it: lines joined
// by CR, nothing taken out but the blanks around the whole.
QString ExactAnswer(const QString &name, const QStringList &lines) {
    // Drops the name and one separator character, then a leading "=" with its blanks: for "APN",
    // ["APN = net"] gives "net", and ["KEY=a", "b"] gives "a\rb".
    QString text = TrimText(lines.join(u'\r').mid(name.size() + 1));
    if (text.startsWith(u'='))
        text = TrimText(text.mid(1));
    return text;
}

} // namespace

QString VersionText(int version) {
    return IntToDec(4, version);
}

TVeltraSession::TVeltraSession(TSessionListener &listener, const TEngineLogs &logs, int port)
    : flistener(listener), fmainLog(logs.main), fengine(std::make_unique<TVeltraCommander>(this, logs, port)) {}

TVeltraSession::~TVeltraSession() {
    // Stopped before any member is destroyed, so the notifications the engine sends while stopping
    // still find whole stores and a live listener.
    Stop();
    // The log and progress windows reach the program's session through this handle: never a gone one.
    if (MainWindowHandle == this)
        MainWindowHandle = nullptr;
}

// The engine reports the device absent while it stops; the listener handles that as usual.
void TVeltraSession::Stop() {
    fengine->Stop();
}

void TVeltraSession::Log(const QString &text) const {
    AppLogTo(fmainLog, TAG, text, -1);
}

// The main log is read and passed around: a secret's value (and the password) shows as "***".
QString TVeltraSession::ShownCommand(const TDeviceCommand &command) const {
    return WithoutSecrets(command.Name(), fsecrets);
}

void TVeltraSession::HandleNotification(quint32 msg, int code, qint64 value, const QString &text) {
    // Plain notifications take the detailed path with no detail, so a command result among them
    // falls back to the engine's last command.
    HandleDetailed(msg, code, value, text, std::any());
}

void TVeltraSession::HandleDetailed(quint32 msg, int code, qint64 value, const QString &text,
                                    const std::any &detail) {
    if (msg == ProgressMessage) {
        // Code 20 comes from the progress window's cancel button; the others from the engine.
        if (code == PROGRESS_CANCEL) {
            // Only value 1 from the cancel button cancels; other values are ignored.
            if (value == 1)
                Cancel();
        } else {
            flistener.Progress(code, value, text);
        }
        return;
    }
    if (msg != AppMessage)
        return;
    switch (code) {
    case MSG_DEV_CMD:
        // A result attached to the notification is used as is; otherwise, only while a
        // notification is being served, one is rebuilt from the engine's last command and answer,
        // with success from a nonzero value and no lines.
        if (const auto *result = std::any_cast<TCmdResult>(&detail))
            CommandAnswered(*result);
        else if (ServingNotification())
            CommandAnswered({TDeviceCommand::FromLine(fengine->LastCmd()), value != 0, fengine->LastAns(), {}});
        break;
    case MSG_DEV_PRESENT:
        PresenceChanged(value);
        break;
    case MSG_DEV_INFO: {
        Log(QStringLiteral("MSG_DEV_PRESENT: ") + QString::number(value));
        Log(QStringLiteral("Device info updated"));
        const TDeviceIdentity id = PublishedIdentity();
        LogDeviceDetails(id);
        flistener.IdentityUpdated(id);
        break;
    }
    case MSG_DEV_MESSAGE:
        flistener.Message(text);
        break;
    case MSG_DEV_PASSWORD:
        flistener.PasswordWanted();
        break;
    case MSG_DEV_SEND_STR:
        SendRaw(text);
        break;
    case MSG_PORT_DENIED:
        flistener.PortDenied(text);
        break;
    default:
        break;
    }
}

// The identity the engine published with the notification being handled.
TDeviceIdentity TVeltraSession::PublishedIdentity() const {
    // Outside a notification the engine's current identity is used; while serving, it is assembled
    // from the engine's separate device accessors.
    if (!ServingNotification())
        return fengine->Identity();
    return {fengine->DevPresent(), fengine->DevName(), fengine->DevIMEI(), fengine->DevHwVersion(),
            fengine->DevSwVersion()};
}

void TVeltraSession::LogDeviceDetails(const TDeviceIdentity &id) const {
    Log(QStringLiteral("  Type:  ") + id.name);
    Log(QStringLiteral("  IMEI:  ") + id.imei);
    Log(QStringLiteral("  VerHw: ") + VersionText(id.hw));
    Log(QStringLiteral("  VerSw: ") + VersionText(id.sw));
}

void TVeltraSession::PresenceChanged(qint64 value) {
    Log(QStringLiteral("MSG_DEV_PRESENT: ") + QString::number(value));
    // Positive means present; zero or negative means gone, and a negative value sets `forget`,
    // e.g. -1 gives DeviceAbsent(true).
    if (value > 0) {
        Log(QStringLiteral("Device connected"));
        const TDeviceIdentity id = PublishedIdentity();
        LogDeviceDetails(id);
        flistener.DevicePresent(id);
        return;
    }
    Log(QStringLiteral("Device disconnected"));
    // What the gone tracker reported is no backup of the one found next.
    freported.Clear();
    // The flags are reset too, so the next BackupBefore neither saves the old report nor treats it
    // as saved; fvalues is left as it was.
    fexact.Clear();
    fhaveReport = fbackedUp = false;
    flistener.DeviceAbsent(value < 0);
}

void TVeltraSession::SimulatePresence() {
    // Goes through the same notification path, so PresenceChanged runs with value 1.
    SendNotification(this, AppMessage, MSG_DEV_PRESENT, 1);
}

void TVeltraSession::CommandAnswered(const TCmdResult &result) {
    const TDeviceCommand &cmd = result.command;
    Log(QStringLiteral("MSG_DEV_CMD: ") + ShownCommand(cmd) + QStringLiteral(" -> ") +
        QString::number(result.success ? 1 : 0));
    if (cmd.IsPassword()) {
        // Device info is requested after a password answer, whether or not the password was
        // accepted.
        Queue(TDeviceCommand::Internal(TDeviceCommand::GetDevInfo));
    } else if (cmd.kind == TDeviceCommand::dcRead) {
        ReadAnswered(result);
    } else if (cmd.IsInternal(TDeviceCommand::WriteDone)) {
        Log(QStringLiteral("Configuration writed OK"));
        const QString refused = ftally.refused.join(QStringLiteral(", "));
        Log(QStringLiteral("Write summary: %1 written, %2 refused").arg(ftally.written).arg(ftally.refused.size()) +
            (refused.isEmpty() ? QString() : QStringLiteral(": ") + refused));
        flistener.WriteDone(ftally);
    } else if (cmd.IsInternal(TDeviceCommand::Close)) {
        flistener.CloseRequested();
    } else {
        Log(QStringLiteral("CMD(") + ShownCommand(cmd) + QStringLiteral(") -> ") + (result.success ? "OK" : "ERROR") +
            QStringLiteral(" [") + ShownAnswer(result) + u']');
        if (cmd.kind == TDeviceCommand::dcWrite)
            WriteAnswered(result);
    }
    // Runs for every result, after the event it caused.
    flistener.CommandDone(result);
}

void TVeltraSession::ReadAnswered(const TCmdResult &result) {
    const TDeviceCommand &cmd = result.command;
    if (cmd.IsConfigRead()) {
        fvalues.Clear();
        // A full read replaces fvalues with the unescaped answer; freported is then rebuilt from
        // fvalues, and fexact from the answer's raw lines.
        fvalues.Assign(UnescapeText(result.answer), true, StdKeySeparators, QStringLiteral("\r"));
        freported.Clear();
        freported.Assign(&fvalues);
        fexact.Clear();
        fexact.Assign(ExactAnswer(cmd.key, result.lines), true, StdKeySeparators, QStringLiteral("\r"));
        // A failed read leaves no configuration the device can be said to hold: nothing to back up.
        fhaveReport = result.success;
        // A fresh report is not in any backup yet.
        fbackedUp = false;
        Log(QStringLiteral("Device config readed [%1]").arg(fvalues.Count()));
        flistener.ConfigRead(fvalues);
    } else if (result.success) {
        // Stays backed up only when the value read matches the saved report: a backup holding
        // speed=60 survives an answer of 60 but not 80, and the next BackupBefore then saves
        // again.
        fbackedUp = fbackedUp && freported.GetVal(cmd.key) == result.answer;
        freported.SetVal(cmd.key, result.answer);
        fexact.SetVal(cmd.key, ExactAnswer(cmd.key, result.lines));
        fhaveReport = true;
        // freported always takes the answer, fvalues only when the listener accepts it, so a value
        // edited in the front end is not overwritten.
        if (flistener.ValueRead(cmd.key, result.answer))
            fvalues.SetVal(cmd.key, result.answer);
    } else {
        // A failed single read changes no store; it is only logged.
        Log(QStringLiteral("Read device parameter [") + ShownCommand(cmd) + QStringLiteral(" -> ") + ShownAnswer(result) + u']');
    }
}

void TVeltraSession::WriteAnswered(const TCmdResult &result) {
    const TDeviceCommand &cmd = result.command;
    if (result.success) {
        ++ftally.written;
        fbackedUp = false;
        // freported records the value sent, fexact the answer's own text; the existing backup no
        // longer matches.
        freported.SetVal(cmd.key, cmd.value);
        fexact.SetVal(cmd.key, ExactAnswer(cmd.key, result.lines));
        fhaveReport = true;
        flistener.ValueConfirmed(cmd.key, cmd.value);
    } else {
        ftally.refused << cmd.key;
        flistener.ValueRefused(cmd.key, cmd.value, result.answer);
    }
}

void TVeltraSession::SetSecretKeys(const QSet<QString> &keys) {
    fsecrets = keys;
    // The password's key is always masked here even when `keys` omits it; the engine receives
    // `keys` as given.
    fsecrets.insert(TDeviceCommand::Password(QString()).key);
    fengine->SetSecretKeys(keys);
}

// The answer to a secret's own read or write is its value without its key: nothing of it is shown.
QString TVeltraSession::ShownAnswer(const TCmdResult &result) const {
    if (fsecrets.contains(result.command.key) && !result.answer.isEmpty())
        return QStringLiteral("***");
    return WithoutSecrets(result.answer, fsecrets, true);
}

bool TVeltraSession::ConfirmedExactly(const TCmdResult &result) {
    const TDeviceCommand &cmd = result.command;
    // Needs success, a first line beginning with "KEY=" and the answer equal to the sent value:
    // sent SPEED=120, "SPEED=100" fails, and so does "SPEED =120"; no lines at all also fails.
    return result.success && result.lines.value(0).startsWith(cmd.key + u'=') &&
           ExactAnswer(cmd.key, result.lines) == cmd.value;
}

void TVeltraSession::Queue(const TDeviceCommand &command) {
    fengine->PutCmd(command);
}

void TVeltraSession::ReadConfig() {
    Queue(TDeviceCommand::ReadConfig());
}

void TVeltraSession::ReadValue(const QString &key) {
    Queue(TDeviceCommand::Read(key));
}

void TVeltraSession::Refresh(const QStringList &keys) {
    if (!DevicePresent())
        return;
    for (const QString &key : keys)
        Queue(TDeviceCommand::Read(key, true));
}

bool TVeltraSession::Write(const QList<std::pair<QString, QString>> &entries, bool closeAfter) {
    // The backup comes before anything is queued; if it fails and the listener declines, the tally
    // and queue are untouched.
    if (!DevicePresent() || !BackupBefore(QStringLiteral("write")))
        return false;
    // Reset per batch so the summary counts only this batch's writes.
    ftally = {};
    for (const auto &[key, value] : entries)
        Queue(TDeviceCommand::Write(key, value));
    // Queued after every write so its answer arrives once they have all been answered.
    Queue(TDeviceCommand::Internal(TDeviceCommand::WriteDone));
    if (closeAfter)
        Queue(TDeviceCommand::Internal(TDeviceCommand::Close));
    return true;
}

bool TVeltraSession::UpdateFirmware(const QString &fileName) {
    if (!DevicePresent() || !BackupBefore(QStringLiteral("firmware")))
        return false;
    Queue(TDeviceCommand::Internal(TDeviceCommand::UpdateFirmware, fileName));
    return true;
}

void TVeltraSession::Reboot() {
    if (DevicePresent())
        Queue(TDeviceCommand::Internal(TDeviceCommand::Reboot));
}

void TVeltraSession::SendPassword(const QString &password) {
    // An empty password queues nothing.
    if (!password.isEmpty())
        Queue(TDeviceCommand::Password(password));
}

void TVeltraSession::SendRaw(const QString &text) {
    if (!DevicePresent())
        return;
    // Logged with secrets masked, then queued unmasked.
    Log(QStringLiteral("MSG_DEV_SEND_STR: ") + WithoutSecrets(text, fsecrets));
    Queue(TDeviceCommand::Internal(TDeviceCommand::SendText, text));
}

void TVeltraSession::DropQueued() {
    if (const int dropped = fengine->ClearQueue())
        Log(QStringLiteral("Dropped %1 queued commands").arg(dropped));
}

void TVeltraSession::Cancel() {
    fengine->Cancel();
}

bool TVeltraSession::BackupBefore(const QString &reason) {
    // Nothing reported yet means nothing to save; the change goes ahead.
    if (!fhaveReport) {
        Log(QStringLiteral("No configuration read from the device yet: no backup before the ") + reason);
        return true;
    }
    if (fbackedUp)
        return true;
    QString error;
    // Saves freported, not fvalues, under the app data folder and the device's IMEI; an empty path
    // means failure, with the reason in `error`.
    const QString path = WriteBackup(AppDataDir, Identity().imei, freported, reason, BackupKeep(), error);
    if (!path.isEmpty()) {
        Log(QStringLiteral("Backup of the device's configuration: ") + path);
        fbackedUp = true;
        return true;
    }
    Log(QStringLiteral("No backup of the device's configuration: ") + error);
    // The listener decides; its default declines, which stops the write or update.
    return flistener.GoOnWithoutBackup(error);
}
