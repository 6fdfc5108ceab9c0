// veltra_cli: the configurator without windows, on the same engine. For scripted provisioning of many
// trackers, firmware uploads, plain XModem/YModem transfers and running the engine end to end on a bench:
//   veltra_cli [key=value settings...] COMMAND [ARGS]
#include "LuFiles.h"
#include "LuLogTail.h"
#include "LuVerInfo.h"
#include "broker_link.h"
#include "cli_session.h"
#include "cli_station.h"
#include "cli_transfer.h"
#include "common.h"
#include "config_backups.h"
#include "param_description.h"
#include "provisioning_station.h"
#include "pcomm_sio.h"
#include "port_details.h"
#include "port_doctor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>

namespace {

const char *const Usage =
    "Usage: veltra_cli [key=value ...] COMMAND [ARGS]\n"
    "\n"
    "The Veltra configurator without windows: finds the tracker on the serial ports, identifies it\n"
    "and runs one command, for scripted provisioning, firmware uploads and XModem/YModem transfers.\n"
    "\n"
    "Commands that find and identify the device first:\n"
    "  info                   the device's type, IMEI and versions\n"
    "  read                   print the device's configuration as key=value lines\n"
    "  diff FILE              print every parameter whose value on the device differs from the\n"
    "                         configuration file's, or that only one of them has\n"
    "  write FILE             write every entry of a configuration file, report each one\n"
    "                         (write and firmware first save the device's configuration as a backup\n"
    "                         in the user's configuration folder, Veltra/backups/IMEI/)\n"
    "  send LINE              send a raw line and print what the device sends back within a second\n"
    "  firmware FILE          upload a firmware image (Ctrl-C cancels before the next block)\n"
    "\n"
    "Commands without the device protocol; the transfers use the first of the ports:\n"
    "  check FILE             check a configuration file against the parameter description: print\n"
    "                         each entry it does not know or whose value its editor would refuse\n"
    "  backups [IMEI]         list the saved configurations of every device (or one), newest first\n"
    "  ports                  list the serial ports that would be probed, with their stable names\n"
    "                         (/dev/serial/by-path/, by-id/) and a USB adapter's ids and names\n"
    "  doctor [PORT]          check why a port does not talk (the port itself, your access, another\n"
    "                         program holding it, ModemManager, brltty, a missing driver, then R_INFO),\n"
    "                         each with a verdict and the command that mends it; exit 0 when a\n"
    "                         tracker answered, 2 otherwise\n"
    "  xsend FILE [--ymodem]  send FILE by XModem (or as a YModem batch of one)\n"
    "  xrecv FILE [--ymodem]  receive FILE by XModem (YModem: the sender's name, in FILE's folder)\n"
    "  yrecv DIR              receive a YModem batch into the folder DIR\n"
    "\n"
    "The provisioning station:\n"
    "  station JOB [--trackers N]\n"
    "                         work the job on a tracker in every port of com_ports at once: each\n"
    "                         tracker plugged in is identified, skipped when the audit holds its\n"
    "                         success with this job, backed up, given the job's firmware when it\n"
    "                         reports another version, written what differs, read back and recorded\n"
    "                         (audit=FILE, by default Veltra/audit/NAME.jsonl in the user's\n"
    "                         configuration folder, and a CSV report beside it); one line per event,\n"
    "                         a summary at the end; ends after N trackers or on Ctrl-C\n"
    "  station [JOB] with broker=mqtts://HOST[:PORT]\n"
    "                         the same, joined to an MQTT broker: jobs published for station=NAME or\n"
    "                         station_group=GROUP are taken from there (JOB then optional), each slot's\n"
    "                         state and every record go there (records kept while it is away)\n"
    "\n"
    "info, read, diff, check, backups, ports and doctor print one JSON document instead with --json;\n"
    "station prints one JSON object per event.\n"
    "\n"
    "Other:\n"
    "  help, --help           print this text\n"
    "  --version              print the program's name and version\n"
    "\n"
    "Settings (key=value before the command; those of the configurator), for example:\n"
    "  com_ports=3,5          probe only these ports\n"
    "  com3=/dev/ttyUSB0      map a port to a device\n"
    "  password=SECRET        answer the device's password request\n"
    "  cli_timeout=20         seconds to wait for the device and for each command\n"
    "  log_dir=/tmp/logs      where the logs go\n"
    "  backup_keep=50         backups kept per device\n"
    "  force=1                go on when no backup can be saved\n"
    "  params=FILE            the parameter description to check against (default: veltra_params.conf\n"
    "                         beside the program, in its parent folder and in conf_dir, as the window)\n"
    "  invite_delay=3000      milliseconds a receiving transfer waits before its first invitation\n"
    "  station=bench-3        the station's name in the audit (default: the host name)\n"
    "  broker=mqtts://h:8883  the broker (TLS, certificate verified; mqtt:// only when named)\n"
    "  broker_user=NAME       ... its user (the station's name), with broker_pass_file=FILE (or\n"
    "                         broker_pass= in veltra_cli.conf, never on the command line)\n"
    "  broker_ca=FILE         ... the authority that signed its certificate (default: the system's)\n"
    "  broker_cert=FILE, broker_key=FILE  a client certificate instead of a password\n"
    "  station_group=NAME     the group whose jobs the station also takes\n"
    "\n"
    "Exit codes:\n"
    "  0                      done\n"
    "  1                      usage\n"
    "  2                      no device answered or the port not opened\n"
    "  3                      password needed or wrong\n"
    "  4                      a command or transfer failed; station: a tracker was not done\n"
    "  5                      unreadable or missing file or folder\n"
    "  6                      the checked file has entries the description does not know or accept;\n"
    "                         station: the job (or the station's settings) refused, nothing written\n"
    "  7                      the device and the file differ\n";

// Any word not listed here, including "help" and "--help", makes main print the usage text;
// ShowUsage then picks the stream and exit code.
const QStringList Commands{"backups", "check", "ports", "doctor", "info", "read", "diff", "write", "send", "firmware", "xsend", "xrecv", "yrecv", "station"};
// Only these may run with nothing after the command word. station is here and in CommandsWithPath
// because with broker= its JOB may be left out; Station() itself refuses a missing JOB when no
// broker is set.
const QStringList CommandsWithoutArgs{"backups", "ports", "doctor", "info", "read", "station"};
// The first word after these commands is made absolute before StartUp changes the current folder.
// send is absent because its words are a raw line, not a path.
const QStringList CommandsWithPath{"check", "diff", "write", "firmware", "xsend", "xrecv", "yrecv", "station"};
// Only for these is "--ymodem" taken out of the arguments; after any other command it stays among
// the words, so "yrecv DIR --ymodem" still receives into DIR because only the first word is used.
const QStringList CommandsWithYModem{"xsend", "xrecv"};
// These go to RunPortCommand: they use the first port directly and never identify a device.
const QStringList CommandsOnPort{"xsend", "xrecv", "yrecv"};

// The help words print to stdout and exit 0. An unknown or incomplete command, or no command at
// all, prints to stderr and exits with ExitUsage.
int ShowUsage(const QString &command) {
    const bool help = command == u"help" || command == u"--help";
    std::fputs(Usage, help ? stdout : stderr);
    return help ? ExitOk : ExitUsage;
}

// What is sent must exist, and so must the folder a batch goes into; the other paths are checked
// by their commands.
bool PathExists(const QString &command, const QString &path) {
    // What is uploaded, sent or checked, and a station's job file, must be a regular file; a
    // folder of that name fails here with ExitBadFile.
    if (command == u"firmware" || command == u"xsend" || command == u"check" ||
        command == u"station")
        return QFileInfo(path).isFile();
    // yrecv's argument is the folder the batch is written into, so it must already be a directory.
    if (command == u"yrecv")
        return QFileInfo(path).isDir();
    // write and diff are checked later by LoadConfig with a more precise message, and xrecv's
    // target need not exist yet.
    return true;
}

// One line: which ports opened and stayed silent, and why the others did not open.
QString SilentScanText(const TVeltraCommander::TScanReport &scan, const QStringList &probed) {
    // When the scan recorded neither a silent port nor an open error, the ports that were probed
    // are listed instead, so the line is never empty.
    if (scan.silentPorts.isEmpty() && scan.openErrors.isEmpty())
        return QStringLiteral("No device answered on ports: ") + probed.join(u' ');
    QString text = QStringLiteral("No device answered.");
    if (!scan.silentPorts.isEmpty())
        text += QStringLiteral(" Opened and silent: ") + scan.silentPorts.join(QStringLiteral(", ")) + u'.';
    if (!scan.openErrors.isEmpty())
        text += QStringLiteral(" Not opened: ") + scan.openErrors.join(QStringLiteral("; ")) + u'.';
    return text;
}

// The password case is reported first. If no port could be opened at all, the open errors are
// given one per line; otherwise a one-line summary is printed. The code is returned unchanged so
// the caller can pass it straight out as the exit code.
int NoDevice(TCliSession &session, int code) {
    const TVeltraCommander::TScanReport scan = session.Engine().LastScan();
    if (code == ExitPassword)
        PrintError(QStringLiteral("The device asks for a password: give password=... (or the right one)."));
    else if (!scan.anyOpened && !scan.openErrors.isEmpty())
        PrintError(scan.openErrors.join(u'\n'));
    else
        PrintError(SilentScanText(scan, session.Engine().ComLs()));
    return code;
}


// With --json the commands that report something print one JSON document instead of their lines.
bool JsonOutput = false;
// --json is removed only after these commands. After send it stays among the words and is joined
// into the line that is sent.
const QStringList CommandsWithJson{"info", "read", "diff", "check", "backups", "ports", "doctor", "station"};

// Indented output, so a person can read the document as well as a script.
void PrintJson(const QJsonObject &document) {
    Print(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
}

// The settings dev_root, sys_root, proc_root, etc_root, bin_root and udev_rules (folders separated by
// ",") move what the bench commands look at (for tests).
TDoctorRoots PortRoots() {
    // Each key that is unset or empty leaves the default in TDoctorRoots.
    TDoctorRoots roots;
    // Each pair holds a setting name and a pointer to the field it fills, so one loop sets all
    // five folders.
    for (const auto &[key, root] : {std::pair{"dev_root", &roots.dev}, std::pair{"sys_root", &roots.sys},
                                    std::pair{"proc_root", &roots.proc}, std::pair{"etc_root", &roots.etc},
                                    std::pair{"bin_root", &roots.bin}})
        if (const QString value = AppSettings->GetVal(QString::fromLatin1(key)); !value.isEmpty())
            *root = value;
    if (const QString rules = AppSettings->GetVal(QStringLiteral("udev_rules")); !rules.isEmpty())
        roots.udevRules = rules.split(u',', Qt::SkipEmptyParts);
    return roots;
}

// resolved and usb become JSON null rather than being left out, so every port object carries the
// same keys; usb is null for an adapter that is not USB.
QJsonObject PortJson(int port, const TPortDetails &d) {
    QJsonObject usb;
    if (d.IsUsb())
        usb = {{"vendor_id", d.vendorId}, {"product_id", d.productId}, {"manufacturer", d.manufacturer},
               {"product", d.product}, {"serial", d.serial}};
    return {{"com", port}, {"device", d.device}, {"resolved", d.resolved.isEmpty() ? QJsonValue() : d.resolved},
            {"by_path", QJsonArray::fromStringList(d.byPath)}, {"by_id", QJsonArray::fromStringList(d.byId)},
            {"usb", d.IsUsb() ? QJsonValue(usb) : QJsonValue()}};
}

// Each port with what names it on this machine: its stable names and, for a USB adapter, the adapter.
void PrintPort(int port, const TPortDetails &d) {
    // The COM number and device path go on one tab-separated line; the stable names follow,
    // indented beneath it.
    Print(QStringLiteral("COM%1\t%2\n").arg(port).arg(d.device));
    // The resolved device is shown only when it differs from the configured path, for example when
    // that path is a link.
    if (!d.resolved.isEmpty() && d.resolved != d.device)
        Print(QStringLiteral("  device: ") + d.resolved + u'\n');
    for (const QString &path : d.byPath)
        Print(QStringLiteral("  by-path: ") + path + u'\n');
    for (const QString &path : d.byId)
        Print(QStringLiteral("  by-id: ") + path + u'\n');
    if (d.IsUsb())
        Print(QStringLiteral("  usb: %1:%2 %3 %4, serial %5\n")
                  .arg(d.vendorId, d.productId, d.manufacturer, d.product,
                       d.serial.isEmpty() ? QStringLiteral("none") : d.serial));
}

const char *StateName(TVerdict::TState state) {
    // The switch has no default, so a state added later is not silently swallowed here; any value
    // not matched falls through to "unknown".
    switch (state) {
    case TVerdict::vsOk:
        return "ok";
    case TVerdict::vsProblem:
        return "PROBLEM";
    case TVerdict::vsUnknown:
        break;
    }
    return "unknown";
}

// Every check on the port given (a COM number), or on each port that would be probed.
int Doctor(const QString &portWord) {
    QList<int> ports;
    if (!portWord.isEmpty()) {
        // Accepts "3", "COM3" or "com3": the leading "com" is removed without regard to case. A
        // word that is still not a number, such as "ttyUSB0", gives 0 and is refused as usage.
        const qint64 port = DecToInt(QString(portWord).remove(QRegularExpression("^(?i)com")), 0);
        if (port <= 0) {
            PrintError(QStringLiteral("Not a COM port number: ") + portWord);
            return ExitUsage;
        }
        ports << int(port);
    } else {
        QString detail;
        // Without a port word, every port that probing would use is checked, with its name turned
        // back into a number.
        const TLuStringList listed = TVeltraCommander::ListComPorts(detail);
        for (int i = 0; i < listed.Count(); ++i)
            ports << int(DecToInt(listed[i], 0));
    }
    if (ports.isEmpty()) {
        PrintError(QStringLiteral("No serial ports found: give com_ports=N and comN=DEVICE."));
        return ExitNoDevice;
    }
    const TDoctorRoots roots = PortRoots();
    bool answered = false;
    QJsonArray listed;
    for (const int port : ports) {
        const TDiagnosis d = DiagnosePort(port, roots);
        // One port where a tracker answered is enough for exit 0; the loop still runs every check
        // on every port.
        answered = answered || d.answered;
        QJsonArray verdicts;
        if (!JsonOutput)
            Print(QStringLiteral("COM%1 (%2)\n").arg(port).arg(sio_PortPath(port)));
        for (const TVerdict &v : d.verdicts) {
            // The JSON verdicts are built in both modes, so the text branch below can skip to the
            // next verdict without losing anything.
            verdicts.append(QJsonObject{{"check", v.check}, {"state", StateName(v.state)}, {"text", v.text},
                                        {"fix", v.fix.isEmpty() ? QJsonValue() : v.fix}});
            if (JsonOutput)
                continue;
            // The negative width pads the state to seven characters on the left, the length of
            // "PROBLEM", so the check names line up in a column.
            Print(QStringLiteral("  %1 %2: %3\n").arg(QString::fromLatin1(StateName(v.state)), -7).arg(v.check, v.text));
            if (!v.fix.isEmpty())
                Print(QStringLiteral("          fix: ") + v.fix + u'\n');
        }
        listed.append(QJsonObject{{"com", port}, {"device", sio_PortPath(port)}, {"answered", d.answered},
                                  {"verdicts", verdicts}});
    }
    if (JsonOutput)
        PrintJson({{"ports", listed}});
    // Exit 2 when no port's tracker answered, even if every other check passed.
    return answered ? ExitOk : ExitNoDevice;
}

int ListPorts() {
    QString detail;
    // The same list that the doctor and device probing use, so what is shown is what would be
    // probed.
    const TLuStringList ports = TVeltraCommander::ListComPorts(detail);
    if (ports.Count() == 0) {
        PrintError(QStringLiteral("No serial ports found."));
        return ExitNoDevice;
    }
    const TPortRoots roots = PortRoots();
    QJsonArray listed;
    for (int i = 0; i < ports.Count(); ++i) {
        // The port name is a decimal number; it is mapped back to a device path for the details.
        const int port = int(DecToInt(ports[i], 0));
        const TPortDetails details = DescribePort(sio_PortPath(port), roots);
        if (JsonOutput)
            listed.append(PortJson(port, details));
        else
            PrintPort(port, details);
    }
    if (JsonOutput)
        PrintJson({{"ports", listed}});
    return ExitOk;
}

QJsonValue JsonText(bool present, const QString &text) {
    // A value that is missing on one side becomes null, so it stays distinguishable from a
    // parameter whose value is an empty string.
    return present ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
}

int ShowInfo(TCliSession &session) {
    // The identity was gathered while WaitForDevice found the device; no further command is sent
    // here.
    const TDeviceIdentity id = session.Identity();
    if (JsonOutput) {
        PrintJson({{"type", id.name}, {"imei", id.imei}, {"hw", id.hw}, {"sw", id.sw}});
        return ExitOk;
    }
    // name and imei go in a single arg call; hw and sw are filled one at a time after it.
    Print(QStringLiteral("type: %1\nimei: %2\nhw: %3\nsw: %4\n").arg(id.name, id.imei).arg(id.hw).arg(id.sw));
    return ExitOk;
}

// The device's whole configuration; false (and said why) when it could not be read.
bool ReadDeviceConfig(TCliSession &session, TLuHash &config) {
    TCmdResult result;
    // On failure the device's answer, with its escapes undone, is part of the message, so the
    // cause is visible.
    if (!session.RunCommand(TDeviceCommand::ReadConfig(), result)) {
        PrintError(QStringLiteral("Reading the configuration failed: ") + UnescapeText(result.answer));
        return false;
    }
    // The answer is unescaped before it is parsed into key/value entries.
    config.Assign(UnescapeText(result.answer), true);
    return true;
}

int ReadConfig(TCliSession &session) {
    TLuHash config;
    if (!ReadDeviceConfig(session, config))
        return ExitFailed;
    if (JsonOutput) {
        // An array keeps the device's order, which an object would not.
        QJsonArray entries;
        for (int i = 0; i < config.Count(); ++i)
            entries.append(QJsonObject{{"key", config.GetKey(i)}, {"value", config.GetValByIndex(i)}});
        PrintJson({{"config", entries}});
        return ExitOk;
    }
    // Text mode prints key=value, one entry per line, in the device's order, with a final line
    // end.
    Print(config.AsText(QStringLiteral("="), QStringLiteral("\n")) + u'\n');
    return ExitOk;
}

// Every parameter a load of the file would change, or that the file leaves as the device has it.
int DiffConfig(TCliSession &session, const TLuHash &file) {
    TLuHash device;
    // The file was loaded and checked in RunDeviceCommand before any port was opened; only the
    // device side is read here.
    if (!ReadDeviceConfig(session, device))
        return ExitFailed;
    const QList<TConfigDifference> differences = CompareConfigs(device, file);
    if (JsonOutput) {
        QJsonArray rows;
        for (const TConfigDifference &d : differences)
            rows.append(QJsonObject{{"key", d.key}, {"device", JsonText(d.onDevice, d.deviceValue)},
                                    {"file", JsonText(d.inFile, d.fileValue)}});
        PrintJson({{"differences", rows}});
        // Exit 7 when any difference was found and 0 when none, in both output modes, so scripts
        // can branch on it.
        return differences.isEmpty() ? ExitOk : ExitDifferent;
    }
    for (const TConfigDifference &d : differences) {
        // One-sided parameters are printed as a parenthesised note instead of a value, so the
        // tab-separated columns stay three wide.
        const QString deviceSide = d.onDevice ? QStringLiteral("device=") + d.deviceValue : QStringLiteral("(not on the device)");
        const QString fileSide = d.inFile ? QStringLiteral("file=") + d.fileValue : QStringLiteral("(not in the file)");
        Print(d.key + QStringLiteral("\t") + deviceSide + QStringLiteral("\t") + fileSide + u'\n');
    }
    Print(QStringLiteral("%1 differences\n").arg(differences.size()));
    return differences.isEmpty() ? ExitOk : ExitDifferent;
}

// The same entries a loaded configuration file marks for writing.
QList<std::pair<QString, QString>> WriteEntries(const TLuHash &config) {
    // Keeps the file's order, and leaves out every entry that WrittenByLoad rejects, so write
    // sends exactly what a load would.
    QList<std::pair<QString, QString>> entries;
    for (int i = 0; i < config.Count(); ++i) {
        const QString key = config.GetKey(i);
        const QString value = config.GetValByIndex(i);
        if (WrittenByLoad(key, value))
            entries.append({key, value});
    }
    return entries;
}

// Why a configuration file cannot be written from, or nothing when it can be read.
QString UnreadableFile(const QString &fileName) {
    // The checks run in order: existence, then being a regular file, then opening it for reading.
    // An empty string means all three passed; the QFile is closed again when it leaves scope.
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("No such file: ") + fileName;
    if (!info.isFile())
        return QStringLiteral("Not a file: ") + fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read ") + fileName + QStringLiteral(": ") + file.errorString();
    return {};
}

// The configuration to write, read before any port is opened; false (and said why) when there is none.
bool LoadConfig(const QString &fileName, TLuHash &config) {
    QString problem = UnreadableFile(fileName);
    // A readable file that yields no entries is also refused, so write and diff never start a
    // session with nothing to do.
    if (problem.isEmpty() && config.Load(fileName, true) == 0)
        problem = QStringLiteral("No configuration entries in ") + fileName;
    if (!problem.isEmpty())
        PrintError(problem);
    return problem.isEmpty();
}

// The session backs up what the device reported before it changes anything, as the window's does:
// the configuration is read first. False when it cannot be read and the user has not said to go on
// without a backup (force=1).
bool ReadForBackup(TCliSession &session) {
    TLuHash device;
    // The parsed configuration is thrown away; what matters is that the read happened, so the
    // session holds the device's configuration for its backup before anything is changed.
    if (ReadDeviceConfig(session, device))
        return true;
    PrintError(QStringLiteral("No backup of the device's configuration: the device's configuration could not be read"));
    // Only the exact value "1" counts; any other value of force stops the command here with
    // nothing changed.
    if (AppSettings->GetVal(QStringLiteral("force")) == u"1")
        return true;
    PrintError(QStringLiteral("Nothing was changed; give force=1 to go on without a backup."));
    return false;
}

int ListBackupFiles(const QString &imei) {
    // Without an IMEI, every device that has a backup folder is listed; with one, only that
    // device's folder is listed.
    const QStringList devices = imei.isEmpty() ? BackupDevices(AppDataDir) : QStringList{imei};
    QJsonArray listed;
    for (const QString &device : devices)
        for (const QString &path : ListBackups(AppDataDir, device)) {
            listed.append(QJsonObject{{"imei", device}, {"path", path}});
            if (!JsonOutput)
                Print(path + u'\n');
        }
    // The exit is 0 even when no backup exists; the "No backups" note goes to stderr and only in
    // text mode.
    if (JsonOutput)
        PrintJson({{"backups", listed}});
    else if (listed.isEmpty())
        PrintError(QStringLiteral("No backups in ") + AppDataDir + QStringLiteral("backups/"));
    return ExitOk;
}

int WriteConfig(TCliSession &session, const TLuHash &config) {
    // Both counters are raised by the per-entry callback below, which captures them by reference.
    int failed = 0;
    int confirmed = 0;
    // The engine's word to the user, for one: another tracker was found and the rest was not sent.
    session.OnMessage = [](const QString &text) { PrintError(text); };
    const bool done = session.RunWrite(WriteEntries(config), [&](const QString &key, const QString &value, bool ok,
                                                                 const QString &answer) {
        const QString entry = key + u'=' + value;
        if (ok) {
            ++confirmed;
            Print(entry + QStringLiteral(": confirmed\n"));
        } else {
            ++failed;
            // Carriage returns in the refusal are turned into spaces and the ends trimmed, so each
            // entry's report stays on a single line.
            Print(entry + QStringLiteral(": FAILED [") + UnescapeText(answer).replace(u'\r', u' ').trimmed() +
                  QStringLiteral("]\n"));
        }
    });
    session.OnMessage = nullptr;
    // When nothing was queued at all, the session has already said why, so no summary is printed.
    if (session.NothingQueued())
        return ExitFailed; // nothing written: said why
    Print(QStringLiteral("%1 written, %2 refused\n").arg(confirmed).arg(failed));
    // done is false when the device stopped before the last entry; the entries confirmed so far
    // are still counted above.
    if (!done)
        PrintError(QStringLiteral("The device stopped answering before every entry was written."));
    // Exit 0 only when every entry was sent and none was refused; any refusal or an early stop
    // gives 4.
    return done && failed == 0 ? ExitOk : ExitFailed;
}

// The debug log starts every line it is given with a line end and a "yyyymmdd hhnnss " stamp; the
// device's lines are printed as they came, one to a line.
QString DeviceLines(const QString &logText) {
    // Built once and anchored at the start, so only the leading stamp is cut: a line "<8 digits>
    // <6 digits> OK" prints as "OK", and digits later in a line are kept.
    static const QRegularExpression stamp(QStringLiteral("^\\d{8} \\d{6} "));
    QString lines;
    // Splitting on "\r\n" with empty parts skipped drops the blank line that each stamp's leading
    // line end would otherwise leave.
    for (const QString &line : logText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        lines += QString(line).remove(stamp) + u'\n';
    return lines;
}

// The device's reply to a raw line is not an answer: the engine writes it to the debug log, so the
// reply is taken from there, as the log window does.
class TDebugLogEcho : public TNotifyReceiver {
public:
    // Stays false while the log's old tail arrives, so only text written after the command is
    // collected.
    bool collecting = false;
    QString text;
    TLuLogTail tail{DbgLogFile}; // last: its thread stops before what its notifications fill goes away
    // The echo registers itself as the receiver of the tail's notifications, under tag 1.
    TDebugLogEcho() {
        tail.SetNotifyWindow(this);
        tail.SetTag(1);
    }
    void HandleNotification(quint32, int, qint64 value, const QString &) override {
        // The tail's text is taken only when the value is positive and collection has started; the
        // buffer is cleared in every case, so each notification carries only what is new since the
        // last one.
        if (value > 0 && collecting)
            text += tail.Tail().GetText();
        tail.Tail().Clear();
    }
};

int SendLine(TCliSession &session, const QString &line) {
    TDebugLogEcho echo;
    // pump handles queued events, among them the tail's notifications, in 20 ms slices with 5 ms
    // sleeps until the deadline, for a fixed time whatever arrives.
    auto pump = [](int ms) {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    };
    pump(700); // past the follower's first look, which delivers the log's old tail
    echo.collecting = true;
    TCmdResult result;
    const bool ok = session.RunCommand(TDeviceCommand::Internal(TDeviceCommand::SendText, line), result);
    // A reply arriving later than the roughly 1.1 seconds of pumping after the command is not
    // printed.
    pump(1100);
    Print(DeviceLines(echo.text));
    // The exit code reflects whether the line could be sent, not what the device replied.
    return ok ? ExitOk : ExitFailed;
}

int RunDeviceCommand(const QString &command, const QStringList &args) {
    // cli_timeout is in seconds and at least 1: unset or 0 gives 1000 ms, and the default of 20
    // gives 20000 ms.
    const int timeoutMs =
        int(std::max<qint64>(1, AppSettings->GetAsInteger(QStringLiteral("cli_timeout")))) * 1000;
    TLuHash config;
    // The configuration file is read before any port is opened, so a bad file fails quickly
    // without waiting for a device.
    if ((command == u"write" || command == u"diff") && !LoadConfig(args.value(0), config))
        return ExitBadFile;
    TCliSession session(timeoutMs);
    // What the logs must not show, from the description as far as it can be read.
    session.Session().SetSecretKeys(SecretParams(StationDescription()));
    // The returned value is already an exit code; ExitPassword and the no-device codes go through
    // NoDevice.
    const int found = session.WaitForDevice(AppSettings->GetVal(QStringLiteral("password")));
    if (found != ExitOk)
        return NoDevice(session, found);
    if (command == u"info")
        return ShowInfo(session);
    if (command == u"read")
        return ReadConfig(session);
    // Only write and firmware read a backup first; info, read, diff and send leave the device
    // unchanged.
    if ((command == u"write" || command == u"firmware") && !ReadForBackup(session))
        return ExitFailed;
    if (command == u"write")
        return WriteConfig(session, config);
    if (command == u"diff")
        return DiffConfig(session, config);
    if (command == u"firmware")
        return UploadFirmware(session, args.value(0));
    // Only send remains at this point. Its words are joined with single spaces: "send AT+X 1"
    // sends "AT+X 1".
    return SendLine(session, args.join(u' '));
}

// The description a check reads: the file given by params=, or the window's three places.
bool LoadDescription(TLuHash &description) {
    const QString file = AppSettings->GetVal(QStringLiteral("params"));
    if (file.isEmpty()) {
        // Without params=, the program's folder, its parent and the configuration folder are
        // searched, the same places the window uses.
        LoadParamsDescription(description, {ExeDir, ParentDir, ConfDirPrefix()});
        if (description.Count() == 0)
            PrintError(QStringLiteral("No parameter description found: give one with params=FILE"));
    } else if (const QString problem = UnreadableFile(file); !problem.isEmpty()) {
        PrintError(problem);
        return false;
    } else {
        // A given file that is readable but yields no entries makes the function return false
        // below, with no message printed.
        description.Load(file, true);
    }
    // An empty description is refused in both branches, since checking against it would report
    // every entry.
    return description.Count() > 0;
}

int CheckConfig(const QString &fileName) {
    TLuHash description;
    if (!LoadDescription(description))
        return ExitBadFile;
    if (const QString problem = UnreadableFile(fileName); !problem.isEmpty()) {
        PrintError(problem);
        return ExitBadFile;
    }
    // The file is read as text and split into entries that keep their line numbers, which the
    // reports below cite.
    const QList<TConfigEntry> entries = ConfigEntries(ReadTextFile(fileName, 0));
    const QList<TConfigProblem> problems = CheckConfigEntries(entries, description);
    // The description's own contradictions are the description's, not the file's: said, not counted.
    const QStringList contradictions = DescriptionProblems(description);
    if (JsonOutput) {
        QJsonArray rows;
        for (const TConfigProblem &p : problems)
            rows.append(QJsonObject{{"line", p.entry.line}, {"key", p.entry.key}, {"value", p.entry.value},
                                    {"reason", p.reason}});
        // entries is the number of entries parsed from the file, including those without problems.
        PrintJson({{"entries", int(entries.size())}, {"problems", rows},
                   {"description_problems", QJsonArray::fromStringList(contradictions)}});
        return problems.isEmpty() ? ExitOk : ExitFileProblems;
    }
    for (const QString &contradiction : contradictions)
        PrintError(QStringLiteral("description: ") + contradiction);
    for (const TConfigProblem &p : problems)
        Print(QStringLiteral("line %1: %2=%3: %4\n").arg(p.entry.line).arg(p.entry.key, p.entry.value, p.reason));
    Print(QStringLiteral("%1 entries checked, %2 with problems\n").arg(entries.size()).arg(problems.size()));
    return problems.isEmpty() ? ExitOk : ExitFileProblems;
}

// station JOB [--trackers N]
int Station(QStringList args) {
    int trackers = 0;
    // --trackers may stand anywhere: "station job.conf --trackers 5" gives 5 trackers and leaves
    // ["job.conf"]. Without the flag the count stays 0.
    const qsizetype at = args.indexOf(QStringLiteral("--trackers"));
    bool ok = true;
    if (at >= 0) {
        trackers = args.value(at + 1).toInt(&ok);
        // The count keeps the removal inside the list when "--trackers" is the last word; its
        // missing number then reads as empty, toInt fails and usage is printed.
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    const bool broker = !AppSettings->GetVal(QStringLiteral("broker")).isEmpty();
    // Refused as usage: a count that is not a number or is negative, more than one JOB word, or no
    // JOB when no broker is set.
    if (!ok || trackers < 0 || args.size() > 1 || (args.isEmpty() && !broker)) {
        PrintError(QStringLiteral("Usage: veltra_cli station JOB [--trackers N] [--json] "
                                  "(without JOB: broker=URL and the jobs published there)"));
        return ExitUsage;
    }
    TLuHash description;
    if (!LoadDescription(description))
        return ExitBadFile;
    // With a broker and no JOB, an empty job name is passed on.
    return RunStation(args.value(0), description, JsonOutput, trackers);
}

// The plain transfers: no device is looked for.
int RunPortCommand(const QString &command, const QString &path, bool ymodem) {
    // The ymodem flag matters only for xsend and xrecv; every other command reaching here is
    // yrecv, which always receives a batch.
    if (command == u"xsend")
        return SendByModem(path, ymodem);
    if (command == u"xrecv")
        return ReceiveByModem(path, ymodem);
    return ReceiveBatch(path);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Settings come first (they contain "="); the first word without "=" is the command.
    QStringList settings{app.arguments().value(0), QStringLiteral("cli_timeout=20")};
    QStringList rest = app.arguments().mid(1);
    // Taking stops at the first word without "=", so a file name that contains "=" after the
    // command is not taken for a setting.
    while (!rest.isEmpty() && rest.first().contains(u'='))
        settings << rest.takeFirst();
    // A broker password on the command line is refused before start-up, with a pointer to
    // veltra_cli.conf instead.
    for (QString &setting : settings) {
        if (SetsBrokerPassword(setting)) {
            PrintError(BrokerPasswordRefusal(QStringLiteral("veltra_cli.conf")));
            return ExitUsage;
        }
    }
    // These settings' paths are made absolute before StartUp changes the current folder, like the
    // command's own file below.
    settings = WithAbsolutePaths(settings, {"params=", "broker_ca=", "broker_cert=", "broker_key=", "broker_pass_file="});
    // The command word is lower-cased, so "INFO" works; with only settings given it is empty and
    // the usage text is printed.
    const QString command = rest.isEmpty() ? QString() : rest.takeFirst().toLower();
    // "--ymodem" and "--json" may stand anywhere after the command word.
    const bool ymodem =
        CommandsWithYModem.contains(command) && rest.removeAll(QStringLiteral("--ymodem")) > 0;
    JsonOutput = CommandsWithJson.contains(command) && rest.removeAll(QStringLiteral("--json")) > 0;
    // --version is not in Commands, so it must be handled before the check below, and it needs no
    // start-up.
    if (command == u"--version") {
        Print(VersionLine(QCoreApplication::applicationFilePath()) + u'\n');
        return ExitOk;
    }
    if (!Commands.contains(command) || (rest.isEmpty() && !CommandsWithoutArgs.contains(command)))
        return ShowUsage(command);
    // Start-up makes the program's folder the current one: paths are fixed before that.
    // A station given a broker takes its jobs from there: its JOB may be left out.
    if (CommandsWithPath.contains(command) && !rest.isEmpty() && !rest[0].startsWith(QStringLiteral("--"))) {
        rest[0] = QFileInfo(rest[0]).absoluteFilePath();
        if (!PathExists(command, rest[0])) {
            PrintError(QStringLiteral("No such file or folder: ") + rest[0]);
            return ExitBadFile;
        }
    }
    try {
        // A failing start-up, for example a bad setting, ends with its message and exit 1 before
        // any command runs.
        StartUp(settings);
    } catch (const std::exception &e) {
        PrintError(QStringLiteral("veltra_cli: ") + QString::fromUtf8(e.what()));
        return ExitUsage;
    }
    // Commands that need no device come first; whatever remains after the port transfers is a
    // device command.
    if (command == u"ports")
        return ListPorts();
    if (command == u"doctor")
        return Doctor(rest.value(0));
    if (command == u"check")
        return CheckConfig(rest[0]);
    if (command == u"station")
        return Station(rest);
    if (command == u"backups")
        return ListBackupFiles(rest.value(0));
    if (CommandsOnPort.contains(command))
        return RunPortCommand(command, rest[0], ymodem);
    return RunDeviceCommand(command, rest);
}
