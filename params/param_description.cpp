/*
 * Reads the parameter description, lays its keys out as a tree of groups and ungrouped parameters,
 * and checks single values and whole configuration files against each parameter's attributes.
 * ListEntries and AttributesOf parse the text of the "__GROUPS" list and of each block.
 * ParamsTreeLayout underlies DescribedParams, which DescriptionProblems, SecretParams and
 * CheckConfigEntries all use, so a key counts as described only when the layout places it.
 * CheckParamValue classifies a value by the type and limits ParamEditData derives from the
 * attributes, and ValueCheckText puts that class into words. ConfigEntries splits a file's text
 * into numbered entries, and CompareConfigs sets a device's values against a file's.
 */
#include "param_description.h"

#include "LuStrings.h"
#include "LuUtils.h"

#include <QFileInfo>
#include <QRegularExpression>

const QString DescriptionName = QStringLiteral("veltra_params.conf");

bool IgnoredEntry(const QString &entry) {
    return entry.isEmpty() || entry.startsWith(u';') || entry.startsWith(u'#');
}

QStringList ListEntries(const QString &list) {
    // Every separator becomes CR so that one split handles them all: "a, b|c" gives "a", "", "b",
    // "c", and the empty piece is dropped below.
    const QString lines = ReplaceAny(list, {QStringLiteral(" "), QStringLiteral(","), QStringLiteral(";"),
                                            QStringLiteral("|")},
                                     QStringLiteral("\r"));
    QStringList entries;
    for (const QString &line : lines.split(u'\r'))
        if (const QString entry = TrimText(line); !IgnoredEntry(entry))
            entries << entry;
    return entries;
}

TLuHash AttributesOf(const QString &block) {
    TLuHash attrs;
    // A block's lines are separated by CR, and each line splits into key and value at the store's
    // standard separators.
    attrs.Assign(block, true, StdKeySeparators, QStringLiteral("\r"));
    return attrs;
}

void LoadParamsDescription(TLuHash &description, const QStringList &folders) {
    // Cleared first, so only the files found on this call contribute; folders without the file are
    // skipped without a message.
    description.Clear();
    for (const QString &folder : folders)
        if (QFileInfo(folder + DescriptionName).isFile())
            description.Load(folder + DescriptionName, true, StdKeySeparators);
}

QList<TParamsLayoutEntry> ParamsTreeLayout(const TLuHash &description) {
    QList<TParamsLayoutEntry> layout;
    // Keys are unique in the store, so a key placed by a group is simply skipped at the end.
    QSet<QString> placed{QStringLiteral("__GROUPS")};
    for (const QString &group : ListEntries(description.GetVal(QStringLiteral("__GROUPS")))) {
        // A group's members come from the "params" attribute of its own block; a group with no
        // block gets an empty list but is still laid out.
        const QStringList params = ListEntries(AttributesOf(description.GetVal(group)).GetVal(QStringLiteral("params")));
        layout.append({group, true, params});
        placed.insert(group);
        for (const QString &param : params)
            placed.insert(param);
    }
    // Second pass, in store order, adds each key no group placed as a leaf. With "__GROUPS" = "net
    // gps", net's params "apn ip" and keys __GROUPS, net, gps, apn, ip, speed, the layout is
    // net[apn, ip], gps[], speed.
    for (int i = 0; i < description.Count(); ++i) {
        const QString key = description.GetKey(i);
        if (!placed.contains(key))
            if (const QString entry = TrimText(key); !IgnoredEntry(entry))
                layout.append({entry, false, {}});
    }
    return layout;
}

QSet<QString> DescribedParams(const TLuHash &description) {
    QSet<QString> params;
    // Group keys are left out, while a group's listed parameters count even if no block defines
    // them.
    for (const TParamsLayoutEntry &entry : ParamsTreeLayout(description)) {
        if (!entry.isGroup)
            params.insert(entry.key);
        for (const QString &param : entry.params)
            params.insert(param);
    }
    return params;
}

