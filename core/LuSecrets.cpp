#include "LuSecrets.h"

namespace {

// Longer than any key with its command prefix: a line that has not reached its separator by then is
// no key=value line.
constexpr qsizetype MaxKeyPrefix = 128;

bool IsLineEnd(QChar c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

TSecretScrubber::TSecretScrubber(QSet<QString> keys, bool escaped) : fkeys(std::move(keys)), fescaped(escaped) {}

void TSecretScrubber::SetKeys(const QSet<QString> &keys) {
    fkeys = keys;
}

void TSecretScrubber::Reset() {
    fline.clear();
    fhiding = fpending = false;
}

// The last word before the separator names a secret key: what comes before it on the line (a log's
// own words, "CMD(", an earlier key=), the quiet and multi-line marks and a command's "S_" or "R_" do
// not count.
bool TSecretScrubber::StartsSecret() const {
    const QString line = fline.trimmed();
    qsizetype start = line.size();
    while (start > 0 && !QStringLiteral(" \t([:=,;").contains(line[start - 1]))
        --start;
    QString key = line.mid(start);
    while (key.startsWith(u'.') || key.startsWith(u'/'))
        key.remove(0, 1);
    key = key.toUpper();
    if (fkeys.contains(key))
        return true;
    return (key.startsWith(QStringLiteral("S_")) || key.startsWith(QStringLiteral("R_"))) && fkeys.contains(key.mid(2));
}

void TSecretScrubber::Take(QChar c, QString &shown) {
    shown.clear();
    if (fpending) {
        fpending = false;
        if (c == u'r' || c == u'n') {
            Reset();
            shown = QStringLiteral("\\") + c;
            return;
        }
        shown = fhiding ? QStringLiteral("**") : QStringLiteral("\\") + c;
        if (!fhiding && fline.size() < MaxKeyPrefix)
            fline += QStringLiteral("\\") + c;
        return;
    }
    if (IsLineEnd(c)) {
        Reset();
        shown = c;
        return;
    }
    if (fescaped && c == u'\\') {
        fpending = true;
        return;
    }
    if (fhiding) {
        shown = QStringLiteral("*");
        return;
    }
    shown = c;
    if (fline.size() >= MaxKeyPrefix)
        return;
    if ((c == u'=' || c == u':') && Active() && StartsSecret())
        fhiding = true;
    fline += c;
}

QString TSecretScrubber::Scrubbed(const QString &text) {
    if (!Active())
        return text;
    Reset();
    QString result, shown;
    result.reserve(text.size());
    bool hid = false; // "***" written for the value being hidden
    for (const QChar c : text) {
        Take(c, shown);
        if (shown.isEmpty())
            continue;
        if (!fhiding || !shown.startsWith(u'*')) {
            // Shown as it is: a visible character (a '*' of the text itself among them), a separator.
            result += shown;
            hid = false;
        } else if (!hid) {
            result += QStringLiteral("***");
            hid = true;
        }
    }
    if (fpending && !fhiding)
        result += u'\\';
    Reset();
    return result;
}

QString WithoutSecrets(const QString &text, const QSet<QString> &keys, bool escaped) {
    return TSecretScrubber(keys, escaped).Scrubbed(text);
}
