// Hides the values of secret parameters (passwords, PINs) in what the logs keep. Wherever a line says
// KEY=VALUE, KEY = VALUE or KEY: VALUE, also as a command (S_KEY=..., .S_KEY=...) and after other
// words ("CMD(S_KEY=..."), and KEY is secret, the value is hidden up to the end of its line; keys and
// every other line stay readable.
//
// The serial traffic arrives in pieces, so the scrubber is fed one character at a time and keeps its
// place across pieces; a hidden character becomes '*' there, one for one, so that a dump's columns
// stay aligned. Texts (log lines) are scrubbed whole and show "***" for a value.
#pragma once

#include <QSet>
#include <QString>

class TSecretScrubber {
public:
    // `escaped`: lines end at an escaped line break ("\r", "\n", as the answers are kept) as well as
    // at a real one, and a backslash starts a pair of characters.
    explicit TSecretScrubber(QSet<QString> keys = {}, bool escaped = false);

    void SetKeys(const QSet<QString> &keys);
    bool Active() const { return !fkeys.isEmpty(); }
    // Starts a new line (a new direction of the traffic, a new text).
    void Reset();
    // The character as the log may show it. A backslash of escaped text is held until the next one
    // tells whether it ends a line: `shown` then carries both.
    void Take(QChar c, QString &shown);

    // `text` with every secret value as "***".
    QString Scrubbed(const QString &text);

private:
    bool StartsSecret() const;

    QSet<QString> fkeys;
    bool fescaped;
    QString fline;         // the current line up to its separator
    bool fhiding = false;  // inside a secret value
    bool fpending = false; // a backslash waits for its pair
};

// One text scrubbed with the given keys (see TSecretScrubber).
QString WithoutSecrets(const QString &text, const QSet<QString> &keys, bool escaped = false);
