/*
 * Simulates the serial device on a port run by a single-threaded poll loop. Open loads the
 * parameters, creates a wake pipe and opens the port; Run then polls the port and the pipe until
 * Stop is called or the port fails. Serve feeds incoming bytes through TakeBytes into command
 * lines, and HandleLine answers each one through Answer and its helpers. Answers go into the
 * time-ordered fPending queue, and RunTimers moves them into the output buffer fOut when due,
 * which Flush writes out. After a reboot answer, the incoming bytes and the timers go to fLoader
 * until it reports Done.
 */
#include "TDevSim.h"

#include "LuUtils.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Every line the device sends ends with CR LF, including the echo, answers, garbage and
// unsolicited text.
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QString NoPassword = QStringLiteral("ERROR=no password");
const QString UnknownCommand = QStringLiteral("ERROR=unknown command");
// Bytes past this length in one command line are dropped until the line ends, so a line without a
// terminator cannot grow without bound.
constexpr qsizetype MaxLineBytes = 4096;
// Nobody has the port open: what piles up is dropped, as a serial line without a listener would.
constexpr qsizetype MaxBacklog = 65536;
// Delay before retrying an unsolicited line that had to wait for a quiet moment.
constexpr auto UnsolicitedRetry = 20ms;

TSimTime Now() {
    return TSimClock::now();
}

std::chrono::milliseconds Ms(int ms) {
    return std::chrono::milliseconds(ms);
}

// Bytes above 127, as a wrong baud rate gives, ended like a line: a line the client reads but can
// never take for an answer.
QByteArray Garbage() {
    // 32 bytes, each drawn from [128, 256), with CR LF appended: 34 bytes in all.
    QByteArray bytes(32, '\0');
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(128, 256));
    return bytes + LineEnd;
}

} // namespace

// The device starts locked exactly when a password was given. The loader reports through this
// object's Log, so it follows --verbose.
TDevSim::TDevSim(const TDevSimOptions &options)
    : fOptions(options), fLoader(options, [this](const QString &text) { Log(text); }),
      fLocked(!options.fPassword.isEmpty()) {}

TDevSim::~TDevSim() {
    for (const int fd : {fWakeRead, fWakeWrite})
        if (fd >= 0)
            ::close(fd);
}

// A missing configuration file fails the open instead of starting with no parameters.
bool TDevSim::Open(QString &error) {
    if (!fOptions.fConfigFile.isEmpty()) {
        if (!QFileInfo(fOptions.fConfigFile).isFile()) {
            error = QStringLiteral("no configuration file ") + fOptions.fConfigFile;
            return false;
        }
        fParams.Load(fOptions.fConfigFile, true);
    }
    int wake[2];
    // Non-blocking so that Stop never blocks on a full pipe; close-on-exec so that the descriptors
    // are not inherited by children.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QStringLiteral("cannot create a pipe: ") + SystemErrorText(-1);
        return false;
    }
    fWakeRead = wake[0];
    fWakeWrite = wake[1];
    // The first unsolicited line is due one period after opening, not immediately.
    fUnsolicitedAt = Now() + Ms(fOptions.fUnsolicitedPeriodMs);
    return fOptions.fDevice.isEmpty() ? fPort.OpenPty(error) : fPort.OpenDevice(fOptions.fDevice, error);
}

// The stop flag is checked once per pass, and Stop's byte on the pipe wakes a poll that would
// otherwise wait out its whole time-out.
int TDevSim::Run() {
    while (!fStopAsked.load()) {
        // POLLOUT is asked for only while output is waiting, or poll would return at once on every
        // pass.
        pollfd fds[2] = {{fPort.Fd(), short(POLLIN | (fOut.isEmpty() ? 0 : POLLOUT)), 0},
                         {fWakeRead, POLLIN, 0}};
        // A signal interrupting poll (EINTR) is not a failure: the loop goes round again and sees
        // the stop flag.
        if (poll(fds, 2, PollTimeoutMs(Now())) < 0 && errno != EINTR)
            return dsxPortLost;
        // Serve runs after every wake-up, including time-outs, because timers are only acted on
        // there.
        if (!Serve(Now(), fds[0].revents)) {
            Log(QStringLiteral("the port is gone"));
            return dsxPortLost;
        }
        if (fHangUp) {
            Log(QStringLiteral("hanging up"));
            fPort.Close();
            return dsxHangup;
        }
    }
    return dsxStopped;
}