QStringList DescriptionProblems(const TLuHash &description) {
    QStringList problems;
    QStringList keys = DescribedParams(description).values();
    // Sorted because QSet order is arbitrary; the problem list then comes out the same on every
    // run.
    keys.sort();
    for (const QString &key : keys) {
        // An empty value: only the attributes are read here.
        const TVirtualEditData data = ParamEditData(AttributesOf(description.GetVal(key)), QString());
        // CheckParamValue checks a range only when min is below max, so a reversed pair silently
        // disables it.
        if (data.typ == vtNumber && data.min > data.max)
            problems << QStringLiteral("%1: min %2 is above max %3, so no range is checked").arg(key).arg(data.min).arg(data.max);
        const qsizetype items = EditListItems(data.list).size();
        // For a check map, max is the number of flags read; e.g. a list of 3 items with max 5 is
        // reported as "count 5 is above its 3 items".
        if (data.typ == vtCheckMap && data.max > items)
            problems << QStringLiteral("%1: count %2 is above its %3 items").arg(key).arg(data.max).arg(items);
    }
    return problems;
}

namespace {

bool IsDurationText(const QString &value) {
    // Digits, optional blanks, then at most one unit letter: "30", "15 m" and "2H" match, "1.5h"
    // and "m" do not.
    static const QRegularExpression pattern(QStringLiteral("^\\d+\\s*[smhSMH]?$"));
    return pattern.match(value).hasMatch();
}

bool IsFlagsText(const QString &value, qint64 count) {
    // Only the first `count` characters must be 0 or 1: with count 3, "101" and "1011" pass, "12"
    // and "1x1" fail; a count of 0 or below accepts anything.
    if (value.size() < count)
        return false;
    for (qsizetype i = 0; i < count; ++i)
        if (value[i] != u'0' && value[i] != u'1')
            return false;
    return true;
}

} // namespace

TValueCheck CheckParamValue(const TLuHash &attrs, const QString &value) {
    // Accepted before the type is looked at, whatever the parameter is.
    if (value == u"NOT USE")
        return vcOk;
    const TVirtualEditData data = ParamEditData(attrs, value);
    switch (data.typ) {
    case vtStringList:
        return EditListItems(data.list).contains(value) ? vcOk : vcNotAnItem;
    case vtNumber: {
        if (!IsNumberText(TrimText(value), 10))
            return vcNotANumber;
        const qint64 number = DecToInt(value, 0);
        // With min 1 and max 10, "0" and "11" are out of range and "10" is fine; equal or reversed
        // limits mean no range at all.
        return data.min < data.max && (number < data.min || number > data.max) ? vcOutOfRange : vcOk;
    }
    case vtIpAddress:
        return IsIpAddressText(value) ? vcOk : vcNotAnIpAddress;
    case vtDuration:
        return IsDurationText(value) ? vcOk : vcNotADuration;
    case vtCheckMap:
        return IsFlagsText(value, data.max) ? vcOk : vcNotFlags;
    default:
        // Every other type has only a length limit, and only when max is positive: 0 means
        // unlimited.
        return data.max > 0 && value.size() > data.max ? vcTooLong : vcOk;
    }
}

QString ValueCheckText(TValueCheck check, const TLuHash &attrs, bool russian) {
    // An empty value: only the limits and list of the attributes are needed for the words.
    const TVirtualEditData data = ParamEditData(attrs, QString());
    // The command line speaks English, the window Russian.
    const auto say = [russian](const char *english, const char *inRussian) {
        return russian ? QString::fromUtf8(inRussian) : QString::fromUtf8(english);
    };
    switch (check) {
    case vcOk:
        return {};
    case vcNotAnItem:
        return say("not one of: ", "не из списка: ") + EditListItems(data.list).join(QStringLiteral(", "));
    case vcNotANumber:
        return say("not a decimal integer", "не целое десятичное число");
    case vcOutOfRange:
        return say("outside %1..%2", "вне пределов %1..%2").arg(data.min).arg(data.max);
    case vcNotAnIpAddress:
        return say("not an IP address (four numbers 0..255 with dots)",
                   "не IP-адрес (четыре числа 0..255 через точку)");
    case vcNotADuration:
        return say("not a duration (a number with s, m or h)", "не длительность (число с s, m или h)");
    case vcNotFlags:
        return say("needs %1 flags of 0 or 1", "нужно %1 флагов 0 или 1").arg(data.max);
    case vcTooLong:
        return say("longer than %1 characters", "длиннее %1 символов").arg(data.max);
    }
    // Reached only for a value outside the enum, which then gets no text.
    return {};
}