void TDevSim::Stop() {
    fStopAsked.store(true);
    const char byte = 0;
    if (fWakeWrite >= 0) {
        // A full pipe has woken the loop already.
        [[maybe_unused]] const ssize_t written = ::write(fWakeWrite, &byte, 1);
    }
}

bool TDevSim::Serve(TSimTime now, short events) {
    // Hang-up and error events also lead to a read, so that fPort.Read can report the port as
    // lost. Bytes read before the loss are still processed.
    if (events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        QByteArray bytes;
        const bool alive = fPort.Read(bytes);
        TakeBytes(bytes, now);
        if (!alive)
            return false;
    }
    RunTimers(now);
    return Flush();
}

// Returns the milliseconds until the earliest of the next queued answer, the loader deadline and
// the next unsolicited line, or -1 (wait for ever) when none applies. The wait is rounded up, so
// 2.3 ms gives 3 and poll never wakes before the deadline. An overdue time gives 0.
int TDevSim::PollTimeoutMs(TSimTime now) const {
    TSimTime next = TSimTime::max();
    if (!fPending.empty())
        next = std::min(next, fPending.front().fDue);
    if (fInLoader)
        next = std::min(next, fLoader.Deadline());
    if (UnsolicitedOn())
        next = std::min(next, fUnsolicitedAt);
    if (next == TSimTime::max())
        return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return int(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
}

void TDevSim::RunTimers(TSimTime now) {
    // Only entries already due are sent. Queue keeps the due times non-decreasing, so checking the
    // front is enough.
    while (!fPending.empty() && fPending.front().fDue <= now) {
        Send(fPending.front().fBytes);
        fPending.pop_front();
    }
    if (fInLoader && now >= fLoader.Deadline()) {
        Send(fLoader.Tick(now));
        // The loader's answer to its tick is queued before checking whether it has finished.
        LeaveLoaderIfDone(now);
    }
    if (UnsolicitedOn() && now >= fUnsolicitedAt)
        SendUnsolicited(now);
}

void TDevSim::TakeBytes(const QByteArray &bytes, TSimTime now) {
    // Stops at a hang-up, so nothing after the faulted command is handled.
    for (qsizetype i = 0; i < bytes.size() && !fHangUp; ++i) {
        // Once HandleLine has started the loader, the rest of the same chunk goes to the loader in
        // one piece, not to the command parser.
        if (fInLoader) {
            Send(fLoader.Feed(bytes.mid(i), now));
            return;
        }
        const char byte = bytes[i];
        // CR, LF and CR LF all end a line: the LF after a CR ends an empty line, which HandleLine
        // ignores.
        if (byte == '\r' || byte == '\n')
            HandleLine(std::exchange(fLine, QByteArray()), now);
        else if (fLine.size() < MaxLineBytes)
            fLine += byte;
    }
}

void TDevSim::HandleLine(const QByteArray &line, TSimTime now) {
    // Surrounding blanks are trimmed, so an empty or blank line is not counted as a command.
    const QString command = TrimText(FromAnsiText(line));
    if (command.isEmpty())
        return;
    // Counted before ActiveFault is checked. With --fault-after 2, the third command is the first
    // to meet the fault.
    ++fCommands;
    Log(QStringLiteral("< ") + command);
    const TDevSimFault fault = ActiveFault();
    // Under silence or hang-up the command gets neither echo nor answer.
    if (fault == dsfHangup || fault == dsfSilence) {
        fHangUp = fault == dsfHangup;
        return;
    }
    if (fOptions.fEcho)
        Queue(ToAnsiText(command) + LineEnd, now, 0ms);
    const QStringList lines = Answer(command);
    Log(QStringLiteral("> ") + lines.join(QStringLiteral(" | ")));
    // The echo is queued with no delay and the answer with --delay, behind anything still pending.
    const TSimTime answeredAt = Queue(AnswerBytes(lines, fault), now, Ms(fOptions.fDelayMs));
    // Clears the flag set by Answer. The loader starts at the time the reboot answer is due, not
    // at the time the command arrived.
    if (std::exchange(fRebootAsked, false))
        StartLoader(answeredAt);
}

TDevSimFault TDevSim::ActiveFault() const {
    // For example, with fault-after 0 the very first command is already faulted.
    return fCommands > fOptions.fFaultAfter ? fOptions.fFault : dsfNone;
}

// S_PASSNOW is checked before the lock so that it works while locked. The exact commands are
// checked before the generic R_ and S_ prefixes. The 10 skipped characters are the length of
// "S_PASSNOW=".
QStringList TDevSim::Answer(const QString &command) {
    if (command.startsWith(u"S_PASSNOW="))
        return {AnswerPassword(command.mid(10))};
    if (fLocked)
        return {NoPassword};
    if (command == u"R_INFO")
        return {QStringLiteral("INFO ") +
                (fUpdated && !fOptions.fIdentAfterUpdate.isEmpty() ? fOptions.fIdentAfterUpdate : fOptions.fIdent)};
    if (command == u"R_CFG")
        return AnswerConfig();
    if (command == u"S_NOP")
        return {QStringLiteral("NOP")};
    if (command == u"S_REBOOT=1") {
        fRebootAsked = true;
        return {QStringLiteral("REBOOT=1")};
    }
    if (command.startsWith(u"R_"))
        return {AnswerRead(command.mid(2))};
    // A command starting with S_ but without '=' falls through to unknown command.
    if (command.startsWith(u"S_") && command.contains(u'='))
        return {AnswerWrite(command.mid(2))};
    return {UnknownCommand};
}

QString TDevSim::AnswerRead(const QString &key) const {
    const QString name = TrimText(key);
    const int idx = fParams.KeyIndex(name);
    if (idx < 0)
        return QStringLiteral("ERROR=unknown parameter ") + name;
    return name + u'=' + fParams.GetValByIndex(idx);
}

// The device confirms a write by repeating it, key=value as it was sent, or as it kept it (--clamp).
QString TDevSim::AnswerWrite(const QString &assignment) {
    // eq is never -1 here, because Answer only passes assignments containing '='. A write with an
    // empty key, as in "S_=5", is an unknown command.
    const qsizetype eq = assignment.indexOf(u'=');
    const QString key = TrimText(assignment.left(eq));
    if (key.isEmpty())
        return UnknownCommand;
    // Reject is checked before forget, so a key in both lists is refused. Both comparisons ignore
    // case.
    if (fOptions.fReject.contains(key, Qt::CaseInsensitive))
        return QStringLiteral("ERROR=") + key + QStringLiteral(" is read-only");
    if (fOptions.fForget.contains(key, Qt::CaseInsensitive))
        return assignment;
    const auto clamp = fOptions.fClamp.constFind(key.toUpper());
    // For example, with --clamp APN=x the write "S_apn=foo" stores apn=x and answers "apn=x".
    // Otherwise the trimmed value is stored and the original text is answered.
    const QString value = clamp != fOptions.fClamp.constEnd() ? *clamp : TrimText(assignment.mid(eq + 1));
    fParams.SetVal(key, value);
    // The whole parameter set is saved after every kept write.
    if (fOptions.fPersist && !fOptions.fConfigFile.isEmpty())
        fParams.Save(fOptions.fConfigFile, QStringLiteral("="));
    return clamp != fOptions.fClamp.constEnd() ? key + u'=' + value : assignment;
}

QString TDevSim::AnswerPassword(const QString &password) {
    // With no password configured, any S_PASSNOW unlocks and is echoed.
    if (!fOptions.fPassword.isEmpty() && password != fOptions.fPassword)
        return QStringLiteral("ERROR=wrong password");
    fLocked = false;
    return QStringLiteral("PASSNOW=") + password;
}

QStringList TDevSim::AnswerConfig() const {
    QStringList lines{QStringLiteral("CFG:")};
    // One line per parameter, in fParams's index order.
    for (int i = 0; i < fParams.Count(); ++i)
        lines += fParams.GetKey(i) + u'=' + fParams.GetValByIndex(i);
    return lines;
}

QByteArray TDevSim::AnswerBytes(const QStringList &lines, TDevSimFault fault) const {
    // The garbage line replaces the whole answer, even the several lines of R_CFG.
    if (fault == dsfGarbage)
        return Garbage();
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += "  " + ToAnsiText(line) + LineEnd;
    // Only the last line loses its CR LF, so a multi-line R_CFG answer keeps the others.
    if (fault == dsfUnterminated)
        bytes.chop(LineEnd.size());
    return bytes;
}

// The device takes one command at a time: what follows a delayed answer waits for it.
TSimTime TDevSim::Queue(const QByteArray &bytes, TSimTime now, std::chrono::milliseconds delay) {
    // For example, with --delay 100 a command at t gets its echo due at t and its answer at t+100.
    // A command at t+20 then gets its echo at t+100 and its answer at t+200.
    const TSimTime due = (fPending.empty() ? now : std::max(now, fPending.back().fDue)) + delay;
    fPending.push_back({due, bytes});
    return due;
}

bool TDevSim::UnsolicitedOn() const {
    // No unsolicited lines while in the loader, after a hang-up, or while the silence fault is
    // active.
    return !fOptions.fUnsolicited.isEmpty() && !fInLoader && !fHangUp && ActiveFault() != dsfSilence;
}

// Only between commands: not into a command line being received, not before a delayed answer.
void TDevSim::SendUnsolicited(TSimTime now) {
    // Postpones by 20 ms instead of a whole period while a command is half received or an answer
    // is still pending.
    if (!fLine.isEmpty() || !fPending.empty()) {
        fUnsolicitedAt = now + UnsolicitedRetry;
        return;
    }
    Send(ToAnsiText(fOptions.fUnsolicited) + LineEnd);
    fUnsolicitedAt = now + Ms(fOptions.fUnsolicitedPeriodMs);
}

void TDevSim::StartLoader(TSimTime bootAt) {
    Log(QStringLiteral("rebooting into the loader"));
    fInLoader = true;
    // A partial command line from before the reboot is discarded, so it cannot join the first line
    // after the loader.
    fLine.clear();
    fLoader.Start(bootAt);
}

void TDevSim::LeaveLoaderIfDone(TSimTime now) {
    if (!fLoader.Done())
        return;
    Log(QStringLiteral("the device is back"));
    fInLoader = false;
    // Once set, fUpdated stays set across later loader runs that receive nothing.
    fUpdated = fUpdated || fLoader.Received();
    // The unsolicited period restarts when the device comes back.
    fUnsolicitedAt = now + Ms(fOptions.fUnsolicitedPeriodMs);
}

void TDevSim::Send(const QByteArray &bytes) {
    // Past 64 KiB of unsent output, the old backlog is dropped and only the new bytes are kept.
    if (fOut.size() > MaxBacklog)
        fOut.clear();
    fOut += bytes;
}

bool TDevSim::Flush() {
    if (fOut.isEmpty())
        return true;
    // Writes may be partial: only the written bytes are removed, and the rest waits for the next
    // POLLOUT. A negative result ends Run as port lost.
    const qint64 written = fPort.Write(fOut);
    if (written < 0)
        return false;
    fOut.remove(0, written);
    return true;
}

void TDevSim::Log(const QString &text) const {
    if (fOptions.fVerbose)
        std::fprintf(stderr, "veltra_devsim: %s\n", qPrintable(text));
}