QList<TConfigEntry> ConfigEntries(const QString &text) {
    QList<TConfigEntry> entries;
    QString lines = text;
    // CRLF is turned into a single LF first, so it is not counted as two lines; lone CRs follow,
    // giving the same line numbers for any of the three endings.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    int number = 0;
    for (const QString &line : lines.split(u'\n')) {
        ++number;
        TLuHash one; // the store's own rules for comments, blanks and separators
        one.Assign(line, true);
        // A blank or comment line yields no entries but still advances `number`.
        for (int i = 0; i < one.Count(); ++i)
            entries.append({number, one.GetKey(i), one.GetValByIndex(i)});
    }
    return entries;
}

bool WrittenByLoad(const QString &key, const QString &value) {
    return !key.startsWith(u'_') && value != u"NOT USE";
}

bool AttributeOn(const TLuHash &attrs, const QString &name) {
    const QString value = attrs.GetVal(name);
    return !value.isEmpty() && QStringLiteral("1TtYy").contains(value[0]);
}

bool IsSecretParam(const TLuHash &description, const QString &key) {
    const QString block = description.GetVal(key);
    // A key with no block of its own is never secret.
    return !block.isEmpty() && AttributeOn(AttributesOf(block), QStringLiteral("secret"));
}

QSet<QString> SecretParams(const TLuHash &description) {
    QSet<QString> secrets;
    // Only described parameters are looked at, so a secret block that the layout does not place is
    // not collected.
    for (const QString &key : DescribedParams(description))
        if (IsSecretParam(description, key))
            secrets.insert(key);
    return secrets;
}

QString ShownValue(const TLuHash &description, const QString &key, const QString &value) {
    return IsSecretParam(description, key) ? QStringLiteral("***") : value;
}

QList<TConfigProblem> CheckConfigEntries(const QList<TConfigEntry> &entries, const TLuHash &description) {
    const QSet<QString> known = DescribedParams(description);
    QList<TConfigProblem> problems;
    for (const TConfigEntry &entry : entries) {
        // Checked before the lookup so the device's own "_" keys and "NOT USE" entries are never
        // reported as unknown.
        if (!WrittenByLoad(entry.key, entry.value))
            continue;
        if (!known.contains(entry.key)) {
            problems.append({entry, QStringLiteral("not in the parameter description")});
            continue;
        }
        const TLuHash attrs = AttributesOf(description.GetVal(entry.key));
        if (const TValueCheck check = CheckParamValue(attrs, entry.value); check != vcOk)
            problems.append({entry, ValueCheckText(check, attrs)});
    }
    return problems;
}

QList<TConfigDifference> CompareConfigs(const TLuHash &device, const TLuHash &file) {
    QList<TConfigDifference> differences;
    // Device side first, in its order; "_" keys are skipped. A key missing from the file is
    // device-only; e.g. device speed=60 with file speed=80 gives {speed, 60, 80, both sides},
    // while file speed=NOT USE gives nothing.
    for (int i = 0; i < device.Count(); ++i) {
        const QString key = device.GetKey(i);
        if (key.startsWith(u'_'))
            continue;
        const QString value = device.GetValByIndex(i);
        const int at = file.KeyIndex(key);
        if (at < 0)
            differences.append({key, value, QString(), true, false});
        else if (const QString fileValue = file.GetValByIndex(at); WrittenByLoad(key, fileValue) && fileValue != value)
            differences.append({key, value, fileValue, true, true});
    }
    // Then the keys only the file has, as long as a load would write them.
    for (int i = 0; i < file.Count(); ++i) {
        const QString key = file.GetKey(i);
        const QString value = file.GetValByIndex(i);
        if (WrittenByLoad(key, value) && device.KeyIndex(key) < 0)
            differences.append({key, QString(), value, false, true});
    }
    return differences;
}
